// ZORPA: one window over the products of a Jet database.
#include <QApplication>
#include <QIcon>
#include <cstdlib>

#include "app/command_line.h"
#include "app/form1.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  if (auto exit_code = zorpa::app::AnswerCommandLine(argc, argv, ZORPA_VERSION, stdout, stderr)) return *exit_code;
  if (auto exit_code = zorpa::app::RefuseWithoutDisplay(
          [](const char* name) -> const char* { return std::getenv(name); }, stderr))
    return *exit_code;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("fr.zorpa.zorpa"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/zorpa.ico")));
  std::unique_ptr<zorpa::platform::Form> form1 = zorpa::app::CreateForm1();
  form1->show();
  form1->ReportStartFailuresOnceExposed();
  const int exit_code = application.exec();
  // Typed text is not dropped silently when the program ends.
  form1->FinishEditing();
  return exit_code;
}
