// Scripts given to zorpa-db sql on standard input as a sqlite3 user writes
// them: dot commands, `--` comments, BEGIN … COMMIT / ROLLBACK, each run on a
// new demo file, the whole output and the exit code compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/memory_env.h"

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

// The types and calculated columns of .accdb files go through .schema and
// back: Large Number, extended date, and each calculated column with its
// result type and formula, whose values the new file works out again.
TEST_F(ShellCommands, DumpOfAnAccdbKeepsItsNewTypesAndFormulas) {
  const std::string source = dir_ + "/neuf.accdb", copy = dir_ + "/copie.accdb";
  ASSERT_EQ(Tool("create " + ShellQuote(source) + " --accdb --version 2016").exit_code, 0);
  ASSERT_EQ(Tool("create " + ShellQuote(copy) + " --accdb --version 2016").exit_code, 0);
  std::ofstream(dir_ + "/faire.sql")
      << "CREATE TABLE t (N COUNTER PRIMARY KEY, Nom TEXT(20), Grand BIGINT, Quand DATETIME2, Prix CURRENCY,"
         " Titre TEXT(60) AS ([Nom] & \"!\"), Cher YESNO AS ([Prix]>10), Double CURRENCY AS ([Prix]*2));\n"
         "INSERT INTO t (Nom, Grand, Quand, Prix) VALUES ('a', 9007199254740993, '2021-06-14 12:45:00.5', 12);\n";
  ASSERT_EQ(Tool("sql " + ShellQuote(source) + " -f faire.sql").exit_code, 0);
  auto dot = [&](const std::string& command, const std::string& file) {
    return RunCommand("cd " + ShellQuote(dir_) + " && echo " + command + " | " + ShellQuote(ZORPA_DB_BINARY) + " sql " +
                      ShellQuote(file) + " 2>&1");
  };
  const CommandOutput dump = dot(".dump", source);
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  EXPECT_NE(dump.output.find("[Cher] YESNO AS ([Prix]>10)"), std::string::npos) << dump.output;
  std::ofstream(dir_ + "/dump.sql") << dump.output;
  const CommandOutput rebuilt = Tool("sql " + ShellQuote(copy) + " -f dump.sql");
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output << dump.output;
  EXPECT_EQ(Tool("export " + ShellQuote(copy) + " t").output, Tool("export " + ShellQuote(source) + " t").output);
  EXPECT_EQ(dot(".schema", copy).output, dot(".schema", source).output);
  EXPECT_EQ(Tool("check " + ShellQuote(copy)).output.rfind("aucun problème", 0), 0u);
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

  EXPECT_EQ(Tool("check " + ShellQuote(copy)).output.rfind("aucun problème", 0), 0u);
}

// GUIDs are read and dumped as Jet writes them, {guid {…}}, bytes as 0x…
// (two hex digits a byte, none for no byte), which only a Binary or OLE
// column takes: a dump of such columns, a long OLE value among them, gives
// back the same bytes, and a literal of the wrong kind is refused by name.
TEST_F(ShellCommands, GuidAndBinaryLiterals) {
  const std::string ole(2 * 5000, 'C');  // past a row's page: a long value
  const CommandOutput made = Script(
      "CREATE TABLE b (N° LONG PRIMARY KEY, Id GUID, Octets BINARY(4), Objet OLEOBJECT);\n"
      "CREATE INDEX ParId ON b (Id);\n"
      "INSERT INTO b VALUES (1, {guid {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}}, 0x00ff7f, 0x" + ole + ");\n"
      "INSERT INTO b VALUES (2, { GUID {ffffffff-0000-0000-0000-000000000001} }, 0x, NULL);\n"
      "INSERT INTO b VALUES (3, NULL, NULL, 0x0102);\n");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_EQ(Tool("sql " + ShellQuote(path_) +
                 " \"SELECT N°, Octets FROM b WHERE Id = {guid {0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}}\"").output,
            "\"N°\",\"Octets\"\r\n1,00ff7f\r\n");
  EXPECT_EQ(Tool("export " + ShellQuote(path_) + " b").output,
            "\"N°\",\"Id\",\"Octets\",\"Objet\"\r\n1,{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9},00ff7f," + std::string(2 * 5000, 'c') +
                "\r\n2,{FFFFFFFF-0000-0000-0000-000000000001},,\r\n3,,,0102\r\n");
  const CommandOutput dump = Script(".dump b\n");
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  EXPECT_NE(dump.output.find("VALUES (1, {guid {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}}, 0x00FF7F, 0x"),
            std::string::npos)
      << dump.output;
  EXPECT_NE(dump.output.find("VALUES (2, {guid {FFFFFFFF-0000-0000-0000-000000000001}}, 0x, NULL);\n"),
            std::string::npos)
      << dump.output;
  std::ofstream(dir_ + "/dump.sql") << dump.output;
  const std::string copy = dir_ + "/copie.mdb";
  ASSERT_EQ(Tool("create " + ShellQuote(copy)).exit_code, 0);
  const CommandOutput rebuilt = Tool("sql " + ShellQuote(copy) + " -f dump.sql");
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output;
  EXPECT_EQ(Tool("export " + ShellQuote(copy) + " b").output, Tool("export " + ShellQuote(path_) + " b").output);
  EXPECT_EQ(Tool("check " + ShellQuote(copy)).output.rfind("aucun problème", 0), 0u);

  struct Refused {
    const char* sql;
    const char* message;
  } refused[] = {
      {"INSERT INTO produits (Produit) VALUES (0x41)",
       "la colonne « Produit » (Texte) ne peut pas recevoir la valeur « 1 octets »"},
      {"INSERT INTO b (N°, Id) VALUES (9, 0x0A1B2C3D4E5F60718293A4B5C6D7E8F9)",
       "la colonne « Id » (N° de réplication) ne peut pas recevoir la valeur « 16 octets »"},
      {"INSERT INTO b (N°, Octets) VALUES (9, {guid {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}})",
       "la colonne « Octets » (Binaire) ne peut pas recevoir la valeur « 16 octets »"},
      {"INSERT INTO b (N°, Octets) VALUES (9, 0x0102030405)",
       "la valeur est trop longue pour la colonne « Octets » (4 octets au plus)"},
      {"INSERT INTO b (N°) VALUES (0x01)", "la colonne « N° » (Entier long) ne peut pas recevoir la valeur « 1 octets »"},
  };
  for (const Refused& r : refused) {
    const CommandOutput ran = Tool("sql " + ShellQuote(path_) + " " + ShellQuote(r.sql));
    EXPECT_NE(ran.exit_code, 0) << r.sql;
    EXPECT_NE(ran.output.find(r.message), std::string::npos) << r.sql << "\n" << ran.output;
  }
}

// Relationships come back from a dump, multi-column ones in their columns'
// order and with their cascades, after the rows they would otherwise hold to
// an order (a row pointing to a later one of its own table); dates come back
// to the last bit: before 1900 with a time, fractions of a second, another
// program's rounding. The rebuilt file's dump is the same text, and it keeps
// the rules: a child without its parent is refused.
TEST_F(ShellCommands, DumpKeepsRelationshipsAndExactDates) {
  const CommandOutput made = Script(
      "CREATE TABLE Commandes (N° LONG, Ligne SHORT, Quand DATETIME, CONSTRAINT pk PRIMARY KEY (N°, Ligne));\n"
      "CREATE TABLE Rubriques (N° COUNTER PRIMARY KEY, Parent LONG REFERENCES Rubriques ON DELETE CASCADE);\n"
      "CREATE TABLE Détails (Commande LONG, Ligne SHORT, Rubrique LONG,"
      " CONSTRAINT [Lignes des commandes] FOREIGN KEY (Ligne, Commande) REFERENCES Commandes (Ligne, N°)"
      " ON UPDATE CASCADE ON DELETE CASCADE);\n"
      "ALTER TABLE Détails ADD CONSTRAINT RubriquesDétails FOREIGN KEY (Rubrique) REFERENCES Rubriques (N°);\n"
      "INSERT INTO Rubriques (Parent) VALUES (NULL);\n"
      "INSERT INTO Rubriques (Parent) VALUES (1);\n"
      "UPDATE Rubriques SET Parent = 2 WHERE N° = 1;\n"
      "INSERT INTO Commandes VALUES (1, 1, #1850-03-04 12:34:56#);\n"
      "INSERT INTO Commandes VALUES (1, 2, -1.25);\n"  // 1899-12-29 06:00
      "INSERT INTO Commandes VALUES (2, 1, 45000.123456789);\n"
      "INSERT INTO Commandes VALUES (2, 2, 45000.500000000007);\n"
      "INSERT INTO Commandes VALUES (3, 1, 0.75);\n"
      "INSERT INTO Commandes VALUES (3, 2, -657434.999988);\n"
      "INSERT INTO Détails VALUES (1, 2, 1);\n");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_EQ(Tool("sql " + ShellQuote(path_) + " 'DROP TABLE produits'").exit_code, 0);
  const CommandOutput dump = Script(".dump\n");
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  EXPECT_NE(dump.output.find(
                "INSERT INTO [Détails] ([Commande], [Ligne], [Rubrique]) VALUES (1, 2, 1);\n"
                "ALTER TABLE [Rubriques] ADD CONSTRAINT [RubriquesRubriques] FOREIGN KEY ([Parent]) REFERENCES "
                "[Rubriques] ([N°]) ON DELETE CASCADE;\n"
                "ALTER TABLE [Détails] ADD CONSTRAINT [Lignes des commandes] FOREIGN KEY ([Ligne], [Commande]) "
                "REFERENCES [Commandes] ([Ligne], [N°]) ON UPDATE CASCADE ON DELETE CASCADE;\n"
                "ALTER TABLE [Détails] ADD CONSTRAINT [RubriquesDétails] FOREIGN KEY ([Rubrique]) REFERENCES "
                "[Rubriques] ([N°]);\n"),
            std::string::npos)
      << dump.output;
  EXPECT_NE(dump.output.find("VALUES (1, 1, #1850-03-04 12:34:56#);\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("VALUES (3, 1, #1899-12-30 18:00:00#);\n"), std::string::npos) << dump.output;
  std::ofstream(dir_ + "/dump.sql") << dump.output;
  const std::string copy = dir_ + "/copie.mdb";
  ASSERT_EQ(Tool("create " + ShellQuote(copy)).exit_code, 0);
  const CommandOutput rebuilt = Tool("sql " + ShellQuote(copy) + " -f dump.sql");
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output << dump.output;
  EXPECT_EQ(RunCommand("echo .dump | " + ShellQuote(ZORPA_DB_BINARY) + " sql " + ShellQuote(copy) + " 2>&1").output,
            dump.output);
  EXPECT_EQ(Tool("check " + ShellQuote(copy)).output.rfind("aucun problème", 0), 0u);
  const CommandOutput orphan = Tool("sql " + ShellQuote(copy) + " 'INSERT INTO Détails VALUES (9, 1, 1)'");
  EXPECT_NE(orphan.output.find("la table liée « Commandes » n'a pas d'enregistrement"), std::string::npos)
      << orphan.output;
}

// Every sample file comes back equal from its dump, replayed into a new file
// of its own format (an .accdb of its year, whose sort order keys what its
// indexes hold): every table's rows as export writes them and its .schema,
// relationships and dates included, and the copy checks clean. A table with
// a column that Jet DDL cannot say, or whose values the new file works out
// otherwise, is left out of the comparison only when it is one this table
// names, with what keeps it out.
TEST_F(ShellCommands, DumpOfEverySampleFileRebuildsIt) {
  const std::string fixtures = zorpa::jet::testing::FixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  struct LeftOut {
    const char* file;
    const char* table;
    const char* why;
  } left_out[] = {
      {"ace/complex2010.accdb", "Table1", "its complex columns (multi-value, attachment, memo history) have no Jet DDL"},
      {"ace/calculated2010.accdb", "Table1",
       "its calculated Decimal of no fixed scale (BigNumTest) is worked out again to fewer digits than Access kept"},
  };
  // The header's version byte: Jet 3, Jet 4, then the .accdb years.
  auto create_options = [](const std::string& path) -> std::string {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0x14);
    const int version = in.get();
    switch (version) {
      case 0: return " --jet3";
      case 1: return " --jet4";
      case 2: return " --accdb --version 2007";
      case 3: case 4: return " --accdb --version 2010";
      default: return " --accdb --version 2016";
    }
  };
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".mdb" || ext == ".accdb") files.push_back(entry.path().lexically_relative(fixtures).string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 20u);
  const std::string sql = ShellQuote(ZORPA_DB_BINARY) + " sql ";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string source = ShellQuote(fixtures + "/" + file);
    const std::string copy = ShellQuote(dir_ + "/copie" + std::filesystem::path(file).extension().string());
    RunCommand("rm -f " + copy);
    ASSERT_EQ(Tool("create " + copy + create_options(fixtures + "/" + file)).exit_code, 0);
    const CommandOutput dump = RunCommand("cd " + ShellQuote(dir_) + " && echo .dump | " + sql + source +
                                          " > dump.sql 2>&1 && " + sql + copy + " -f dump.sql 2>&1 >/dev/null");
    ASSERT_EQ(dump.exit_code, 0) << dump.output;
    std::istringstream names(Tool("tables " + source).output);
    for (std::string table; std::getline(names, table);) {
      const std::string schema = RunCommand("echo " + ShellQuote(".schema " + table) + " | " + sql + source).output;
      const auto known = std::find_if(std::begin(left_out), std::end(left_out),
                                      [&](const LeftOut& l) { return file == l.file && table == l.table; });
      if (schema.find("n'a pas d'équivalent en SQL de Jet") != std::string::npos)
        ASSERT_NE(known, std::end(left_out)) << table << " has a column that DDL leaves out:\n" << schema;
      else
        EXPECT_EQ(RunCommand("echo " + ShellQuote(".schema " + table) + " | " + sql + copy).output, schema) << table;
      if (known != std::end(left_out)) {
        std::cout << "[ skipped  ] " << file << " " << table << ": " << known->why << "\n";
        continue;
      }
      EXPECT_EQ(Tool("export " + copy + " " + ShellQuote(table)).output,
                Tool("export " + source + " " + ShellQuote(table)).output)
          << table;
    }
    EXPECT_EQ(Tool("check " + copy).output.rfind("aucun problème", 0), 0u) << Tool("check " + copy).output;
  }
}

}  // namespace
