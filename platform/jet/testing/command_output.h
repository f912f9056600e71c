// Running an installed program from a test and taking what it prints, so that
// the independent readers can be asked what they make of a file we wrote.
#pragma once

#include <string>

namespace zorpa::jet::testing {

struct CommandOutput {
  int exit_code = -1;   // -1 when the command could not be run at all
  std::string output;   // standard output (and standard error when asked)
};

// Runs `command` through the shell.
CommandOutput RunCommand(const std::string& command);

// True when `program` is found on the PATH.
bool HaveProgram(const std::string& program);

// Single-quoted for the shell.
std::string ShellQuote(const std::string& text);

// The mdb-reader export script of the project (node), or "" when node or the
// script is missing.
std::string MdbReaderScript();

}  // namespace zorpa::jet::testing
