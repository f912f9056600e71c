#include "platform/window/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace zorpa::platform {

namespace {
QString ToQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

int QtMessageBox::Show(const std::u16string& prompt, int style, const std::u16string& title) {
  (void)style;  // the window asks only Yes/No questions
  QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(prompt), QMessageBox::NoButton,
                  parent_);
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes ? kAnswerYes : kAnswerNo;
}

}  // namespace zorpa::platform
