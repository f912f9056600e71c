#include "platform/jet/testing/command_output.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace zorpa::jet::testing {

CommandOutput RunCommand(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveProgram(const std::string& program) {
  return std::system(("command -v " + ShellQuote(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string MdbReaderScript() {
#ifdef ZORPA_SOURCE_DIR
  std::string script = std::string(ZORPA_SOURCE_DIR) + "/tests/oracle/mdb_reader_export.mjs";
  if (!HaveProgram("node") || ::access(script.c_str(), R_OK) != 0) return "";
  return script;
#else
  return "";
#endif
}

}  // namespace zorpa::jet::testing
