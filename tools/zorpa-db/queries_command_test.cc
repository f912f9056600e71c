// zorpa-db requetes on a file Access saved queries in, and on one without any.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/jet/testing/command_output.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

TEST(QueriesCommand, ListsThemAndPrintsOne) {
  const std::string path = std::string(ZORPA_SHARED_DIR) + "/fixtures/ace/deleted_overflow2007.accdb";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const CommandOutput list = Tool("requetes " + ShellQuote(path));
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.output.rfind("CreateOnlineOrderTable\tdéfinition de données\n", 0), 0u) << list.output;
  EXPECT_NE(list.output.find("\nRemoveExpiredDiscounts\taction\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("\nGetOnlineOrderInfo\tsélection\n"), std::string::npos) << list.output;
  EXPECT_EQ(Tool("requetes " + ShellQuote(path) + " --toutes").output, list.output) << "no hidden query in it";

  const CommandOutput one = Tool("requetes " + ShellQuote(path) + " removeexpireddiscounts");
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.output, "DELETE\nFROM Discounts\nWHERE endDate > Date();\n");
  const CommandOutput none = Tool("requetes " + ShellQuote(path) + " Absente");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.output, "zorpa-db : la base n'a pas de requête « Absente »\n");
}

}  // namespace
