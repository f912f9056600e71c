#include "platform/jet/testing/oracles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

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
  if (std::system("command -v node >/dev/null 2>&1 && command -v mdb-export >/dev/null 2>&1") != 0) return verdict;
  std::string script = std::string(ZORPA_SOURCE_DIR) + "/tests/oracle/compare_exports.mjs";
  std::string tool = std::string(ZORPA_BINARY_DIR) + "/tools/zorpa-db/zorpa-db";
  std::string command = "node '" + script + "' '" + folder + "' --zorpa-db '" + tool + "' --zorpa-db-required";
  if (!table.empty()) command += " --table '" + table + "'";
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return verdict;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) verdict.output.append(buffer, n);
  int status = ::pclose(pipe);
  verdict.ran = WIFEXITED(status) && WEXITSTATUS(status) != 77;
  verdict.agreed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  (void)folder;
  (void)table;
#endif
  return verdict;
}

}  // namespace zorpa::jet::testing
