#include "platform/window/failure_report.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/jet/base/jet_errors.h"
#include "platform/window/message_box.h"

namespace zorpa::platform {

int ShownErrorNumber(const jet::Status& status) {
  namespace errors = jet::errors;
  if (status.jet_error() != 0) return status.jet_error();
  switch (status.code()) {
    case jet::Code::kNotFound: return errors::kObjectNotFound;
    case jet::Code::kCorrupt: return errors::kDatabaseUnreadable;
    case jet::Code::kNotSupported: return errors::kNotSupported;
    case jet::Code::kInvalidArgument: return errors::kInvalidArgument;
    case jet::Code::kConstraint: return errors::kTableRuleBroken;  // a rule of the table
    case jet::Code::kIoError: return errors::kDiskError;
    case jet::Code::kBusy: return errors::kLocked;
    case jet::Code::kReadOnly: return errors::kReadOnly;
    case jet::Code::kConflict: return errors::kWriteConflict;
    case jet::Code::kDenied: return errors::kNotValidPassword;
    case jet::Code::kOk:
    case jet::Code::kCancelled: break;
  }
  return errors::kReserved;  // a failure of no known kind
}

QString WithFrenchSpacing(QString text) {
  constexpr QChar kNoBreak(0x00A0);
  text.replace(QStringLiteral("« "), QString(u'«') + kNoBreak);
  for (const char16_t mark : {u'»', u':', u';', u'?', u'!'}) {
    text.replace(QString(u' ') + QChar(mark), QString(kNoBreak) + QChar(mark));
  }
  return text;
}

QString FailureText(const jet::Status& status) {
  QString sentence = QString::fromStdString(status.message());
  if (sentence.isEmpty()) sentence = QStringLiteral("échec inattendu");
  sentence[0] = sentence[0].toUpper();
  if (!sentence.endsWith(u'.') && !sentence.endsWith(u'?') && !sentence.endsWith(u'!')) {
    sentence += u'.';
  }
  return WithErrorNumber(sentence, ShownErrorNumber(status));
}

QString WithErrorNumber(const QString& text, int number) {
  return WithFrenchSpacing(text) + QStringLiteral(" (erreur %1)").arg(number);
}

QString AbandonPrompt(const jet::Status& refused) {
  return FailureText(refused) + QStringLiteral("\n\n") + WithFrenchSpacing(QString::fromUtf16(kAbandonQuestion));
}

void QtFailureReporter::Report(const jet::Status& status) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("ZORPA"), FailureText(status),
                  QMessageBox::Ok, parent_);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.setWindowModality(Qt::ApplicationModal);
  ExecCentredOver(box, parent_);
}

}  // namespace zorpa::platform
