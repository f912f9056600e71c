// How a failure that no command handles reaches the user: a modal French
// message titled "ZORPA", always in the one form "Message. (erreur NNNN)".
#pragma once

#include <QWidget>
#include <QString>

#include "platform/jet/base/status.h"

namespace zorpa::platform {

// The Jet number shown for a failure: its own, or for a failure the engine
// gave none, the Jet number of its kind (3027 read-only, 3043 disk error…).
int ShownErrorNumber(const jet::Status& status);

// French spacing: a no-break space inside « » and before : ; ? !, so that no
// line of a message breaks there.
QString WithFrenchSpacing(QString text);

// "Le fichier « … » est introuvable. (erreur 3024)": the sentence for the
// user, the number at the end for whoever helps them.
QString FailureText(const jet::Status& status);
// `text`, French spacing, then " (erreur NNNN)".
QString WithErrorNumber(const QString& text, int number);

// The question asked when the save made before leaving a record is refused.
inline constexpr char16_t kAbandonQuestion[] = u"Abandonner les modifications de cet enregistrement ?";
// The refusal as the report gives it, then the question.
QString AbandonPrompt(const jet::Status& refused);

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
