// zorpa-db migrer from the command line: its refusals, --essai that writes
// nothing, a difference the check finds made into exit code 1 with its
// report, and a new SQLite file not left behind by a migration that failed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/oracles.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class MigrateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
#if !ZORPA_WITH_SQLITE
    GTEST_SKIP() << "skipped: zorpa-db is built without SQLite";
#endif
    folder_ = zorpa::jet::testing::MakeTempDir();
    source_ = folder_ + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(source_)).exit_code, 0);
  }
  std::string To(const std::string& name) const { return " --vers " + ShellQuote("sqlite:" + folder_ + "/" + name); }

  std::string folder_, source_;
};

// A relative name that SQLite would read as a database in memory or a URI
// names a file of the current folder like any other: the migration went
// into memory and said it was checked, leaving nothing.
TEST_F(MigrateCommand, ANameSqliteReadsOtherwiseStillNamesAFile) {
  for (const char* name : {":memory:", "file:ventes.db?mode=memory"}) {
    const CommandOutput out = RunCommand("cd " + ShellQuote(folder_) + " && " + ShellQuote(ZORPA_DB_BINARY) +
                                         " migrer " + ShellQuote(source_) + " --vers " +
                                         ShellQuote(std::string("sqlite:") + name) + " 2>&1");
    EXPECT_EQ(out.exit_code, 0) << name << "\n" << out.output;
    EXPECT_TRUE(Exists(folder_ + "/" + name)) << name;
  }
}

TEST_F(MigrateCommand, RefusesWhatItCannotDo) {
  const struct {
    std::string args;
    const char* said;
  } cases[] = {
      {"", "migrer attend soit --vers sqlite:chemin.db|postgresql://…, soit --sql sqlite|postgresql"},
      {To("a.db") + " --sql sqlite", "migrer attend soit --vers sqlite:chemin.db|postgresql://…, soit --sql sqlite|postgresql"},
      {"--sql mysql", "--sql attend sqlite ou postgresql"},
      {To("a.db") + " --noms MAJUSCULES", "--noms attend exacts ou minuscules"},
      {To("a.db") + " --structure-seule --donnees-seules", "--structure-seule et --donnees-seules s'excluent"},
      {To("a.db") + " --vite", "option inconnue « --vite »"},
      {" --vers mysql://x", "--vers attend sqlite:chemin.db ou postgresql://…, pas « mysql://x »"},
      {To("a.db") + " --schema ventes", "--schema ne s'applique qu'à PostgreSQL"},
      {" --vers sqlite:", "--vers sqlite: attend le chemin de la base"},
      {To("a.db") + " --tables produits,Absente", "la table « Absente » n'existe pas dans le fichier"},
  };
  for (const auto& c : cases) {
    const CommandOutput out = Tool("migrer " + ShellQuote(source_) + " " + c.args);
    EXPECT_EQ(out.exit_code, 2) << c.args << "\n" << out.output;
    EXPECT_NE(out.output.find(std::string("zorpa-db : ") + c.said), std::string::npos) << c.args << "\n" << out.output;
  }
  EXPECT_FALSE(Exists(folder_ + "/a.db"));
}

TEST_F(MigrateCommand, ATrialSaysWhatWouldBeLostAndWritesNothing) {
  const CommandOutput out = Tool("migrer " + ShellQuote(source_) + To("essai.db") + " --essai");
  EXPECT_EQ(out.exit_code, 0) << out.output;
  EXPECT_EQ(out.output, "rien ne serait perdu\n");
  EXPECT_FALSE(Exists(folder_ + "/essai.db"));
}

TEST_F(MigrateCommand, ADifferenceFoundByTheCheckFailsWithItsColumn) {
  ASSERT_EQ(Tool("migrer " + ShellQuote(source_) + To("cible.db") + " --structure-seule").exit_code, 0);
  // A trigger of the target changes a price as it is inserted.
  const std::string target = folder_ + "/cible.db";
  ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(target) +
                       " \"CREATE TRIGGER t AFTER INSERT ON produits WHEN NEW.\\\"N°\\\" = 2 BEGIN UPDATE produits "
                       "SET \\\"Prix HT\\\" = \\\"Prix HT\\\" + 1 WHERE \\\"N°\\\" = 2; END\"")
                .exit_code,
            0);
  const CommandOutput out = Tool("migrer " + ShellQuote(source_) + To("cible.db") + " --donnees-seules");
  EXPECT_EQ(out.exit_code, 1) << out.output;
  EXPECT_NE(out.output.find("différence : « produits ».« Prix HT », N°=2 : « 1.4500 » dans le fichier, « 1.4501 » "
                            "dans la base cible\n"),
            std::string::npos)
      << out.output;
  EXPECT_NE(out.output.find("« produits ».« Prix HT » : 1 différence(s)\n"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("zorpa-db : 1 différence(s) entre le fichier et la base cible"), std::string::npos);
  // Without the check, the same copy says nothing of it.
  ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(target) + " 'DELETE FROM produits'").exit_code, 0);
  EXPECT_EQ(Tool("migrer " + ShellQuote(source_) + To("cible.db") + " --donnees-seules --sans-verification").exit_code, 0);
}

TEST_F(MigrateCommand, ANewFileIsNotLeftBehindByAFailedMigration) {
  const CommandOutput out = Tool("migrer " + ShellQuote(source_) + To("neuve.db") + " --donnees-seules");
  EXPECT_EQ(out.exit_code, 1) << out.output;
  EXPECT_NE(out.output.find("no such table: produits"), std::string::npos) << out.output;
  EXPECT_FALSE(Exists(folder_ + "/neuve.db"));
  EXPECT_FALSE(Exists(folder_ + "/neuve.db-journal"));
}

}  // namespace
