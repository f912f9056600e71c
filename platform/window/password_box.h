// The question a file with a password asks when the window opens it: one
// modal box, the password typed in a masked field, OK or Annuler. Behind an
// interface so that tests can answer it.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "platform/jet/base/secret.h"

namespace zorpa::platform {

// The tries a person gets before the file is refused.
inline constexpr int kPasswordTries = 3;

class PasswordBox {
 public:
  virtual ~PasswordBox() = default;
  // The password typed for the file `file_name`, or Cancelled (Annuler,
  // Échap). `wrong_before`: the last one given was wrong, and the box says so.
  virtual jet::Result<jet::Secret> Ask(const std::u16string& file_name, bool wrong_before) = 0;
};

// The real box, modal over `parent`, titled like the window's other boxes.
class QtPasswordBox : public PasswordBox {
 public:
  explicit QtPasswordBox(QWidget* parent) : parent_(parent) {}
  jet::Result<jet::Secret> Ask(const std::u16string& file_name, bool wrong_before) override;

 private:
  QWidget* parent_;
};

// How a store opens a file with a password: `box` asked, kPasswordTries times at most.
jet::PasswordPrompt PromptThrough(std::shared_ptr<PasswordBox> box, const std::string& path);

}  // namespace zorpa::platform
