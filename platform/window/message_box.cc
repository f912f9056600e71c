#include "platform/window/message_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace zorpa::platform {

namespace {
QString ToQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

namespace {

// The toolkit's boxes copy their text on Windows only.
class CopyOnCtrlC : public QObject {
 public:
  explicit CopyOnCtrlC(QMessageBox& box) : QObject(&box), box_(box) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
      QGuiApplication::clipboard()->setText(box_.windowTitle() + QStringLiteral("\n\n") + box_.text());
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QMessageBox& box_;
};

}  // namespace

int ExecCentredOver(QMessageBox& box, QWidget* parent) {
  box.installEventFilter(new CopyOnCtrlC(box));
  QWidget* window = parent ? parent->window() : nullptr;
  if (window) {
    // Once shown: the box's size is set as it shows.
    QTimer::singleShot(0, &box, [&box, window] {
      const QRect over = window->frameGeometry();
      box.move(over.center() - QPoint(box.frameGeometry().width() / 2, box.frameGeometry().height() / 2));
    });
  }
  return box.exec();
}

int QtMessageBox::Choose(const std::u16string& prompt, const std::u16string& title,
                         const std::vector<std::u16string>& buttons) {
  // One button is a report to read, not a question.
  const QMessageBox::Icon icon = buttons.size() == 1 ? QMessageBox::Warning : QMessageBox::Question;
  QMessageBox box(icon, ToQString(title), ToQString(prompt), QMessageBox::NoButton, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  std::vector<QPushButton*> pressed;
  for (const std::u16string& caption : buttons) {
    pressed.push_back(box.addButton(ToQString(caption), QMessageBox::ActionRole));
  }
  if (pressed.empty()) return -1;
  box.setDefaultButton(pressed.front());
  box.setEscapeButton(pressed.back());
  ExecCentredOver(box, parent_);
  const auto found = std::find(pressed.begin(), pressed.end(), box.clickedButton());
  return found == pressed.end() ? static_cast<int>(pressed.size()) - 1 : static_cast<int>(found - pressed.begin());
}

int QtMessageBox::Show(const std::u16string& prompt, int style, const std::u16string& title) {
  // The window asks only Yes/No questions; the style gives the icon and which
  // of the two is the default.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (style & 0x70) {
    case 16: icon = QMessageBox::Critical; break;
    case 32: icon = QMessageBox::Question; break;
    case kStyleExclamation: icon = QMessageBox::Warning; break;
    case 64: icon = QMessageBox::Information; break;
  }
  QMessageBox box(icon, ToQString(title), ToQString(prompt), QMessageBox::NoButton, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
  box.setDefaultButton((style & 0x300) == kStyleSecondDefault ? no : yes);
  box.setEscapeButton(no);
  ExecCentredOver(box, parent_);
  return box.clickedButton() == yes ? kAnswerYes : kAnswerNo;
}

}  // namespace zorpa::platform
