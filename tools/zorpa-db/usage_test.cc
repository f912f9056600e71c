// zorpa-db's help, manual page and the code that runs each command tell the same story: all
// three come from, or are checked against, the command table.
#include "tools/zorpa-db/usage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/jet/testing/command_output.h"

namespace zorpa::tool {
namespace {

using jet::testing::CommandOutput;
using jet::testing::RunCommand;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UsageTest, EachCommandOfTheTableRunsAndSaysTheSameUsage) {
  for (const CommandHelp& c : Commands()) {
    SCOPED_TRACE(std::string(c.name));
    // With no argument every command refuses with its usage line, which is the table's.
    CommandOutput r = RunCommand(std::string(ZORPA_DB_BINARY) + " " + std::string(c.name) + " 2>&1 >/dev/null");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.output.find("usage : zorpa-db " + std::string(c.name) + " " + Synopsis(c) + "\n"), std::string::npos)
        << r.output;
  }
  CommandOutput r = RunCommand(std::string(ZORPA_DB_BINARY) + " pas-une-commande 2>&1");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("commande inconnue « pas-une-commande »"), std::string::npos) << r.output;
}

TEST(UsageTest, HelpAndVersionAnswerOnStandardOutput) {
  CommandOutput help = RunCommand(std::string(ZORPA_DB_BINARY) + " --help 2>/dev/null");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output, HelpText());
  for (const CommandHelp& c : Commands()) {
    EXPECT_NE(help.output.find("zorpa-db " + std::string(c.name) + " " + Synopsis(c)), std::string::npos) << c.name;
    for (const OptionHelp& o : c.options) EXPECT_NE(help.output.find(o.summary), std::string::npos) << o.name;
  }
  for (const ExitCodeHelp& e : ExitCodes())
    EXPECT_NE(help.output.find(std::to_string(e.code) + " " + std::string(e.summary)), std::string::npos);

  CommandOutput bare = RunCommand(std::string(ZORPA_DB_BINARY) + " 2>/dev/null");
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(bare.output, HelpText());

  CommandOutput version = RunCommand(std::string(ZORPA_DB_BINARY) + " --version 2>&1");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, std::string("zorpa-db ") + ZORPA_VERSION + "\n");
}

TEST(UsageTest, RoffEscapeKeepsTextLiteral) {
  const struct {
    const char* text;
    const char* roff;
  } cases[] = {
      {"--rows N", "\\-\\-rows N"},
      {"C:\\base.mdb", "C:\\ebase.mdb"},
      {".accdb refusé", "\\&.accdb refusé"},
      {"'SELECT'", "\\&'SELECT'"},
      {"au milieu . et '", "au milieu . et '"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoffEscape(c.text), c.roff) << c.text;
}

// The page installed with the program, as the build wrote it.
TEST(UsageTest, ManualPageCoversEveryCommandOptionAndExitCode) {
  const std::string page = ReadFile(ZORPA_DB_MAN);
  ASSERT_FALSE(page.empty()) << ZORPA_DB_MAN;
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder is left in the page";
  EXPECT_NE(page.find("\"zorpa " ZORPA_VERSION "\""), std::string::npos);
  for (const CommandHelp& c : Commands()) {
    EXPECT_NE(page.find(".TP\n\\fB" + RoffEscape(c.name) + "\\fR"), std::string::npos) << c.name;
    EXPECT_NE(page.find(RoffEscape(c.details)), std::string::npos) << c.name;
    for (const OptionHelp& o : c.options) EXPECT_NE(page.find("\\fB" + RoffEscape(o.name) + "\\fR"), std::string::npos);
  }
  for (const OptionHelp& o : GeneralOptions()) EXPECT_NE(page.find(RoffEscape(o.name)), std::string::npos);
  for (const ExitCodeHelp& e : ExitCodes())
    EXPECT_NE(page.find(".TP\n\\fB" + std::to_string(e.code) + "\\fR\n"), std::string::npos) << e.code;

  // Rendered, its synopsis shows each command exactly as the help does.
  if (RunCommand("command -v man >/dev/null 2>&1").exit_code != 0) GTEST_SKIP() << "skipped: man is not installed";
  CommandOutput shown =
      RunCommand(std::string("LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l ") + ZORPA_DB_MAN + " 2>&1");
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.output.find("warning"), std::string::npos) << shown.output;
  for (const CommandHelp& c : Commands())
    EXPECT_NE(shown.output.find("zorpa-db " + std::string(c.name) + " " + Synopsis(c) + "\n"), std::string::npos)
        << c.name << "\n"
        << shown.output;
}

}  // namespace
}  // namespace zorpa::tool
