// The toolkit's modal message box, behind an interface so that tests can
// answer it. Styles and answers are the numbers the window's code uses.
#pragma once

#include <QMessageBox>
#include <QWidget>
#include <string>
#include <vector>

namespace zorpa::platform {

constexpr int kStyleYesNo = 4;  // Yes and No, Yes the default, no icon
constexpr int kStyleExclamation = 48;     // added to a style: the warning icon
constexpr int kStyleSecondDefault = 256;  // added to a style: the second button (No) the default
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Waits for the answer; returns kAnswerYes or kAnswerNo (Escape is No).
  virtual int Show(const std::u16string& prompt, int style, const std::u16string& title) = 0;
  // A question with buttons of its own: the first is the default, Escape
  // presses the last. Returns the index of the button pressed. A box that
  // only answers Yes or No answers Yes with the first, No with the last.
  virtual int Choose(const std::u16string& prompt, const std::u16string& title,
                     const std::vector<std::u16string>& buttons) {
    return Show(prompt, kStyleYesNo, title) == kAnswerYes ? 0 : static_cast<int>(buttons.size()) - 1;
  }
};

// Runs `box` modal, centred over `parent`'s window once the box has its
// size: a box the toolkit places by itself before the desktop has placed
// the window lands in a corner of the screen. Ctrl+C in the box copies its
// title and text, for whoever helps the user.
int ExecCentredOver(QMessageBox& box, QWidget* parent);

// The real box, modal over `parent`, with the buttons "Oui" and "Non"; the
// style chooses the icon and the default button, Escape is always Non.
class QtMessageBox : public MessageBox {
 public:
  explicit QtMessageBox(QWidget* parent) : parent_(parent) {}
  int Show(const std::u16string& prompt, int style, const std::u16string& title) override;
  int Choose(const std::u16string& prompt, const std::u16string& title,
             const std::vector<std::u16string>& buttons) override;

 private:
  QWidget* parent_;
};

}  // namespace zorpa::platform
