#include "platform/window/failure_report.h"

#include <QMessageBox>
#include <QPushButton>

namespace zorpa::platform {

QString FailureText(const jet::Status& status) {
  QString sentence = QString::fromStdString(status.message());
  if (sentence.isEmpty()) sentence = QStringLiteral("échec inattendu");
  sentence[0] = sentence[0].toUpper();
  if (!sentence.endsWith(u'.') && !sentence.endsWith(u'?') && !sentence.endsWith(u'!')) {
    sentence += u'.';
  }
  if (status.jet_error() == 0) return sentence;
  return QStringLiteral("Erreur %1 : %2").arg(status.jet_error()).arg(sentence);
}

void QtFailureReporter::Report(const jet::Status& status) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("ZORPA"), FailureText(status),
                  QMessageBox::Ok, parent_);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace zorpa::platform
