// The README's session of zorpa-db sql, run as written on a new demo file:
// each command prints what the README says it prints, and the examples of
// `zorpa-db --help` are among those commands, so that neither shows an
// example that does not work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/testing/command_output.h"
#include "tools/zorpa-db/usage.h"

namespace {

using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

// What `command` prints, without its carriage returns.
std::string Shell(const std::string& command) {
  std::string out = RunCommand(command).output;
  std::erase(out, '\r');
  return out;
}

struct Step {
  std::string command;   // after the "$ "
  std::string expected;  // the lines shown under it
};

// The first console block after the paragraph that introduces zorpa-db sql.
std::vector<Step> ReadmeSqlSession() {
  std::ifstream in(std::string(ZORPA_SOURCE_DIR) + "/README.md");
  std::vector<Step> steps;
  std::string line;
  bool found = false, in_block = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line.rfind("`zorpa-db sql` change la base", 0) == 0;
      continue;
    }
    if (!in_block) {
      in_block = line == "```console";
      continue;
    }
    if (line == "```") break;
    if (line.rfind("$ ", 0) == 0) steps.push_back({line.substr(2), ""});
    else if (!steps.empty()) steps.back().expected += line + "\n";
  }
  return steps;
}

std::string WithoutComment(std::string command) {
  size_t hash = command.find("   #");
  if (hash != std::string::npos) command.erase(hash);
  while (!command.empty() && command.back() == ' ') command.pop_back();
  return command;
}

TEST(SqlExamples, TheReadmeSessionRunsAsWritten) {
  const std::vector<Step> steps = ReadmeSqlSession();
  ASSERT_GE(steps.size(), 3u) << "the README's zorpa-db sql session was not found";
  const std::string dir = ::testing::TempDir() + "zorpa-sql-examples-" + std::to_string(::getpid());
  const std::string binary_dir = std::string(ZORPA_DB_BINARY).substr(0, std::string(ZORPA_DB_BINARY).rfind('/'));
  const std::string in_dir = "cd " + ShellQuote(dir) + " && PATH=" + ShellQuote(binary_dir) + ":/usr/bin:/bin ";
  Shell("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
  ASSERT_EQ(Shell(in_dir + "zorpa-db demo produits.mdb 2>&1"), "");
  for (const Step& step : steps) {
    // A file the README shows with cat is the file the commands after it read.
    if (step.command.rfind("cat ", 0) == 0) std::ofstream(dir + "/" + step.command.substr(4)) << step.expected;
    EXPECT_EQ(Shell(in_dir + "sh -c " + ShellQuote(step.command) + " 2>&1"), step.expected) << "$ " << step.command;
  }
  EXPECT_EQ(Shell(in_dir + "zorpa-db check produits.mdb 2>&1").rfind("aucun problème", 0), 0u);
  Shell("rm -rf " + ShellQuote(dir));

  std::istringstream help(zorpa::tool::HelpText());
  std::string line;
  bool in_examples = false;
  int examples = 0;
  while (std::getline(help, line)) {
    if (line == "Exemples :") {
      in_examples = true;
      continue;
    }
    if (!in_examples) continue;
    if (line.empty()) break;
    ++examples;
    const std::string command = line.substr(line.find_first_not_of(' '));
    bool shown = false;
    for (const Step& step : steps) shown |= WithoutComment(step.command) == command;
    EXPECT_TRUE(shown) << "the help's example is not in the README's session: " << command;
  }
  EXPECT_GE(examples, 3);
}

}  // namespace
