// An edit field of the window: a single-line QLineEdit that a data control
// can bind, and that a command can give the focus to.
#pragma once

#include <QLineEdit>

#include "platform/data/bound_field.h"
#include "platform/jet/base/status.h"

namespace zorpa::platform {

class TextBox : public BoundField {
 public:
  TextBox(std::string name, QLineEdit* edit) : name_(std::move(name)), edit_(edit) {}

  std::u16string Text() const override;
  void SetText(const std::u16string& text) override;
  // Fails when the field cannot take the focus (hidden or disabled).
  jet::Status SetFocus();

  QLineEdit* widget() const { return edit_; }

 private:
  std::string name_;
  QLineEdit* edit_;
};

}  // namespace zorpa::platform
