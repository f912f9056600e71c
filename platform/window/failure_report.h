// How a failure that no command handles reaches the user: a modal French
// message titled "ZORPA", with the Jet error number when there is one.
#pragma once

#include <QWidget>
#include <QString>

#include "platform/jet/status.h"

namespace zorpa::platform {

// "Erreur 3024 : le fichier « … » est introuvable." (no number when there is none)
QString FailureText(const jet::Status& status);

class FailureReporter {
 public:
  virtual ~FailureReporter() = default;
  virtual void Report(const jet::Status& status) = 0;
};

class QtFailureReporter : public FailureReporter {
 public:
  explicit QtFailureReporter(QWidget* parent) : parent_(parent) {}
  void Report(const jet::Status& status) override;

 private:
  QWidget* parent_;
};

}  // namespace zorpa::platform
