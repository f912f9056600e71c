// What a window test needs: a QApplication on the offscreen platform, a
// message box that answers as told, and a report that records instead of
// showing a modal box.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/window/failure_report.h"
#include "platform/window/message_box.h"

namespace zorpa::platform::testing {

// Creates the application once per test program, on Qt's offscreen platform.
void EnsureApplication();

// How a message shows a quoted text and an error number, no-break spaces
// included: "«\u00a0Prix HT\u00a0»", " (erreur 3421)".
inline QString Quoted(const QString& inner) {
  return QString(u'«') + QChar(0x00A0) + inner + QChar(0x00A0) + QString(u'»');
}
inline QString ErrorNumber(int number) { return QStringLiteral(" (erreur %1)").arg(number); }

class AnsweringMessageBox : public MessageBox {
 public:
  explicit AnsweringMessageBox(int answer = kAnswerYes) : answer_(answer) {}
  int Show(const std::u16string& prompt, int style, const std::u16string& title) override {
    prompts.push_back(prompt);
    titles.push_back(title);
    styles.push_back(style);
    return answer_;
  }
  int Choose(const std::u16string& prompt, const std::u16string& title,
             const std::vector<std::u16string>& buttons) override {
    choices.push_back(buttons);
    return MessageBox::Choose(prompt, title, buttons);
  }
  void Answer(int answer) { answer_ = answer; }

  std::vector<std::u16string> prompts, titles;
  std::vector<std::vector<std::u16string>> choices;  // the buttons of each Choose
  std::vector<int> styles;

 private:
  int answer_;
};

class RecordingReporter : public FailureReporter {
 public:
  void Report(const jet::Status& status) override { reports.push_back(status); }
  std::vector<jet::Status> reports;
};

}  // namespace zorpa::platform::testing
