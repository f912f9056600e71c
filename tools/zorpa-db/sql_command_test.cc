// zorpa-db sql, run as the user runs it, on new files of both versions and on
// copies of Access-made ones: each statement changes exactly its rows, the
// file checks clean and both independent readers read what we read; a
// refused statement leaves the file byte for byte as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/oracles.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

// `zorpa-db sql FILE STATEMENT -p P1 -p P2 ...`
CommandOutput Sql(const std::string& path, const std::string& statement,
                  const std::vector<std::string>& parameters = {}, const std::string& options = "") {
  std::string args = "sql " + ShellQuote(path) + " " + ShellQuote(statement);
  for (const std::string& p : parameters) args += " -p " + ShellQuote(p);
  return Tool(args + (options.empty() ? "" : " " + options));
}

std::string NewFolder(const std::string& name) {
  std::string dir = ::testing::TempDir() + "zorpa-sql-" + std::to_string(::getpid()) + "-" + name;
  RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
  return dir;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Fixture(const std::string& name) {
  std::string path = std::string(ZORPA_SHARED_DIR) + "/fixtures/" + name;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? path : "";
}

std::string Csv(std::string out) {
  std::erase(out, '\r');
  return out;
}

// The file checks clean, and mdbtools and mdb-reader read every cell of
// every table as we do (the file is alone in its folder).
void ExpectSoundAndReadByOthers(const std::string& folder, const std::string& path) {
  CommandOutput check = Tool("check " + ShellQuote(path));
  EXPECT_EQ(check.exit_code, 0) << check.output;
  zorpa::jet::testing::OracleVerdict compared = zorpa::jet::testing::CompareWithOracles(folder);
  if (compared.ran) EXPECT_TRUE(compared.agreed) << compared.output;
  else std::printf("oracle comparison skipped: %s\n",
                   compared.output.empty() ? "node or mdbtools missing" : compared.output.c_str());
}

struct Step {
  const char* statement;
  std::vector<std::string> parameters;
  const char* said;     // what sql prints
  const char* query;    // a SELECT whose rows show the change
  const char* rows;     // its CSV, header included
};

// One run of statements over the demo's products, each checked by its rows.
const std::vector<Step>& ProductSteps() {
  static const std::vector<Step> steps = {
      {"UPDATE produits SET [Prix HT] = [Prix HT] * 1.1 WHERE Catégorie = ?", {"Riz"}, "3 lignes modifiées\n",
       "SELECT N°, [Prix HT] FROM produits WHERE Catégorie = 'Riz' ORDER BY N°",
       "\"N°\",\"Prix HT\"\n1,3.1790\n5,3.4650\n9,3.7620\n"},
      {"INSERT INTO produits (Catégorie, Produit, [Prix HT], [Prix TTC]) VALUES (?, ?, ?, ?)",
       {"Thé", "Thé vert", "3.5", "3,69"}, "1 ligne ajoutée\n",
       "SELECT * FROM produits WHERE Catégorie = 'thé'",
       "\"N°\",\"Catégorie\",\"Produit\",\"Prix HT\",\"Prix TTC\"\n13,\"Thé\",\"Thé vert\",3.5000,3.6900\n"},
      // Every SET reads the row as it was.
      {"UPDATE produits SET Produit = UCase(Left(Produit, 3)) & '-' & Len(Produit), [Prix HT] = [Prix TTC], "
       "[Prix TTC] = [Prix HT] WHERE N° = 13",
       {}, "1 ligne modifiée\n", "SELECT Produit, [Prix HT], [Prix TTC] FROM produits WHERE N° = 13",
       "\"Produit\",\"Prix HT\",\"Prix TTC\"\n\"THÉ-8\",3.6900,3.5000\n"},
      {"DELETE FROM produits WHERE [Prix HT] < 1", {}, "1 ligne supprimée\n",
       "SELECT N° FROM produits WHERE N° = 3", "\"N°\"\n"},
      {"INSERT INTO produits (Produit, [Prix HT], Catégorie) SELECT Produit, [Prix HT], Catégorie "
       "FROM produits WHERE Catégorie = 'Aliment'",
       {}, "4 lignes ajoutées\n", "SELECT N°, Produit, [Prix HT] FROM produits WHERE N° > 13 ORDER BY N°",
       "\"N°\",\"Produit\",\"Prix HT\"\n14,\"Pâtes complètes\",1.4500\n15,\"Lentilles vertes\",2.3800\n"
       "16,\"Huile d'olive\",6.9500\n17,\"Sucre en morceaux\",1.2900\n"},
      // Half to even, as Jet rounds: 3.179 * 1.055 = 3.353845, 3.465 * 1.055 = 3.655575.
      {"UPDATE produits SET [Prix TTC] = Round([Prix HT] * 1.055, 2), Produit = Trim('  ' & Produit & '  ') "
       "WHERE Catégorie = 'Riz' AND N° < 6",
       {}, "2 lignes modifiées\n", "SELECT N°, [Prix TTC] FROM produits WHERE Catégorie = 'Riz' ORDER BY N°",
       "\"N°\",\"Prix TTC\"\n1,3.3500\n5,3.6600\n9,3.6100\n"},
      // A parameter is a value, whatever it holds: nothing has this category.
      {"DELETE FROM produits WHERE Catégorie = ?", {"Riz' OR 'a' = 'a"}, "0 ligne supprimée\n",
       "SELECT N° FROM produits WHERE Catégorie = 'Riz'", "\"N°\"\n1\n5\n9\n"},
      {"UPDATE produits SET Catégorie = IIf([Prix HT] > 4 OR Produit LIKE ?, 'Cher', Catégorie), "
       "Produit = Mid(Produit, 1, 12) WHERE NOT Catégorie = 'Riz'",
       {"Huile*"}, "13 lignes modifiées\n",
       "SELECT N°, Produit FROM produits WHERE Catégorie = 'Cher' ORDER BY N°",
       "\"N°\",\"Produit\"\n8,\"Huile d'oliv\"\n10,\"Café moulu\"\n16,\"Huile d'oliv\"\n"},
      {"DELETE FROM produits", {}, "16 lignes supprimées\n", "SELECT * FROM produits",
       "\"N°\",\"Catégorie\",\"Produit\",\"Prix HT\",\"Prix TTC\"\n"},
  };
  return steps;
}

TEST(SqlCommand, EachStatementChangesExactlyItsRows) {
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("steps") + version);
    std::string path = folder + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(path) + " " + version).exit_code, 0);
    for (const Step& step : ProductSteps()) {
      SCOPED_TRACE(step.statement);
      CommandOutput run = Sql(path, step.statement, step.parameters);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.output, step.said);
      EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " " + ShellQuote(step.query)).output), step.rows);
      ExpectSoundAndReadByOthers(folder, path);
    }
  }
}

// Access-made files and another writer's: changes go into their pages and
// indexes as they are, and the readers still agree.
TEST(SqlCommand, ChangesFilesOtherProgramsWrote) {
  struct Case {
    const char* fixture;
    std::vector<std::string> statements;
  };
  const std::vector<Case> cases = {
      {"jet4/produits2000.mdb",
       {"UPDATE produits SET Produit = Produit & ' bio', [Prix HT] = [Prix HT] + 0.5 WHERE Catégorie = 'Riz'",
        "DELETE FROM produits WHERE N° > 8", "INSERT INTO produits (Catégorie, Produit) VALUES ('Thé', 'Thé noir')"}},
      // Index leaf pages another writer packed full and prefix-compressed.
      {"jet4/produits2000rows2003.mdb",
       {"UPDATE produits SET Produit = Produit & ' bio', [Prix HT] = [Prix HT] + 0.5 WHERE Catégorie = 'Riz'",
        "DELETE FROM produits WHERE N° > 1500", "INSERT INTO produits (Catégorie, Produit) SELECT Catégorie, Produit "
        "FROM produits WHERE N° < 300"}},
      {"jet3/compressed_index97.mdb", {}},
      {"jet3/indexes97.mdb", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string source = Fixture(c.fixture);
    if (source.empty()) GTEST_SKIP() << "fixtures absent: skipped";
    std::string folder = NewFolder("fixture");
    std::string path = folder + "/copie.mdb";
    RunCommand("cp " + ShellQuote(source) + " " + ShellQuote(path));
    std::vector<std::string> statements = c.statements;
    if (statements.empty()) {
      // Whatever its first table holds: every row rewritten as it is, then half deleted.
      std::string table = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " tables " + ShellQuote(path) + " | head -1").output;
      while (!table.empty() && table.back() == '\n') table.pop_back();
      std::string first_column = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " export " + ShellQuote(path) + " " +
                                            ShellQuote(table) + " | head -1 | cut -d, -f1 | tr -d '\"\\r'")
                                     .output;
      while (!first_column.empty() && first_column.back() == '\n') first_column.pop_back();
      statements = {"UPDATE [" + table + "] SET [" + first_column + "] = [" + first_column + "]",
                    "DELETE FROM [" + table + "] WHERE [" + first_column + "] IS NOT NULL"};
    }
    for (const std::string& s : statements) {
      SCOPED_TRACE(s);
      CommandOutput run = Sql(path, s);
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find("ligne"), std::string::npos) << run.output;
      ExpectSoundAndReadByOthers(folder, path);
    }
  }
}

// The rules an Access file keeps with its columns: defaults for the columns
// an INSERT leaves out, zero-length texts refused where the column says so.
TEST(SqlCommand, TheFilesOwnColumnRulesApply) {
  std::string source = Fixture("jet3/types97.mdb");
  if (source.empty()) GTEST_SKIP() << "fixtures absent: skipped";
  std::string folder = NewFolder("regles");
  std::string path = folder + "/types.mdb";
  RunCommand("cp " + ShellQuote(source) + " " + ShellQuote(path));
  EXPECT_EQ(Sql(path, "INSERT INTO Table1 (A, B) VALUES (?, ?)", {"zz", "b"}).output, "1 ligne ajoutée\n");
  EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " \"SELECT C, D, E, F, H, I FROM Table1 WHERE A = 'zz'\"").output),
            "\"C\",\"D\",\"E\",\"F\",\"H\",\"I\"\n0,0,0,0,0.0000,0\n");
  const std::string before = Bytes(path);
  CommandOutput empty = Sql(path, "UPDATE Table1 SET B = Trim(' ') WHERE A = 'zz'");
  EXPECT_EQ(empty.exit_code, 1) << empty.output;
  EXPECT_NE(empty.output.find("« B »"), std::string::npos) << empty.output;
  EXPECT_TRUE(Bytes(path) == before);
  ExpectSoundAndReadByOthers(folder, path);
}

TEST(SqlCommand, RefusalsNameTheRowAndLeaveTheFileAsItWas) {
  struct Case {
    const char* statement;
    std::vector<std::string> parameters;
    int exit_code;
    const char* message;  // part of what is said
  };
  const std::vector<Case> cases = {
      {"INSERT INTO produits (N°, Produit) VALUES (3, 'x')", {}, 1, "la ligne 1 (N° = 3) est refusée"},
      // Four rows pass before the fifth divides by zero: none of them is written.
      {"UPDATE produits SET [Prix HT] = [Prix HT] / (N° - 5)", {}, 1, "la ligne 5 (N° = 5) est refusée : division par zéro"},
      {"UPDATE produits SET Produit = Produit & ? WHERE N° > 10", {std::string(60, 'x')}, 1,
       "la ligne 1 (N° = 11) est refusée"},
      {"UPDATE produits SET [Prix HT] = ? WHERE N° = 1", {"beaucoup"}, 2, "Prix HT"},
      // A parameter never becomes SQL: typed by its column, this one is no number.
      {"DELETE FROM produits WHERE N° = ?", {"1 OR 1 = 1"}, 2, "paramètre n° 1"},
      {"UPDATE produits SET N° = 40", {}, 2, "NuméroAuto"},
      {"INSERT INTO produits (Catégorie) VALUES ('\xF0\x9F\x8D\x9A')", {}, 1, "Catégorie"},
      {"INSERT INTO produits (Prix) VALUES (1)", {}, 2, "la colonne « Prix » n'existe pas"},
      {"INSERT INTO produits (Produit, Produit) VALUES (1, 2)", {}, 2, "nommée deux fois"},
      {"INSERT INTO produits (Produit) VALUES (1, 2)", {}, 2, "2 valeur(s) pour 1 colonne(s)"},
      {"UPDATE produits SET Produit = 'x' WHERE [Prix HT] = 'cher'", {}, 2, "types incompatibles"},
      {"UPDATE produits SET Produit = Gauche(Produit, 2)", {}, 2, "fonction inconnue « Gauche » (caractère 31)"},
      {"UPDATE produits SET WHERE N° = 1", {}, 2, "près de « WHERE » (caractère 21)"},
      {"DELETE FROM produits WHERE N° = ?", {}, 2, "le « ? » n° 1 n'a pas de valeur"},
      {"DELETE FROM produits", {"1"}, 2, "1 valeurs données par -p pour 0"},
      {"DELETE FROM inconnue", {}, 2, "inconnue"},
  };
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("refus") + version);
    std::string path = folder + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(path) + " " + version).exit_code, 0);
    const std::string before = Bytes(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.statement);
      CommandOutput run = Sql(path, c.statement, c.parameters);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
      EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
      EXPECT_TRUE(Bytes(path) == before) << "the file changed";
    }
    ExpectSoundAndReadByOthers(folder, path);
  }
}

// The catalog and Access's other tables are read, never changed row by row:
// a catalog row deleted by hand loses its table while the relationships
// still name it. Every such change, alone, in a one-commit script or by
// import, is refused and leaves the file byte for byte as it was.
TEST(SqlCommand, SystemTablesAreReadButTheirRowsAreNeverChanged) {
  const std::vector<std::string> refused = {
      "DELETE FROM MSysObjects",
      "DELETE FROM msysobjects WHERE Name = 'produits'",
      "UPDATE MSysObjects SET Name = 'autre' WHERE Name = 'produits'",
      "INSERT INTO MSysACEs (ObjectId, ACM, FInheritable) VALUES (1, 0, 0)",
      "DELETE FROM [MSysACEs] WHERE ObjectId = 2",
  };
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("system") + version);
    std::string path = folder + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(path) + " " + version).exit_code, 0);
    const std::string before = Bytes(path);
    for (const std::string& statement : refused) {
      SCOPED_TRACE(statement);
      CommandOutput run = Sql(path, statement);
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(run.output.find("est une table système : elle se lit, mais ses lignes ne peuvent être ni ajoutées"),
                std::string::npos)
          << run.output;
      EXPECT_TRUE(Bytes(path) == before) << "the file changed";
    }
    std::ofstream(folder + "/script.sql") << "INSERT INTO produits (Produit) VALUES ('Riz rond');\n"
                                             "DELETE FROM MSysObjects WHERE Name = 'produits';\n";
    EXPECT_EQ(Tool("sql " + ShellQuote(path) + " --une-transaction -f " + ShellQuote(folder + "/script.sql")).exit_code, 1);
    std::ofstream(folder + "/catalogue.csv") << "Name,Type\nproduits,1\n";
    CommandOutput import = Tool("import " + ShellQuote(path) + " MSysObjects " + ShellQuote(folder + "/catalogue.csv"));
    EXPECT_EQ(import.exit_code, 1) << import.output;
    EXPECT_NE(import.output.find("« MSysObjects » est une table système"), std::string::npos) << import.output;
    CommandOutput create = Sql(path, "CREATE TABLE msysNotes (Texte TEXT(10))");
    EXPECT_EQ(create.exit_code, 2) << create.output;
    EXPECT_NE(create.output.find("« msysNotes » est réservé"), std::string::npos) << create.output;
    EXPECT_TRUE(Bytes(path) == before) << "the file changed";
    CommandOutput read = Sql(path, "SELECT Name FROM MSysObjects WHERE Name = 'produits'");
    EXPECT_EQ(Csv(read.output), "\"Name\"\n\"produits\"\n");
    ExpectSoundAndReadByOthers(folder, path);
  }
  std::string source = Fixture("jet4/indexes2000.mdb");
  if (source.empty()) GTEST_SKIP() << "fixtures absent: skipped";
  std::string folder = NewFolder("system-access");
  std::string path = folder + "/liee.mdb";
  RunCommand("cp " + ShellQuote(source) + " " + ShellQuote(path));
  const std::string before = Bytes(path);
  for (const char* statement : {"DELETE FROM MSysObjects WHERE Name = 'Table1'", "DELETE FROM MSysRelationships",
                                "UPDATE MSysAccessObjects SET ID = 0"}) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(Sql(path, statement).exit_code, 1);
  }
  EXPECT_TRUE(Bytes(path) == before) << "the file changed";
}

// Table names are one when the catalog's index keys them alike, letter case
// aside in every script (and ß as ss); columns and indexes fold letter case
// the same way. A name taken is refused as taken, naming the table it is.
TEST(SqlCommand, NamesMatchWhateverTheirScriptsLetterCase) {
  struct Step {
    const char* statement;
    int exit_code;
    const char* said;  // part of what is said
  };
  const std::vector<Step> steps = {
      {"CREATE TABLE [été ЖΩ] (N° COUNTER PRIMARY KEY, [Ωμέγα] TEXT(10), UNIQUE ([Ωμέγα]))", 0, "table « été ЖΩ » créée"},
      {"INSERT INTO [ÉTÉ жω] ([ΩΜΈΓΑ]) VALUES ('un')", 0, "1 ligne ajoutée"},
      {"SELECT [ωμέγα] FROM [ÉTÉ ЖΩ] WHERE [ΩΜΈΓΑ] = 'UN'", 0, "\"un\""},
      {"CREATE TABLE [ÉTÉ жω] (a LONG)", 1, "la table « été ЖΩ » existe déjà"},
      {"CREATE TABLE STRASSE (a LONG)", 0, "table « STRASSE » créée"},
      {"CREATE TABLE [Straße] (a LONG)", 1, "la table « STRASSE » existe déjà"},
      {"CREATE TABLE d ([Жа] LONG, [жА] LONG)", 2, "deux colonnes s'appellent « жА »"},
      {"CREATE INDEX [ΩΜΈΓΑ] ON [été ЖΩ] (N°)", 1, "a déjà un index « Ωμέγα »"},
      {"DROP TABLE [ÉTÉ жω]", 0, "table « été ЖΩ » supprimée"},
  };
  std::string folder = NewFolder("names");
  std::string path = folder + "/noms.mdb";
  ASSERT_EQ(Tool("create " + ShellQuote(path)).exit_code, 0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.statement);
    CommandOutput run = Sql(path, step.statement);
    EXPECT_EQ(run.exit_code, step.exit_code) << run.output;
    EXPECT_NE(run.output.find(step.said), std::string::npos) << run.output;
  }
  EXPECT_EQ(Tool("tables " + ShellQuote(path)).output, "STRASSE\n");
  ExpectSoundAndReadByOthers(folder, path);
}

TEST(SqlCommand, ScriptsRunStatementByStatementOrAsOneCommit) {
  std::string folder = NewFolder("script");
  std::string path = folder + "/produits.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path)).exit_code, 0);
  const std::string before = Bytes(path);
  // Parameters are shared out in order; a semicolon inside a string ends nothing.
  // A comment (its « ; » ending nothing) is passed over; a mistake further on refuses the script whole.
  const std::string bad =
      "UPDATE produits SET Produit = 'a;b' WHERE N° = ?;\n"
      "  -- ensuite ; l'ajout\n"
      "INSERT INTO produits (Catégorie, Produit) VALUE (?, 'y');\n"
      "SELECT N°, Produit FROM produits WHERE N° IN (1, 13) ;";
  CommandOutput ran = RunCommand("printf '%s' " + ShellQuote(bad) + " | " + ShellQuote(ZORPA_DB_BINARY) + " sql " +
                                 ShellQuote(path) + " -p 1 -p Thé 2>&1");
  EXPECT_EQ(ran.exit_code, 2) << ran.output;
  EXPECT_NE(ran.output.find("instruction 2 (ligne 3)"), std::string::npos) << ran.output;
  EXPECT_TRUE(Bytes(path) == before);

  const std::string script =
      "UPDATE produits SET Produit = 'a;b' WHERE N° = ?;\n"
      "INSERT INTO produits (Catégorie, Produit) VALUES (?, 'y');\n"
      "SELECT N°, Produit FROM produits WHERE N° = 1 OR N° = 13 ORDER BY N°;";
  std::string script_path = folder + "/script.sql";
  std::ofstream(script_path) << script;
  ran = Tool("sql " + ShellQuote(path) + " -f " + ShellQuote(script_path) + " -p 1 -p Thé");
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  EXPECT_EQ(Csv(ran.output), "1 ligne modifiée\n1 ligne ajoutée\n\"N°\",\"Produit\"\n1,\"a;b\"\n13,\"y\"\n");

  // Statement by statement, the one refused stops the script after the earlier ones are saved.
  std::string failing = folder + "/echec.sql";
  std::ofstream(failing) << "DELETE FROM produits WHERE N° = 2;\nINSERT INTO produits (N°) VALUES (1);\n"
                            "DELETE FROM produits WHERE N° = 4;";
  ran = Tool("sql " + ShellQuote(path) + " -f " + ShellQuote(failing));
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_NE(ran.output.find("instruction 2 (ligne 2)"), std::string::npos) << ran.output;
  EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " \"SELECT N° FROM produits WHERE N° < 5\"").output),
            "\"N°\"\n1\n3\n4\n");

  // As one commit, nothing of it is saved.
  ASSERT_EQ(Sql(path, "INSERT INTO produits (N°, Produit) VALUES (2, 'deux')").exit_code, 0);
  const std::string whole = Bytes(path);
  ran = Tool("sql " + ShellQuote(path) + " --une-transaction -f " + ShellQuote(failing));
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_NE(ran.output.find("rien n'a été enregistré"), std::string::npos) << ran.output;
  EXPECT_TRUE(Bytes(path) == whole);
  std::ofstream(failing) << "DELETE FROM produits WHERE N° = 2;\nDELETE FROM produits WHERE N° = 4;";
  ran = Tool("sql " + ShellQuote(path) + " --une-transaction -f " + ShellQuote(failing));
  EXPECT_EQ(Csv(ran.output), "1 ligne supprimée\n1 ligne supprimée\n");
  EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " \"SELECT N° FROM produits WHERE N° < 5\"").output),
            "\"N°\"\n1\n3\n");
  ExpectSoundAndReadByOthers(folder, path);
}

TEST(SqlCommand, AMistakeBelowAStatementsFirstLineIsPlacedByLineAndCharacter) {
  std::string folder = NewFolder("lignes");
  std::string path = folder + "/produits.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path)).exit_code, 0);
  const std::string before = Bytes(path);
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      // Read by the parser: the statement, then the place in the script.
      {"DELETE FROM produits WHERE N° = 2;\nINSERT INTO produits (Catégorie, Produit)\n  VALUES ('Riz' 'Thé');",
       "instruction 2 (ligne 2) : erreur de syntaxe SQL près de « 'Thé' » (ligne 3, caractère 17)"},
      // Read by the lexer, which reads the whole script first.
      {"DELETE FROM produits WHERE N° = 2;\nUPDATE produits\n   SET Produit = 'ouvert",
       "la chaîne « 'ouvert » n'est jamais fermée (ligne 3, caractère 18)"},
      // Read before anything: a byte that is not UTF-8 refuses the whole script, as import does.
      {"DELETE FROM produits WHERE N° = 2;\nUPDATE produits\n   SET Produit = 'caf\xE9';",
       "le texte SQL n'est pas de l'UTF-8 valide (octet 0xE9 à la ligne 3) ; aucune instruction n'a été exécutée"},
  };
  for (const Case& c : cases) {
    std::string script = folder + "/script.sql";
    std::ofstream(script) << c.script;
    CommandOutput ran = Tool("sql " + ShellQuote(path) + " -f " + ShellQuote(script));
    EXPECT_EQ(ran.exit_code, 2) << ran.output;
    EXPECT_NE(ran.output.find(c.message), std::string::npos) << ran.output;
    EXPECT_TRUE(Bytes(path) == before);
  }
}

TEST(SqlCommand, CreatedTablesAreReadByOtherReaders) {
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("table") + version);
    std::string path = folder + "/clients.mdb";
    ASSERT_EQ(Tool("create " + ShellQuote(path) + " " + version).exit_code, 0);
    CommandOutput made =
        Sql(path,
            "CREATE TABLE clients (N° COUNTER PRIMARY KEY, Nom TEXT(40), Note MEMO, Solde CURRENCY, "
            "Né DATETIME, Actif YESNO, Poids DOUBLE, Petit BYTE, Moyen SHORT, Taille SINGLE, Photo OLEOBJECT, "
            "Code BINARY(4), Ville VARCHAR, CONSTRAINT NomVille UNIQUE (Nom, Ville DESC))");
    EXPECT_EQ(made.output, "table « clients » créée\n");
    EXPECT_EQ(Tool("tables " + ShellQuote(path)).output, "clients\n");
    const std::string insert =
        "INSERT INTO clients (Nom, Note, Solde, Né, Actif, Poids, Petit, Moyen, Taille, Ville) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    EXPECT_EQ(Sql(path, insert, {"Dupont", std::string(3000, 'n'), "12,5", "2024-03-01 08:30:00", "oui", "72.5", "200",
                                 "-3", "1.75", "Lyon"})
                  .output,
              "1 ligne ajoutée\n");
    EXPECT_EQ(Sql(path, insert, {"Durand", "", "", "", "non", "", "", "", "", ""}).output, "1 ligne ajoutée\n");
    EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " \"SELECT N°, Nom, Solde, Né, Actif, Petit, Ville FROM clients\"")
                      .output),
              "\"N°\",\"Nom\",\"Solde\",\"Né\",\"Actif\",\"Petit\",\"Ville\"\n"
              "1,\"Dupont\",12.5000,2024-03-01 08:30:00,1,200,\"Lyon\"\n2,\"Durand\",,,0,,\"\"\n");
    // Replication IDs in both versions; Decimal only where Jet 4 has it.
    const bool jet4 = version == std::string("--jet4");
    CommandOutput measures = Sql(path, jet4 ? "CREATE TABLE mesures (Id GUID, Taux DECIMAL(10, 3), Note TEXT(10))"
                                            : "CREATE TABLE mesures (Id GUID, Note TEXT(10))");
    EXPECT_EQ(measures.output, "table « mesures » créée\n");
    EXPECT_EQ(Sql(path, jet4 ? "INSERT INTO mesures VALUES (?, ?, 'a')" : "INSERT INTO mesures VALUES (?, 'a')",
                  jet4 ? std::vector<std::string>{"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "2.5"}
                       : std::vector<std::string>{"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"})
                  .output,
              "1 ligne ajoutée\n");
    if (jet4) {
      EXPECT_EQ(Sql(path, "UPDATE mesures SET Taux = Taux * 1.0005").output, "1 ligne modifiée\n");
      EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " \"SELECT * FROM mesures\"").output),
                "\"Id\",\"Taux\",\"Note\"\n{6F9619FF-8B86-D011-B42D-00C04FC964FF},2.501,\"a\"\n");
    } else {
      EXPECT_NE(Sql(path, "CREATE TABLE t (Taux DECIMAL(10, 3))").output.find("Access 97"), std::string::npos);
    }
    ExpectSoundAndReadByOthers(folder, path);

    // What cannot be made is refused before anything is written.
    const std::string before = Bytes(path);
    for (const char* refused : {"CREATE TABLE Clients (a LONG)", "CREATE TABLE t (a TEXT(300))",
                                "CREATE TABLE t (a LONG, A TEXT)", "CREATE TABLE t (a LONG PRIMARY KEY, b LONG PRIMARY KEY)",
                                "CREATE TABLE t (a LONG, UNIQUE (b))", "CREATE TABLE [t.x] (a LONG)"}) {
      SCOPED_TRACE(refused);
      CommandOutput run = Sql(path, refused);
      EXPECT_NE(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find("zorpa-db : "), std::string::npos) << run.output;
      EXPECT_TRUE(Bytes(path) == before);
    }
  }
}

TEST(SqlCommand, DropTableGivesBackItsPagesAndKeepsTheOthers) {
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("drop") + version);
    std::string path = folder + "/base.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(path) + " " + version + " --rows 600").exit_code, 0);
    ASSERT_EQ(Sql(path, "CREATE TABLE notes (N° COUNTER PRIMARY KEY, Texte MEMO, Sujet TEXT(20), UNIQUE (Sujet))").exit_code, 0);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(Sql(path, "INSERT INTO notes (Texte, Sujet) VALUES (?, ?)", {std::string(5000, char('a' + i)), std::to_string(i)})
                    .exit_code,
                0);
    EXPECT_EQ(Sql(path, "DROP TABLE Notes").output, "table « notes » supprimée\n");
    EXPECT_EQ(Tool("tables " + ShellQuote(path)).output, "produits\n");
    ExpectSoundAndReadByOthers(folder, path);
    EXPECT_EQ(Sql(path, "DROP TABLE produits").output, "table « produits » supprimée\n");
    EXPECT_EQ(Tool("tables " + ShellQuote(path)).output, "");
    ExpectSoundAndReadByOthers(folder, path);
    // A name made again is a new, empty table.
    ASSERT_EQ(Sql(path, "CREATE TABLE produits (Nom TEXT(10))").exit_code, 0);
    EXPECT_EQ(Sql(path, "SELECT COUNT(*) AS n FROM produits").output, "\"n\"\r\n0\r\n");
    const std::string before = Bytes(path);
    for (const char* refused : {"DROP TABLE notes", "DROP TABLE MSysObjects", "DROP TABLE MSysACEs"}) {
      SCOPED_TRACE(refused);
      EXPECT_NE(Sql(path, refused).exit_code, 0);
      EXPECT_TRUE(Bytes(path) == before);
    }
  }
  // A table another one refers to stays, with its relationship.
  std::string source = Fixture("jet4/indexes2000.mdb");
  if (source.empty()) GTEST_SKIP() << "fixtures absent: skipped";
  std::string folder = NewFolder("drop-relation");
  std::string path = folder + "/liee.mdb";
  RunCommand("cp " + ShellQuote(source) + " " + ShellQuote(path));
  const std::string before = Bytes(path);
  for (const char* table : {"Table1", "Table2"}) {
    CommandOutput run = Sql(path, std::string("DROP TABLE ") + table);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("relation"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(Bytes(path) == before);
}

// Indexes made over the rows of our files and of Access-made ones, and
// dropped: every WHERE finds the rows it found before, the file checks clean
// and the other readers still read it; what cannot be made changes nothing.
TEST(SqlCommand, IndexesAreMadeOverRowsAndDropped) {
  struct Step {
    const char* statement;
    const char* said;
  };
  const std::vector<Step> steps = {
      {"CREATE INDEX ParPrix ON produits ([Prix HT] DESC, Produit)", "index « ParPrix » créé\n"},
      {"CREATE UNIQUE INDEX ParNom ON produits (Produit, N°) WITH DISALLOW NULL", "index « ParNom » créé\n"},
      {"DROP INDEX catégorie ON produits", "index « catégorie » supprimé\n"},
      {"CREATE INDEX Catégorie ON produits (Catégorie) WITH IGNORE NULL", "index « Catégorie » créé\n"},
      {"DROP INDEX ParPrix ON produits", "index « ParPrix » supprimé\n"},
  };
  const std::vector<std::string> probes = {
      "SELECT N°, Produit FROM produits WHERE Catégorie = 'riz' ORDER BY N°",
      "SELECT N° FROM produits WHERE [Prix HT] = 2.89 ORDER BY N°",
      "SELECT N° FROM produits WHERE Produit = 'Huile d''olive' ORDER BY N°",
  };
  struct Refusal {
    const char* statement;
    const char* message;
  };
  const std::vector<Refusal> refusals = {
      {"CREATE UNIQUE INDEX u ON produits (Catégorie)", "(Catégorie = "},
      {"CREATE INDEX p ON produits (Produit) WITH PRIMARY", "a déjà une clé primaire"},
      {"CREATE INDEX primarykey ON produits (Produit)", "a déjà un index « PrimaryKey »"},
      {"CREATE INDEX x ON produits (Inconnue)", "« Inconnue », qui n'existe pas"},
      {"CREATE INDEX x ON MSysObjects (Name)", "table système"},
      {"DROP INDEX rien ON produits", "n'a pas d'index « rien »"},
      // The new unique index holds against later rows.
      {"INSERT INTO produits (N°, Produit) VALUES (1, 'riz BASMATI')", "doublon"},
  };
  struct File {
    const char* name;
    const char* fixture;  // empty: made by demo with these options
    const char* demo_options;
  };
  const std::vector<File> files = {{"jet3", "", "--jet3"},
                                   {"jet4", "", "--jet4 --rows 3000"},
                                   {"access", "jet4/produits2000.mdb", ""},
                                   {"other-writer", "jet4/produits2000rows2003.mdb", ""}};
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    std::string folder = NewFolder(std::string("index-") + file.name);
    std::string path = folder + "/produits.mdb";
    if (*file.fixture) {
      std::string source = Fixture(file.fixture);
      if (source.empty()) {
        std::printf("fixtures absent: %s skipped\n", file.fixture);
        continue;
      }
      RunCommand("cp " + ShellQuote(source) + " " + ShellQuote(path));
    } else {
      ASSERT_EQ(Tool("demo " + ShellQuote(path) + " " + file.demo_options).exit_code, 0);
    }
    std::vector<std::string> found;
    for (const std::string& probe : probes) found.push_back(Csv(Tool("query " + ShellQuote(path) + " " + ShellQuote(probe)).output));
    if (file.name == std::string("jet3"))
      EXPECT_EQ(found[0], "\"N°\",\"Produit\"\n1,\"Riz basmati\"\n5,\"Riz thaï parfumé\"\n9,\"Riz de Camargue\"\n");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.statement);
      CommandOutput run = Sql(path, step.statement);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.output, step.said);
      for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " " + ShellQuote(probes[i])).output), found[i]) << probes[i];
      ExpectSoundAndReadByOthers(folder, path);
    }
    EXPECT_NE(Tool("schema " + ShellQuote(path)).output.find("index « ParNom » sur « Produit », « N° » — unique, valeurs requises"),
              std::string::npos);
    const std::string before = Bytes(path);
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.statement);
      CommandOutput run = Sql(path, r.statement);
      EXPECT_NE(run.exit_code, 0);
      EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
      EXPECT_TRUE(Bytes(path) == before) << "the file changed";
    }
  }
}

// NOT NULL is the column's Required property: a row without the value is
// refused, by INSERT and UPDATE alike.
TEST(SqlCommand, NotNullColumnsRequireAValue) {
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("requis") + version);
    std::string path = folder + "/base.mdb";
    ASSERT_EQ(Tool("create " + ShellQuote(path) + " " + version).exit_code, 0);
    EXPECT_EQ(Sql(path, "CREATE TABLE t (N° COUNTER PRIMARY KEY, Nom TEXT(20) NOT NULL, Né DATETIME NOT NULL, Note TEXT)").output,
              "table « t » créée\n");
    EXPECT_EQ(Sql(path, "INSERT INTO t (Nom, Né) VALUES ('Dupont', #2024-03-01#)").output, "1 ligne ajoutée\n");
    ExpectSoundAndReadByOthers(folder, path);
    const std::string before = Bytes(path);
    for (const char* refused : {"INSERT INTO t (Nom) VALUES ('Durand')", "INSERT INTO t (Né, Note) VALUES (#2024-03-01#, 'x')",
                                "UPDATE t SET Nom = NULL"}) {
      SCOPED_TRACE(refused);
      CommandOutput run = Sql(path, refused);
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(run.output.find("exige une valeur"), std::string::npos) << run.output;
      EXPECT_TRUE(Bytes(path) == before);
    }
    std::string schema = Tool("schema " + ShellQuote(path)).output;
    EXPECT_NE(schema.find("colonne « Né » : Date/Heure — requis"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("colonne « Note » : Texte(255) — requis"), std::string::npos) << schema;
  }
}

TEST(SqlCommand, SelectGroupsCountsAndSorts) {
  struct Case {
    const char* query;
    std::vector<std::string> parameters;
    const char* rows;
  };
  const std::vector<Case> cases = {
      {"SELECT Catégorie, COUNT(*) AS Nombre, SUM([Prix HT]) AS Total, MIN([Prix HT]), MAX(Produit) FROM produits "
       "GROUP BY Catégorie ORDER BY Catégorie",
       {},
       "\"Catégorie\",\"Nombre\",\"Total\",\"Expr1000\",\"Expr1001\"\n"
       "\"Aliment\",5,13.0600,0.9900,\"Sucre en morceaux\"\n\"Boisson\",1,1.8900,1.8900,\"Jus d'orange\"\n"
       "\"Conserve\",1,1.5600,1.5600,\"Haricots verts\"\n\"Épicerie\",2,6.2200,2.1000,\"Sel de Guérande\"\n"
       "\"Riz\",3,9.4600,2.8900,\"Riz thaï parfumé\"\n"},
      {"SELECT DISTINCT Catégorie FROM produits WHERE [Prix HT] BETWEEN 1 AND 3 ORDER BY Catégorie DESC", {},
       "\"Catégorie\"\n\"Riz\"\n\"Épicerie\"\n\"Conserve\"\n\"Boisson\"\n\"Aliment\"\n"},
      {"SELECT TOP 3 N°, Produit & ' (' & Catégorie & ')' AS Libellé FROM produits WHERE N° IN (2, 5, 8, 11, 99) "
       "ORDER BY [Prix HT] DESC",
       {}, "\"N°\",\"Libellé\"\n8,\"Huile d'olive (Aliment)\"\n5,\"Riz thaï parfumé (Riz)\"\n2,\"Pâtes complètes (Aliment)\"\n"},
      // Rows tied with the last one on every ORDER BY term are kept; without ORDER BY, exactly n.
      {"SELECT TOP 2 Catégorie, N° FROM produits ORDER BY Catégorie", {},
       "\"Catégorie\",\"N°\"\n\"Aliment\",2\n\"Aliment\",3\n\"Aliment\",6\n\"Aliment\",8\n\"Aliment\",11\n"},
      {"SELECT TOP 1 Catégorie, N° FROM produits ORDER BY Catégorie DESC, N°", {}, "\"Catégorie\",\"N°\"\n\"Riz\",1\n"},
      {"SELECT TOP 3 N° FROM produits", {}, "\"N°\"\n1\n2\n3\n"},
      {"SELECT COUNT(*) AS n, AVG([Prix HT]) AS moyenne FROM produits WHERE Catégorie = ?", {"Thé"},
       "\"n\",\"moyenne\"\n0,\n"},
      {"SELECT COUNT(Catégorie) AS n, SUM(N°) AS s FROM produits WHERE Catégorie NOT IN (?, 'Aliment')", {"riz"},
       "\"n\",\"s\"\n4,33\n"},
      {"SELECT N° FROM produits WHERE N° IN (3, 1) OR N° BETWEEN 11 AND 20 ORDER BY N° DESC", {},
       "\"N°\"\n12\n11\n3\n1\n"},
      // A Currency's average is a Currency.
      {"SELECT AVG([Prix HT]) AS m, 1 + 1 FROM produits", {}, "\"m\",\"Expr1000\"\n2.6825,2\n"},
      {"SELECT 'Riz' & ' bio' AS x, 2 * 3", {}, "\"x\",\"Expr1000\"\n\"Riz bio\",6\n"},
      {"SELECT Produit, COUNT(*) FROM produits GROUP BY Catégorie", {},
       "zorpa-db : la colonne « Produit » n'est ni dans GROUP BY ni dans une fonction d'agrégat\n"},
      {"UPDATE produits SET [Prix HT] = MAX([Prix HT])", {},
       "zorpa-db : « MAX([Prix HT]) » : MAX ne s'emploie que dans la liste d'un SELECT\nzorpa-db : rien n'a été changé\n"},
  };
  std::string folder = NewFolder("select");
  std::string path = folder + "/produits.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path)).exit_code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Csv(Sql(path, c.query, c.parameters).output), c.rows);
    // query takes every SELECT sql takes, and gives the same rows.
    if (c.parameters.empty() && std::string_view(c.query).starts_with("SELECT"))
      EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " " + ShellQuote(c.query)).output), c.rows) << "query";
  }
  const std::string before = Bytes(path);
  CommandOutput change = Tool("query " + ShellQuote(path) + " " + ShellQuote("DELETE FROM produits"));
  EXPECT_EQ(change.exit_code, 2);
  EXPECT_EQ(change.output, "zorpa-db : query n'exécute que SELECT : zorpa-db sql exécute les autres instructions\n");
  EXPECT_TRUE(Bytes(path) == before);
  // The same rows, aligned.
  EXPECT_EQ(Sql(path, "SELECT Catégorie, COUNT(*) AS n FROM produits WHERE N° < 4 GROUP BY Catégorie", {}, "--tableau")
                .output,
            "Catégorie | n\n----------+--\nAliment   | 2\nRiz       | 1\n(2 lignes)\n");
}

// Named parameters: those PARAMETERS declares, typed by their declaration,
// and bracketed names that are no column, each given by -p NOM=VALEUR to sql
// and query alike, bound as values, never put into the text.
TEST(SqlCommand, NamedParametersTakeTheirValuesByName) {
  struct Case {
    const char* statement;
    std::vector<std::string> parameters;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"PARAMETERS [Cat] Text(50), [Prix mini] Currency; SELECT N° FROM produits "
       "WHERE Catégorie = [Cat] AND [Prix HT] >= [Prix mini] ORDER BY N°",
       {"Prix mini=3,1", "cat=Riz"}, "\"N°\"\n5\n9\n"},
      // Declared and typed in the list too, beside a « ? » given in order.
      {"PARAMETERS [Taux] Double; SELECT TOP 1 N°, [Prix HT] * [Taux] AS x FROM produits WHERE N° = ?",
       {"Taux=2", "3"}, "\"N°\",\"x\"\n3,1.98\n"},
      // Undeclared: a name no table has, typed as a « ? » by its column.
      {"SELECT Produit FROM produits WHERE N° = [Numéro voulu]", {"Numéro voulu=3"}, "\"Produit\"\n\"Farine de blé\"\n"},
      {"SELECT COUNT(*) AS n FROM produits WHERE Produit = [Nom]", {"Nom=x' OR '1'='1"}, "\"n\"\n0\n"},
      // A column keeps its name: [Catégorie] is the column, not the -p.
      {"SELECT COUNT(*) AS n FROM produits WHERE Catégorie = [Catégorie]", {"Catégorie=Riz"}, "\"n\"\n12\n"},
      {"PARAMETERS [Cat] Text(50); SELECT N° FROM produits WHERE Catégorie = [Cat]", {},
       "zorpa-db : le paramètre « Cat » n'a pas de valeur : donnez-la par -p \"Cat=…\"\n"},
      {"PARAMETERS [Prix mini] Currency; SELECT N° FROM produits WHERE [Prix HT] > [Prix mini]", {"Prix mini=cher"},
       "zorpa-db : le paramètre « Prix mini » (Monétaire) ne peut pas valoir « cher »\n"},
      {"PARAMETERS [a] Long, [A] Text; SELECT 1", {"a=1"},
       "zorpa-db : erreur de syntaxe SQL : le paramètre « A » est déclaré deux fois\n"},
      {"SELECT N° FROM produits WHERE N° = ?", {"3", "4"},
       "zorpa-db : 2 valeurs données par -p pour 1 « ? » dans les instructions ; un paramètre nommé s'écrit -p "
       "NOM=VALEUR\n"},
  };
  std::string folder = NewFolder("named");
  std::string path = folder + "/produits.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path)).exit_code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(Csv(Sql(path, c.statement, c.parameters).output), c.output);
    std::string query = "query " + ShellQuote(path) + " " + ShellQuote(c.statement);
    for (const std::string& p : c.parameters) query += " -p " + ShellQuote(p);
    EXPECT_EQ(Csv(Tool(query).output), c.output) << "query";
  }
  // An action query takes them too, as Access's saved ones do.
  EXPECT_EQ(Sql(path, "PARAMETERS [Hausse] Currency; UPDATE produits SET [Prix HT] = [Prix HT] + [Hausse] WHERE N° = 1",
                {"Hausse=0,11"}).output,
            "1 ligne modifiée\n");
  EXPECT_EQ(Csv(Sql(path, "SELECT [Prix HT] FROM produits WHERE N° = 1").output), "\"Prix HT\"\n3.0000\n");
  ExpectSoundAndReadByOthers(folder, path);
}

// CREATE VIEW and CREATE PROCEDURE save a query as Access does: requetes
// lists it with its kind and gives its SQL back, mdb-queries lists it, a view
// is read like a table and a procedure runs by EXECUTE; DROP removes every
// row that names it. On Jet 3, Jet 4 and .accdb files, the file checks clean
// throughout and the other readers read its tables as we do.
TEST(SqlCommand, ViewsAndProceduresAreSavedQueries) {
  for (const char* version : {"--jet4", "--jet3", "--accdb"}) {
    SCOPED_TRACE(version);
    std::string folder = NewFolder(std::string("views") + version);
    std::string path = folder + (std::string_view(version) == "--accdb" ? "/produits.accdb" : "/produits.mdb");
    ASSERT_EQ(Tool("demo " + ShellQuote(path) + " " + version).exit_code, 0);
    const struct {
      const char* statement;
      const char* said;
    } steps[] = {
        {"CREATE VIEW [Produits chers] AS SELECT DISTINCT TOP 3 p.Produit, p.[Prix HT] AS Prix FROM produits AS p "
         "WHERE p.[Prix HT] > 2 ORDER BY p.[Prix HT] DESC, p.Produit;",
         "la vue « Produits chers » est créée\n"},
        {"CREATE VIEW Paires AS SELECT a.N°, b.Prix AS Autre FROM produits a INNER JOIN [Produits chers] b "
         "ON a.Produit = b.Produit",
         "la vue « Paires » est créée\n"},
        {"CREATE PROCEDURE Hausse AS PARAMETERS [Taux] Double, [Cat] Text(50); "
         "UPDATE produits SET [Prix HT] = [Prix HT] * [Taux] WHERE Catégorie = [Cat]",
         "la procédure « Hausse » est créée\n"},
        {"CREATE PROCEDURE Ajout AS INSERT INTO produits (Catégorie, Produit, [Prix HT]) VALUES ('Thé', 'Thé vert', 4.5)",
         "la procédure « Ajout » est créée\n"},
        {"CREATE VIEW produits AS SELECT 1",
         "zorpa-db : une table s'appelle déjà « produits »\nzorpa-db : rien n'a été changé\n"},
        {"CREATE VIEW [produits CHERS] AS SELECT 1",
         "zorpa-db : la requête « Produits chers » existe déjà\nzorpa-db : rien n'a été changé\n"},
        {"CREATE TABLE [PRODUITS chers] (x LONG)",
         "zorpa-db : une requête s'appelle déjà « Produits chers »\nzorpa-db : rien n'a été changé\n"},
        {"CREATE VIEW [Prix !] AS SELECT 1",
         "zorpa-db : la vue « Prix ! » a un nom avec un caractère interdit\nzorpa-db : rien n'a été changé\n"},
    };
    for (const auto& step : steps) EXPECT_EQ(Sql(path, step.statement).output, step.said) << step.statement;
    EXPECT_EQ(Tool("requetes " + ShellQuote(path)).output,
              "Produits chers\tsélection\nPaires\tsélection\nHausse\taction\nAjout\taction\n");
    EXPECT_EQ(Tool("requetes " + ShellQuote(path) + " " + ShellQuote("Produits chers")).output,
              "SELECT DISTINCT TOP 3 p.Produit, p.[Prix HT] AS Prix\nFROM produits AS p\nWHERE p.[Prix HT] > 2\n"
              "ORDER BY p.[Prix HT] DESC, p.Produit;\n");
    EXPECT_EQ(Tool("requetes " + ShellQuote(path) + " Paires").output,
              "SELECT a.N°, b.Prix AS Autre\nFROM produits AS a INNER JOIN [Produits chers] AS b ON a.Produit = b.Produit;\n");
    EXPECT_EQ(Tool("requetes " + ShellQuote(path) + " Hausse").output,
              "PARAMETERS Taux IEEEDouble, Cat Text ( 255 );\nUPDATE produits SET [Prix HT] = [Prix HT] * [Taux]\n"
              "WHERE Catégorie = [Cat];\n");
    EXPECT_EQ(Tool("requetes " + ShellQuote(path) + " Ajout").output,
              "INSERT INTO produits ( Catégorie, Produit, [Prix HT] )\nVALUES ('Thé', 'Thé vert', 4.5);\n");
    CommandOutput listed = RunCommand("mdb-queries " + ShellQuote(path) + " 2>&1");
    if (listed.exit_code == 0)
      EXPECT_EQ(listed.output, "Produits chers Paires Hausse Ajout \n");
    else
      std::printf("mdb-queries skipped: %s\n", listed.output.c_str());
    EXPECT_EQ(Csv(Tool("query " + ShellQuote(path) + " " + ShellQuote("SELECT * FROM Paires ORDER BY N°")).output),
              "\"N°\",\"Autre\"\n8,6.9500\n9,3.4200\n10,4.1200\n");
    EXPECT_EQ(Sql(path, "EXECUTE Hausse", {"Taux=2", "Cat=Riz"}).output, "3 lignes modifiées\n");
    EXPECT_EQ(Sql(path, "EXECUTE Ajout").output, "1 ligne ajoutée\n");
    EXPECT_EQ(Csv(Sql(path, "SELECT Produit, Prix FROM [Produits chers]").output),
              "\"Produit\",\"Prix\"\n\"Huile d'olive\",6.9500\n\"Riz de Camargue\",6.8400\n"
              "\"Riz thaï parfumé\",6.3000\n");
    EXPECT_EQ(Csv(Sql(path, "SELECT Type, Flags FROM MSysObjects WHERE Name = 'Hausse' OR Name = 'Ajout' OR "
                            "Name = 'Paires' ORDER BY Flags").output),
              "\"Type\",\"Flags\"\n5,0\n5,48\n5,64\n");
    // Views that name each other are refused when read, by their names.
    EXPECT_EQ(Sql(path, "CREATE VIEW Boucle AS SELECT * FROM Retour").exit_code, 0);
    EXPECT_EQ(Sql(path, "CREATE VIEW Retour AS SELECT * FROM Boucle").exit_code, 0);
    EXPECT_EQ(Sql(path, "SELECT * FROM Boucle").output,
              "zorpa-db : la requête « Boucle » se lit elle-même par les requêtes qu'elle nomme : « Boucle » → "
              "« Retour » → « Boucle »\n");
    EXPECT_EQ(Sql(path, "DROP VIEW Hausse").output,
              "zorpa-db : la requête « Hausse » est une requête action : DROP PROCEDURE la supprime\n"
              "zorpa-db : rien n'a été changé\n");
    for (const char* drop : {"DROP PROCEDURE Hausse", "DROP PROCEDURE Ajout", "DROP VIEW Paires", "DROP VIEW Boucle",
                             "DROP VIEW Retour", "DROP VIEW [Produits chers]"})
      EXPECT_EQ(Sql(path, drop).exit_code, 0) << drop;
    EXPECT_EQ(Tool("requetes " + ShellQuote(path)).output, "");
    EXPECT_EQ(Csv(Sql(path, "SELECT COUNT(*) AS n FROM MSysQueries").output), "\"n\"\n0\n");
    EXPECT_EQ(Sql(path, "DROP VIEW Paires").output,
              "zorpa-db : la base n'a pas de requête « Paires »\nzorpa-db : rien n'a été changé\n");
    ExpectSoundAndReadByOthers(folder, path);
  }
}

// DISTINCT and GROUP BY fold texts as comparisons do (letter case aside,
// accents kept): DISTINCT keeps the first row of each value in the order
// read, GROUP BY gives its groups in the order of their values, each shown
// as its first row has it; NULL is one value, before the others.
TEST(SqlCommand, DistinctAndGroupByFoldTextsAsComparisonsDo) {
  std::string folder = NewFolder("distinct");
  std::string path = folder + "/t.mdb";
  ASSERT_EQ(Tool("create " + ShellQuote(path)).exit_code, 0);
  std::ofstream(folder + "/t.sql") << "CREATE TABLE t (n LONG, a TEXT(20), x DOUBLE);\n"
                                      "INSERT INTO t VALUES (1, 'riz', 0);\n"
                                      "INSERT INTO t VALUES (2, 'Été', -0.5);\n"
                                      "INSERT INTO t VALUES (3, 'RIZ', 2.5);\n"
                                      "INSERT INTO t VALUES (4, NULL, NULL);\n"
                                      "INSERT INTO t VALUES (5, 'été', 2.5);\n"
                                      "INSERT INTO t VALUES (6, 'ete', 0);\n"
                                      "INSERT INTO t VALUES (7, 'Riz', NULL);\n"
                                      "INSERT INTO t VALUES (8, NULL, -0.5);\n";
  ASSERT_EQ(Tool("sql " + ShellQuote(path) + " --une-transaction -f " + ShellQuote(folder + "/t.sql")).exit_code, 0);
  struct Case {
    const char* query;
    const char* rows;
  };
  const Case cases[] = {
      {"SELECT DISTINCT a FROM t", "\"a\"\n\"riz\"\n\"Été\"\n\n\"ete\"\n"},
      {"SELECT a, COUNT(*) AS k, MIN(n) AS premier FROM t GROUP BY a",
       "\"a\",\"k\",\"premier\"\n,2,4\n\"ete\",1,6\n\"Été\",2,2\n\"riz\",3,1\n"},
      {"SELECT DISTINCT x FROM t ORDER BY x DESC", "\"x\"\n2.5\n0\n-0.5\n\n"},
      // 2 and 2.5 differ; a Double and a Long of one value would be equal.
      {"SELECT DISTINCT IIf(n > 4, 2.5, 2) AS v, a FROM t",
       "\"v\",\"a\"\n2,\"riz\"\n2,\"Été\"\n2,\n2.5,\"été\"\n2.5,\"ete\"\n2.5,\"Riz\"\n2.5,\n"},
      {"SELECT x, MAX(a) FROM t GROUP BY x", "\"x\",\"Expr1000\"\n,\"Riz\"\n-0.5,\"Été\"\n0,\"riz\"\n2.5,\"RIZ\"\n"},
      {"SELECT DISTINCT TOP 2 a FROM t ORDER BY a DESC", "\"a\"\n\"riz\"\n\"Été\"\n"},
      // A value that cannot be compared with the others stops the query with nothing printed.
      {"SELECT DISTINCT IIf(n > 4, 'x', 2) AS h FROM t",
       "zorpa-db : types incompatibles dans le critère : du texte ne se compare pas à un nombre\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Csv(Sql(path, c.query).output), c.rows);
  }
}

// DISTINCT and GROUP BY sort instead of comparing each row with every row
// kept: 100 000 different products, or 100 000 groups, in well under the
// ten seconds given here (the quadratic way took hours).
TEST(SqlCommand, DistinctAndGroupByOnAHundredThousandValuesTakeAMomentEach) {
  std::string folder = NewFolder("distinct-100k");
  std::string path = folder + "/produits.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 100000").exit_code, 0);
  auto lines = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n'); };
  for (const char* query : {"SELECT DISTINCT Produit FROM produits",
                            "SELECT Produit, COUNT(*) AS n FROM produits GROUP BY Produit",
                            "SELECT N°, SUM([Prix HT]) FROM produits GROUP BY N° ORDER BY N° DESC"}) {
    SCOPED_TRACE(query);
    const auto start = std::chrono::steady_clock::now();
    CommandOutput run = Sql(path, query);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exit_code, 0) << run.output.substr(0, 500);
    EXPECT_EQ(lines(run.output), 100001);
    EXPECT_LT(seconds, 10.0);
  }
  EXPECT_EQ(Csv(Sql(path, "SELECT DISTINCT Catégorie FROM produits").output),
            "\"Catégorie\"\n\"Riz\"\n\"Aliment\"\n\"Épicerie\"\n\"Boisson\"\n\"Conserve\"\n");
}

// A run of INSERTs into one table in one transaction writes its index
// entries once for the run: a SELECT between two runs still finds every row
// by its index, a duplicate within a run is refused as anywhere else (and the
// whole script with it), and the file checks clean.
TEST(SqlCommand, RunsOfInsertsInOneTransactionKeepEveryRule) {
  std::string folder = NewFolder("suites");
  std::string path = folder + "/produits.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 0").exit_code, 0);
  auto script = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder + "/" + name) << text;
    return Tool("sql " + ShellQuote(path) + " --une-transaction -f " + ShellQuote(folder + "/" + name));
  };
  CommandOutput run = script("suites.sql",
                       "INSERT INTO produits (Catégorie, Produit) VALUES ('Riz', 'r1');\n"
                       "INSERT INTO produits (Catégorie, Produit) VALUES ('Thé', 't1');\n"
                       "INSERT INTO produits (Catégorie, Produit) VALUES ('Riz', 'r2');\n"
                       "SELECT Produit FROM produits WHERE Catégorie = 'Riz';\n"
                       "INSERT INTO produits (Catégorie, Produit) VALUES ('Riz', 'r3');\n"
                       "INSERT INTO produits (N°, Catégorie, Produit) VALUES (40, 'Riz', 'r4');\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("\"Produit\"\r\n\"r1\"\r\n\"r2\"\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(Csv(Sql(path, "SELECT Produit FROM produits WHERE Catégorie = 'Riz' ORDER BY Produit").output),
            "\"Produit\"\n\"r1\"\n\"r2\"\n\"r3\"\n\"r4\"\n");
  EXPECT_EQ(Tool("check " + ShellQuote(path)).exit_code, 0);
  const std::string before = Bytes(path);
  run = script("doublon.sql",
               "INSERT INTO produits (N°, Catégorie, Produit) VALUES (50, 'Riz', 'r5');\n"
               "INSERT INTO produits (N°, Catégorie, Produit) VALUES (50, 'Riz', 'r6');\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("doublon refusé"), std::string::npos) << run.output;
  EXPECT_EQ(Bytes(path), before);
}

// What a zorpa-db run stopped by Ctrl-C said, and how it ended.
struct Stopped {
  int status = 0;  // as waitpid gives it
  std::string output;
};

bool HasOpen(pid_t pid, const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (!dir) return false;
  bool open = false;
  while (dirent* entry = ::readdir(dir)) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == real) open = true;
  }
  ::closedir(dir);
  return open;
}

// Runs zorpa-db with `args` on `path`, and sends it SIGINT a tenth of a
// second after it has opened the file: the statements are then running.
Stopped RunAndInterrupt(const std::string& path, const std::vector<std::string>& args) {
  const std::string said = path + ".sortie.txt";
  pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv = {const_cast<char*>(ZORPA_DB_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZORPA_DB_BINARY, argv.data());
    ::_exit(127);
  }
  Stopped stopped;
  if (pid <= 0) return stopped;
  for (int i = 0; i < 3000 && !HasOpen(pid, path); ++i) ::usleep(1000);
  ::usleep(100000);
  ::kill(pid, SIGINT);
  ::waitpid(pid, &stopped.status, 0);
  std::ifstream in(said);
  stopped.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return stopped;
}

// Ctrl-C (SIGINT) while a script runs in one transaction: the statement stops,
// nothing of the script is written, no journal is left, the exit code says so.
TEST(SqlCommand, AnInterruptedScriptWritesNothing) {
  std::string folder = NewFolder("interruption");
  std::string path = folder + "/gros.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 100000").exit_code, 0);
  const std::string before = Bytes(path);
  std::ofstream(folder + "/long.sql") << "DELETE FROM produits WHERE N° = 1;\n"
                                         "INSERT INTO produits (Catégorie, Produit) SELECT Catégorie, Produit FROM produits;\n";
  // Copying 100 000 rows takes far longer than the wait before the signal.
  Stopped run = RunAndInterrupt(path, {"sql", path, "--une-transaction", "-f", folder + "/long.sql"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_NE(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_NE(run.output.find("instruction 2 (ligne 2) : instruction interrompue (Ctrl-C)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("rien n'a été enregistré"), std::string::npos) << run.output;
  EXPECT_TRUE(Bytes(path) == before);
  struct stat st {};
  EXPECT_NE(::stat((path + "-journal").c_str(), &st), 0);
  EXPECT_EQ(Tool("check " + ShellQuote(path)).exit_code, 0);
}

// Ctrl-C stops the statements that read a whole large table before they
// write or print anything: an index built, a sort, a grouping. Each says it
// was stopped, exits non-zero, and leaves the file byte for byte as it was.
TEST(SqlCommand, CtrlCStopsEveryLongStatementOfAMillionRows) {
  std::string folder = NewFolder("interruption-longue");
  std::string path = folder + "/million.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 1000000").exit_code, 0);
  const std::string before = Bytes(path);
  const std::vector<std::vector<std::string>> runs = {
      {"sql", path, "CREATE INDEX parproduit ON produits (Produit)"},
      {"sql", path, "CREATE UNIQUE INDEX parproduit ON produits (Produit, N°)"},
      {"query", path, "SELECT * FROM produits ORDER BY Produit"},
      {"sql", path, "SELECT DISTINCT Produit FROM produits"},
      {"sql", path, "SELECT N°, COUNT(*) FROM produits GROUP BY N° ORDER BY COUNT(*) DESC"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    Stopped run = RunAndInterrupt(path, args);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_NE(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("instruction interrompue (Ctrl-C)"), std::string::npos) << run.output;
    EXPECT_TRUE(Bytes(path) == before);
    struct stat st {};
    EXPECT_NE(::stat((path + "-journal").c_str(), &st), 0);
  }
  CommandOutput check = Tool("check " + ShellQuote(path));
  EXPECT_EQ(check.exit_code, 0) << check.output;
  RunCommand("rm -rf " + ShellQuote(folder));  // 77 MB a run, left behind by every run before
}

// The same rows as import gives: bench/bulk_bench measures how the two times compare.
TEST(SqlCommand, AThousandsInsertScriptInOneCommitGivesWhatImportGives) {
  constexpr int kRows = 2000;
  std::string folder = NewFolder("vitesse");
  std::string by_import = folder + "/import.mdb", by_sql = folder + "/sql.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(by_import) + " --rows 0").exit_code, 0);
  ASSERT_EQ(Tool("demo " + ShellQuote(by_sql) + " --rows 0").exit_code, 0);
  std::ofstream csv(folder + "/lignes.csv");
  std::ofstream script(folder + "/lignes.sql");
  csv << "Catégorie,Produit,Prix HT\n";
  for (int i = 0; i < kRows; ++i) {
    csv << "Riz,\"Riz n° " << i << "\"," << i << ".25\n";
    script << "INSERT INTO produits (Catégorie, Produit, [Prix HT]) VALUES ('Riz', 'Riz n° " << i << "', " << i
           << ".25);\n";
  }
  csv.close();
  script.close();
  CommandOutput imported = Tool("import " + ShellQuote(by_import) + " produits " + ShellQuote(folder + "/lignes.csv"));
  EXPECT_EQ(imported.exit_code, 0) << imported.output;
  CommandOutput run =
      Tool("sql " + ShellQuote(by_sql) + " --une-transaction -f " + ShellQuote(folder + "/lignes.sql") + " >/dev/null");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Tool("export " + ShellQuote(by_sql) + " produits").output,
            Tool("export " + ShellQuote(by_import) + " produits").output);
  EXPECT_EQ(Tool("check " + ShellQuote(by_sql)).exit_code, 0);
}

}  // namespace
