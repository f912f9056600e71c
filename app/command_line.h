// What zorpa answers from its command line alone, before the window toolkit starts: it needs no
// display for that.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zorpa::app {

// The text of `zorpa --help`.
std::string HelpText();

// --help and --version are answered on `out`; anything else on the line is refused on `err`
// (the program takes no file or option of its own). Returns the exit code when the program should
// end there, nothing when the window is to be shown.
std::optional<int> AnswerCommandLine(int argc, char** argv, std::string_view version, std::FILE* out,
                                     std::FILE* err);

// Without a display the window toolkit would abort the program with a message of its own: say it
// in French and end with the usage code instead. `getenv` reads the environment. A platform named
// in QT_QPA_PLATFORM other than the desktop ones (offscreen, vnc…) needs neither variable and is
// left to the toolkit. Returns the exit code when the program should end there.
std::optional<int> RefuseWithoutDisplay(const char* (*getenv)(const char*), std::FILE* err);

}  // namespace zorpa::app
