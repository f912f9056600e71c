// zorpa-db requetes on a file Access saved queries in, and on one without any.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

std::string Csv(std::string out) {
  std::erase(out, '\r');
  return out;
}

// A saved select query named in a FROM is read like a table, alone or
// joined, by sql and query alike; its columns are named as Access names
// them, a name two tables share with its table's.
TEST(QueriesCommand, SavedSelectQueriesAreReadLikeTables) {
  const std::string path = std::string(ZORPA_SHARED_DIR) + "/fixtures/ace/deleted_overflow2007.accdb";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const struct {
    const char* select;
    const char* rows;
  } cases[] = {
      {"SELECT * FROM [GetDriversAssignedToOnlineOrders] ORDER BY Name",
       "\"Name\"\n\"Barbara                       \"\n\"Bob                           \"\n"
       "\"Gwen                          \"\n\"Jaque                         \"\n"},
      {"SELECT fname, [PhoneOrder.ID] FROM MatchCustomersToPhoneOrders WHERE [Customer.ID] = 3",
       "\"fname\",\"PhoneOrder.ID\"\n\"Raymond\",3\n\"Raymond\",5\n"},
      {"SELECT COUNT(*) AS n FROM GetItemsWithPeopleWhoOrderedThem WHERE customerID IS NULL", "\"n\"\n6\n"},
      {"SELECT d.ID, COUNT(*) AS commandes FROM GetOnlineOrderInfo AS g INNER JOIN DeliveryBoy AS d "
       "ON g.[D.ID] = d.ID GROUP BY d.ID",
       "\"ID\",\"commandes\"\n1,3\n2,1\n3,4\n4,2\n"},
      // In a subquery too, its columns its own.
      {"SELECT c.fname, c.ID FROM Customer AS c WHERE EXISTS (SELECT * FROM MatchCustomersToPhoneOrders AS m "
       "WHERE m.[Customer.ID] = c.ID AND m.[PhoneOrder.ID] IS NULL)",
       "\"fname\",\"ID\"\n\"John\",4\n\"John\",6\n"},
      {"SELECT COUNT(*) AS n FROM DeliveryBoy WHERE Name IN (SELECT Name FROM GetDriversAssignedToOnlineOrders)",
       "\"n\"\n4\n"},
      {"SELECT * FROM UpdatePremium",
       "zorpa-db : la requête « UpdatePremium » est une requête action : seule une requête sélection se lit comme "
       "une table\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " " + ShellQuote(c.select)).output), c.rows);
    EXPECT_EQ(Csv(Tool("sql " + ShellQuote(path) + " " + ShellQuote(c.select)).output), c.rows);
  }
  EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " " +
                     ShellQuote("EXPLAIN SELECT * FROM GetDriversAssignedToOnlineOrders AS g, DeliveryBoy AS d "
                                "WHERE g.Name = d.Name")).output),
            "\"Plan\"\n\"« g » : les lignes de la requête enregistrée « GetDriversAssignedToOnlineOrders »\"\n"
            "\"« d » : lecture de toute la table\"\n");
}

// EXECUTE [Nom] runs a saved query as sql runs the same text: an append
// whose key is taken is refused by the table's rules and writes nothing, a
// select gives its rows.
TEST(QueriesCommand, ExecuteRunsASavedQueryThroughTheEnginesRules) {
  const std::string source = std::string(ZORPA_SHARED_DIR) + "/fixtures/ace/deleted_overflow2007.accdb";
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string folder = ::testing::TempDir() + "zorpa-execute-" + std::to_string(::getpid());
  const std::string path = folder + "/f.accdb";
  RunCommand("rm -rf " + ShellQuote(folder) + " && mkdir -p " + ShellQuote(folder) + " && cp " + ShellQuote(source) +
             " " + ShellQuote(path));
  const std::string before = RunCommand("md5sum < " + ShellQuote(path)).output;
  const CommandOutput taken = Tool("sql " + ShellQuote(path) + " " + ShellQuote("EXECUTE [Insert Customer 1]"));
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_EQ(taken.output,
            "zorpa-db : la ligne 1 (ID = 6) est refusée : la valeur existe déjà dans l'index « .rB » de la table "
            "« Customer » (doublon refusé)\nzorpa-db : rien n'a été changé\n");
  EXPECT_EQ(RunCommand("md5sum < " + ShellQuote(path)).output, before);
  EXPECT_EQ(Csv(Tool("sql " + ShellQuote(path) + " " + ShellQuote("EXEC GetDriversAssignedToOnlineOrders")).output),
            Csv(Tool("query " + ShellQuote(path) + " GetDriversAssignedToOnlineOrders").output));
  EXPECT_EQ(Tool("sql " + ShellQuote(path) + " " + ShellQuote("EXECUTE Absente")).output,
            "zorpa-db : la base n'a pas de requête « Absente »\nzorpa-db : rien n'a été changé\n");
  RunCommand("rm -rf " + ShellQuote(folder));
}

}  // namespace
