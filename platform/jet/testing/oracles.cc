#include "platform/jet/testing/oracles.h"

#include <cstdlib>
#include <fstream>
#include <utility>
#include <unistd.h>

#include "platform/jet/testing/command_output.h"

namespace zorpa::jet::testing {

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorpa-test-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return in.good() && out.good();
}

OracleVerdict CompareWithOracles(const std::string& folder, const std::string& table) {
  OracleVerdict verdict;
#if defined(ZORPA_SOURCE_DIR) && defined(ZORPA_BINARY_DIR)
  if (!HaveProgram("node") || !HaveProgram("mdb-export")) return verdict;
  std::string script = std::string(ZORPA_SOURCE_DIR) + "/tests/oracle/compare_exports.mjs";
  std::string tool = std::string(ZORPA_BINARY_DIR) + "/tools/zorpa-db/zorpa-db";
  std::string command = "node " + ShellQuote(script) + " " + ShellQuote(folder) + " --zorpa-db " + ShellQuote(tool) +
                        " --zorpa-db-required --readers-must-read";
  if (!table.empty()) command += " --table " + ShellQuote(table);
  CommandOutput run = RunCommand(command + " 2>&1");
  verdict.output = std::move(run.output);
  // 77: the comparison found a reader missing and did not run.
  verdict.ran = run.exit_code != -1 && run.exit_code != 77;
  verdict.agreed = run.exit_code == 0;
#else
  (void)folder;
  (void)table;
#endif
  return verdict;
}

}  // namespace zorpa::jet::testing
