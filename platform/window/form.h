// A window built from its definition: every control at its place, in its
// colours and font, in its focus order; its data controls opened and their
// fields bound. Commands reach the controls by name.
#pragma once

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/data_control.h"
#include "platform/window/failure_report.h"
#include "platform/window/message_box.h"
#include "platform/window/navigation_bar.h"
#include "platform/window/password_box.h"
#include "platform/window/text_box.h"
#include "platform/window/window_definition.h"

namespace zorpa::platform {

// What the window uses of the world; each has the real one by default, and
// tests put their own in.
struct FormServices {
  StoreOpener open_store;              // default: OpenRecordStore
  std::string desktop;                 // default: the user's desktop folder
  std::shared_ptr<MessageBox> message_box;     // default: the Qt message box
  std::shared_ptr<FailureReporter> reporter;   // default: the Qt failure report
  std::shared_ptr<PasswordBox> password_box;   // default: the Qt password box
  std::function<void(int code)> end_program;   // default: QCoreApplication::exit
  // Makes the example database at a path where no file is; empty: the
  // window offers none.
  std::function<Status(const std::string& path)> create_example;
};

// The desktop session ending, as the window sees it.
class SessionEnd {
 public:
  virtual ~SessionEnd() = default;
  // True once the session gives the program its turn to ask the user
  // something; false when it may ask nothing.
  virtual bool MayAsk() = 0;
  // The session is asked not to end.
  virtual void Refuse() = 0;
};

class Form : public QWidget {
 public:
  Form(const FormDefinition& definition, FormServices services = {});
  ~Form() override;

  // The controls by name; each stands for one and the same control as long as
  // the window exists. Asking for a name the window does not have is a bug.
  QWidget* Control(std::string_view name) const;
  QPushButton* Button(std::string_view name) const;
  QLabel* Label(std::string_view name) const;
  NavigationBar* Bar(std::string_view name) const;
  TextBox& TextBoxNamed(std::string_view name) const;
  DataControl& Data(std::string_view name) const;

  // Reports, once the window is shown, what went wrong while the data
  // controls opened: each in one box over the window, saying what was found
  // and what is expected. For a missing file the box offers to create the
  // example there (the default) or to close the program.
  void ReportStartFailures();
  // The same, once the window is on the screen where the desktop put it, so
  // that the box comes over it.
  void ReportStartFailuresOnceExposed();

  int ShowMessageBox(const std::u16string& prompt, int style, const std::u16string& title);
  FailureReporter& reporter() const { return *services_.reporter; }

  // Runs the command of a button to its end or to its first failure, which is
  // reported; an edit the user chose to keep (kCancelled) is not a failure.
  void Run(const std::function<void()>& command);

  // Writes typed text before the program ends. A refused save asks whether
  // to drop the text; kCancelled when the user keeps it.
  Status FinishEditing();
  // QUITTER: the program ends with code 0 once the typed text is written or
  // dropped on the user's word; kept, the program goes on.
  void EndProgram();
  // The desktop session ends: typed text is saved as for QUITTER, without a
  // word when that works. A refused save asks the abandon question once the
  // session lets the program ask; Non, or no leave to ask, refuses the end
  // and keeps the text.
  void EndOfSession(SessionEnd& session);

 protected:
  // The close box ends the program as QUITTER does, and is refused the same way.
  void closeEvent(QCloseEvent* event) override;
  // Escape in an edit field undoes (Undo of its data control). Page Down /
  // Page Up and Ctrl+Home / Ctrl+End in any control move as the bar does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The abandon question: the refusal, then « Abandonner les modifications de
  // cet enregistrement ? », Non the default. On Non the focus goes back to
  // the edit field it was in.
  bool AskToAbandon(const Status& refused);
  void WatchEditFocus();
  void WatchSessionEnd();
  void FitButtonCaptions(const FormDefinition& definition);
  // A failure reported, a kept edit not.
  void ReportUnlessKept(const Status& status);
  void CreateControl(const ControlDefinition& c);
  void CreateDataControls(const FormDefinition& definition);
  void SetFocusOrder(const FormDefinition& definition);
  void Move(DataControl& data, NavigationMove move);
  void ReportStartFailure(DataControl& data, const Status& failure);
  // The missing file's box; true when the example was made and opened.
  bool OfferExample(DataControl& data);
  // « lecture seule » beside the bar's caption while its file is read-only.
  void ShowReadOnlyNotice();
  // The bar's move a key stands for, as a press of that bar's button.
  bool MoveByKey(const QKeyEvent& key);

  FormServices services_;
  const FormDefinition* definition_;
  std::map<std::string, QWidget*, std::less<>> controls_;
  std::map<std::string, std::unique_ptr<TextBox>, std::less<>> text_boxes_;
  std::map<std::string, std::unique_ptr<DataControl>, std::less<>> data_controls_;
  std::vector<std::pair<DataControl*, jet::Status>> start_failures_;
  // The edit field that last had the focus outside a command: where the focus
  // goes back after Non.
  QPointer<QWidget> last_edit_field_;
  bool in_command_ = false;
};

}  // namespace zorpa::platform
