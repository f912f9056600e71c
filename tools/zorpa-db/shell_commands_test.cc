// Scripts given to zorpa-db sql on standard input as a sqlite3 user writes
// them: dot commands, `--` comments, BEGIN … COMMIT / ROLLBACK, each run on a
// new demo file, the whole output and the exit code compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/jet/testing/command_output.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

class ShellCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "zorpa-dot-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RunCommand("rm -rf " + ShellQuote(dir_) + " && mkdir -p " + ShellQuote(dir_));
    path_ = dir_ + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(path_)).output, "");
  }
  void TearDown() override { RunCommand("rm -rf " + ShellQuote(dir_)); }

  CommandOutput Tool(const std::string& args) const {
    return RunCommand("cd " + ShellQuote(dir_) + " && " + ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1");
  }
  CommandOutput Script(const std::string& script) const {
    const std::string file = dir_ + "/script.sql";
    std::ofstream(file, std::ios::binary) << script;
    return Tool("sql " + ShellQuote(path_) + " < " + ShellQuote(file));
  }
  std::string Count() const { return Tool("sql " + ShellQuote(path_) + " 'SELECT COUNT(*) AS n FROM produits'").output; }

  std::string dir_, path_;
};

TEST_F(ShellCommands, ScriptsOnStandardInput) {
  struct Case {
    const char* name;
    const char* script;
    const char* output;
    int exit_code;
  } cases[] = {
      {"comments are not sent on", "-- d'abord\nSELECT COUNT(*) AS n -- combien\nFROM produits; -- fin\n",
       "\"n\"\r\n12\r\n", 0},
      {"list mode, headers and Null", ".mode liste\n.nullvalue -\nSELECT N°, Null AS v FROM produits WHERE N° < 3;\n"
       ".headers off\n.mode csv\nSELECT N°, Null AS v FROM produits WHERE N° = 1;\n",
       "N°|v\n1|-\n2|-\n1,-\r\n", 0},
      {"table mode", ".mode tableau\nSELECT N°, Produit FROM produits WHERE N° = 2;\n",
       "N° | Produit\n---+----------------\n 2 | Pâtes complètes\n(1 ligne)\n", 0},
      {"an unknown command stops a script", ".foo\nSELECT 1 FROM produits;\n",
       "zorpa-db : ligne 1 : commande inconnue « .foo » : .aide donne la liste\n", 2},
      {"unless .bail off", ".bail off\n.mode x\nSELECT COUNT(*) AS n FROM produits;\n",
       "zorpa-db : ligne 2 : .mode attend « csv », « tableau » ou « liste »\n\"n\"\r\n12\r\n", 2},
      {".changes off silences the counts", ".changes off\nDELETE FROM produits WHERE N° = 1;\nSELECT COUNT(*) AS n FROM produits;\n",
       "\"n\"\r\n11\r\n", 0},
      {".exit with a code ends the script", "DELETE FROM produits WHERE N° = 1;\n.exit 3\nDELETE FROM produits;\n",
       "1 ligne supprimée\n", 3},
      {"ROLLBACK forgets", "BEGIN;\nDELETE FROM produits WHERE N° > 2;\nSELECT COUNT(*) AS n FROM produits;\nROLLBACK;\n",
       "transaction commencée : rien ne sera enregistré avant COMMIT\n10 lignes supprimées\n\"n\"\r\n2\r\n"
       "transaction annulée : rien n'en a été enregistré\n", 0},
      {"a refused statement that changed nothing keeps the transaction",
       ".bail off\nbegin transaction;\nDELETE FROM produits WHERE N° > 2;\nINSERT INTO produits (N°, Produit) VALUES (1, 'x');\n"
       "COMMIT;\n",
       "transaction commencée : rien ne sera enregistré avant COMMIT\n10 lignes supprimées\n"
       "zorpa-db : ligne 4 : la ligne 1 (N° = 1) est refusée : la valeur existe déjà dans l'index « PrimaryKey » de la "
       "table « produits » (doublon refusé)\n"
       "zorpa-db : cette instruction n'a rien changé ; la transaction reste ouverte\ntransaction enregistrée\n", 1},
      {"a transaction left open is rolled back", "BEGIN; DELETE FROM produits;\n",
       "transaction commencée : rien ne sera enregistré avant COMMIT\n12 lignes supprimées\n"
       "zorpa-db : la transaction ouverte par BEGIN n'a pas été terminée par COMMIT : elle est annulée, rien n'en a été "
       "enregistré\n", 2},
      {"COMMIT without BEGIN", "COMMIT;\n", "zorpa-db : ligne 1 : COMMIT sans transaction ouverte : commencez-la par BEGIN\n", 2},
      {"BEGIN twice", "BEGIN;\nBEGIN;\nROLLBACK;\n",
       "transaction commencée : rien ne sera enregistré avant COMMIT\n"
       "zorpa-db : ligne 2 : une transaction est déjà ouverte : terminez-la par COMMIT ou ROLLBACK\n"
       "zorpa-db : la transaction ouverte par BEGIN n'a pas été terminée par COMMIT : elle est annulée, rien n'en a été "
       "enregistré\n", 2},
  };
  const std::string demo = dir_ + "/demo.mdb";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(path_) + " " + ShellQuote(demo)).exit_code, 0);
  for (const Case& c : cases) {
    ASSERT_EQ(RunCommand("cp " + ShellQuote(demo) + " " + ShellQuote(path_)).exit_code, 0);
    const CommandOutput ran = Script(c.script);
    EXPECT_EQ(ran.output, c.output) << c.name;
    EXPECT_EQ(ran.exit_code, c.exit_code) << c.name;
  }
  // The last ones left the file as it was.
  EXPECT_EQ(Count(), "\"n\"\r\n12\r\n");
}

// .read runs another script's lines (its dot commands too), .once sends one
// result to a file and .output all of them until it is said again without one.
TEST_F(ShellCommands, ReadAndOutputTakeThePathTyped) {
  std::ofstream(dir_ + "/autre.sql") << ".headers off\nSELECT COUNT(*) FROM produits;\n";
  const CommandOutput ran = Script(
      ".read autre.sql\n.once une.csv\nSELECT N° FROM produits WHERE N° = 1;\nSELECT N° FROM produits WHERE N° = 2;\n"
      ".output 'toutes les lignes.csv'\nSELECT N° FROM produits WHERE N° = 3;\nDELETE FROM produits WHERE N° = 3;\n"
      ".output\nSELECT N° FROM produits WHERE N° = 4;\n.read absent.sql\n");
  EXPECT_EQ(ran.output, "12\r\n2\r\n4\r\nzorpa-db : ligne 10 : impossible de lire « absent.sql »\n");
  EXPECT_EQ(ran.exit_code, 1);
  auto bytes = [&](const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(bytes("une.csv"), "1\r\n");
  EXPECT_EQ(bytes("toutes les lignes.csv"), "3\r\n1 ligne supprimée\n");
}

// .schema writes DDL that sql reads back, and .dump its rows after it: run
// on an empty file, the tables come back with the same definitions and rows.
TEST_F(ShellCommands, DumpRebuildsAnEqualFile) {
  const std::string make =
      "CREATE TABLE [fiches été] (N° COUNTER, Nom TEXT(20) NOT NULL, Note MEMO, Petit BYTE, Moyen SHORT, Grand LONG,"
      " Oui YESNO, Prix CURRENCY, Réel DOUBLE, Simple SINGLE, Exact DECIMAL(12, 4),"
      " CONSTRAINT Clé PRIMARY KEY (N°));\n"
      "CREATE UNIQUE INDEX ParNom ON [fiches été] (Nom DESC, Grand) WITH IGNORE NULL;\n"
      "CREATE INDEX ParPrix ON [fiches été] (Prix) WITH DISALLOW NULL;\n"
      "INSERT INTO [fiches été] (Nom, Note, Petit, Moyen, Grand, Oui, Prix, Réel, Simple, Exact) VALUES "
      "('l''été', 'deux\nlignes -- pas un commentaire', 255, -32768, 2147483647, True, -922337203685477.5808, "
      "0.1, 1.5, 12345678.1234);\n"
      "INSERT INTO [fiches été] (Nom, Prix) VALUES ('vide', 0);\n";
  const CommandOutput made = Script(make);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_EQ(Tool("sql " + ShellQuote(path_) + " 'DROP TABLE produits'").exit_code, 0);
  const CommandOutput dump = Script(".dump\n");
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  std::ofstream(dir_ + "/dump.sql") << dump.output;
  const std::string copy = dir_ + "/copie.mdb";
  ASSERT_EQ(Tool("create " + ShellQuote(copy)).exit_code, 0);
  const CommandOutput rebuilt = Tool("sql " + ShellQuote(copy) + " -f dump.sql");
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output << dump.output;
  EXPECT_EQ(Tool("export " + ShellQuote(copy) + " 'fiches été'").output,
            Tool("export " + ShellQuote(path_) + " 'fiches été'").output);
  EXPECT_EQ(RunCommand("echo .schema | " + ShellQuote(ZORPA_DB_BINARY) + " sql " + ShellQuote(copy) + " 2>&1").output,
            Script(".schema\n").output);
  EXPECT_EQ(Tool("check " + ShellQuote(copy)).output.rfind("aucun problème", 0), 0u);

  // A value that has no literal yet is said, not left out.
  ASSERT_EQ(Tool("sql " + ShellQuote(path_) + " 'CREATE TABLE d (Quand DATETIME)'").exit_code, 0);
  ASSERT_EQ(Tool("sql " + ShellQuote(path_) + " \"INSERT INTO d (Quand) VALUES (#2024-01-02#)\"").exit_code, 0);
  const CommandOutput refused = Script(".dump d\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("zorpa-db : ligne 1 : .dump : la valeur de la colonne « Quand » de la table « d » (ligne 1)"),
            std::string::npos)
      << refused.output;
}

}  // namespace
