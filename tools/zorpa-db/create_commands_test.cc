// zorpa-db create, demo and import, run as the user runs them; the files
// they make are checked by our checker and read by mdbtools and mdb-reader.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/jet/testing/command_output.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::HaveProgram;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

std::string TempPath(const std::string& name) {
  std::string path = ::testing::TempDir() + "zorpa-create-" + std::to_string(::getpid()) + "-" + name;
  std::remove(path.c_str());
  return path;
}

// The data lines of a CSV export, carriage returns removed.
std::vector<std::string> DataLines(std::string csv) {
  std::erase(csv, '\r');
  std::vector<std::string> lines;
  std::istringstream in(csv);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!header) lines.push_back(line);
    header = false;
  }
  return lines;
}

// Reads a currency field ("3.0500") in cents.
long Cents(const std::string& field) { return std::lround(std::stod(field) * 100); }

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else field += c;
  }
  fields.push_back(field);
  return fields;
}

// Both independent readers return exactly our rows.
void ExpectOraclesAgree(const std::string& path, const std::string& table) {
  auto ours = DataLines(RunCommand(ShellQuote(ZORPA_DB_BINARY) + " export " + ShellQuote(path) + " " + table).output);
  if (HaveProgram("mdb-export")) {
    auto tables = RunCommand("mdb-tables -1 " + ShellQuote(path));
    EXPECT_EQ(tables.output, table + "\n");
    EXPECT_EQ(DataLines(RunCommand("mdb-export " + ShellQuote(path) + " " + table).output).size(), ours.size());
  } else {
    std::printf("mdbtools skipped: not installed\n");
  }
  std::string script = std::string(ZORPA_SOURCE_DIR) + "/tests/oracle/mdb_reader_export.mjs";
  if (HaveProgram("node") && ::access(script.c_str(), R_OK) == 0) {
    EXPECT_EQ(DataLines(RunCommand("node " + ShellQuote(script) + " " + ShellQuote(path) + " " + table).output), ours);
  } else {
    std::printf("mdb-reader skipped: node or its script missing\n");
  }
}

TEST(CreateCommand, MakesACleanFileAndNeverReplacesOne) {
  struct Case {
    const char* options;
    const char* mdb_ver;  // what mdbtools names the format
  };
  for (const Case& c : {Case{"--jet3", "JET3\n"}, Case{"--jet4", "JET4\n"}, Case{"--accdb --version 2007", "ACE12\n"},
                        Case{"--accdb", "ACE14\n"}, Case{"--accdb --version 2016", "ACE16\n"}}) {
    SCOPED_TRACE(c.options);
    // The name says .mdb whatever the format: the option alone chooses it.
    std::string path = TempPath("vide.mdb");
    CommandOutput made = Tool("create " + ShellQuote(path) + " " + c.options);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    CommandOutput check = Tool("check " + ShellQuote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(Tool("tables " + ShellQuote(path)).output, "");
    if (HaveProgram("mdb-ver")) EXPECT_EQ(RunCommand("mdb-ver " + ShellQuote(path)).output, c.mdb_ver);

    std::ifstream before(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(before)), {});
    CommandOutput again = Tool("create " + ShellQuote(path));
    EXPECT_EQ(again.exit_code, 3);
    EXPECT_NE(again.output.find("existe déjà"), std::string::npos) << again.output;
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
    std::remove(path.c_str());
  }
  for (const char* wrong : {"", "a.mdb --jet5", "a.accdb --accdb --version 2013", "a.accdb --accdb --version",
                            "a.mdb --version 2010"}) {
    CommandOutput refused = Tool(std::string("create ") + wrong);
    EXPECT_EQ(refused.exit_code, 2) << wrong << ": " << refused.output;
  }
  EXPECT_NE(Tool("create a.mdb --version 2010").output.find("--accdb"), std::string::npos);
}

TEST(DemoCommand, FillsTheProductsTable) {
  struct Case {
    const char* options;
    size_t rows;
  };
  for (const Case& c : {Case{"", 12}, Case{"--jet3 --rows 1500", 1500}, Case{"--jet4 --rows 1500", 1500},
                        Case{"--accdb --rows 1500", 1500}, Case{"--accdb --version 2007 --rows 20", 20}}) {
    SCOPED_TRACE(c.options);
    std::string path = TempPath("demo.mdb");
    CommandOutput made = Tool("demo " + ShellQuote(path) + " " + c.options);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    CommandOutput check = Tool("check " + ShellQuote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_NE(check.output.find("aucun problème"), std::string::npos) << check.output;

    auto lines = DataLines(Tool("export " + ShellQuote(path) + " produits").output);
    ASSERT_EQ(lines.size(), c.rows);
    size_t rice = 0;
    std::map<std::string, int> products;
    for (size_t i = 0; i < lines.size(); ++i) {
      auto f = Split(lines[i]);
      ASSERT_EQ(f.size(), 5u) << lines[i];
      EXPECT_EQ(f[0], std::to_string(i + 1)) << "AutoNumber";
      rice += f[1] == "Riz";
      ++products[f[2]];
      long ht = Cents(f[3]);
      EXPECT_EQ(Cents(f[4]), (ht * 1055 + 500) / 1000) << lines[i];
    }
    EXPECT_EQ(rice, (c.rows + 3) / 4);
    EXPECT_EQ(products.size(), c.rows) << "every product has its own name";
    ExpectOraclesAgree(path, "produits");
    EXPECT_EQ(Tool("demo " + ShellQuote(path)).exit_code, 3) << "never replaces a file";
    std::remove(path.c_str());
  }
  EXPECT_EQ(Tool("demo x.mdb --rows douze").exit_code, 2);
}

// More rows than one commit holds: the indexes, built once at the end, hold
// the rows of every commit, and only the finished file is left in the folder.
TEST(DemoCommand, ALoadOfManyCommitsIndexesEveryRow) {
  const std::string folder = ::testing::TempDir() + "zorpa-demo-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/grand.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 250003").exit_code, 0);
  CommandOutput check = Tool("check " + ShellQuote(path));
  EXPECT_EQ(check.exit_code, 0) << check.output;
  // Through the category index: the rice of the first and of the last commit.
  CommandOutput rice =
      Tool("query " + ShellQuote(path) + " " + ShellQuote("SELECT * FROM produits WHERE Catégorie='Riz'"));
  EXPECT_EQ(DataLines(rice.output).size(), 62501u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"grand.mdb"});
  std::filesystem::remove_all(folder);
}

TEST(ImportCommand, AddsGoodRowsAndReportsTheOthers) {
  std::string path = TempPath("import.mdb");
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 2").exit_code, 0);
  std::string csv = TempPath("import.csv");
  {
    std::ofstream out(csv, std::ios::binary);
    out << "\"Catégorie\",\"Produit\",\"Prix HT\",\"Prix TTC\"\r\n"  // N° left to the AutoNumber
           "\"Riz\",\"Riz noir\",4.2000,4.4300\r\n"                  // line 2
           "\"Riz\",\"Riz rouge\",quatre,4.4300\r\n"                 // line 3: not an amount
           "\"Aliment\",\"Pain \"\"de mie\"\"\r\ntranché\",1.5,\r\n"  // lines 4-5: kept, TTC NULL
           "\"" + std::string(51, 'x') + "\",\"trop long\",1,1\r\n"   // line 6: text too long
           "\"Boisson\",\"Thé\",2\r\n"                                // line 7: a field missing
           "\"Boisson\",\"Café\",3.1000,3.2700\r\n";                  // line 8
  }
  CommandOutput run = Tool("import " + ShellQuote(path) + " produits " + ShellQuote(csv));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("3 lignes ajoutées, 3 refusées"), std::string::npos) << run.output;
  for (const char* line : {"ligne 3 ", "ligne 6 ", "ligne 7 "})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << " in " << run.output;
  EXPECT_NE(run.output.find("« Prix HT »"), std::string::npos) << run.output;

  auto lines = DataLines(Tool("export " + ShellQuote(path) + " produits").output);
  ASSERT_EQ(lines.size(), 6u) << "five rows, one of them over two lines";
  EXPECT_EQ(lines[2], "3,\"Riz\",\"Riz noir\",4.2000,4.4300");
  EXPECT_EQ(lines[3], "4,\"Aliment\",\"Pain \"\"de mie\"\"");
  EXPECT_EQ(lines[4], "tranché\",1.5000,");
  EXPECT_EQ(lines[5], "5,\"Boisson\",\"Café\",3.1000,3.2700") << "refused rows use no AutoNumber";
  CommandOutput check = Tool("check " + ShellQuote(path));
  EXPECT_EQ(check.exit_code, 0) << check.output;
  ExpectOraclesAgree(path, "produits");

  EXPECT_EQ(Tool("import " + ShellQuote(path) + " produits /nonexistent.csv").exit_code, 3);
  {
    std::ofstream out(csv, std::ios::binary);
    out << "\"Prix\"\r\n1\r\n";
  }
  CommandOutput unknown = Tool("import " + ShellQuote(path) + " produits " + ShellQuote(csv));
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.output.find("la colonne « Prix » n'existe pas"), std::string::npos) << unknown.output;
  std::remove(csv.c_str());
  std::remove(path.c_str());
}

// Product names of a shop of imported goods: every row goes into the indexed
// Catégorie, and a query on a category finds its rows.
TEST(ImportCommand, NamesInEveryScriptGoIntoTheIndexedCategory) {
  std::string path = TempPath("scripts.mdb");
  ASSERT_EQ(Tool("demo " + ShellQuote(path) + " --rows 2").exit_code, 0);
  const char* categories[] = {"Ελιές Καλαμών", "Łosoś", "Čočka", "Ağrı ıspanak", "زيت زيتون", "שמן זית", "梅干し",
                              "김치", "ข้าวเหนียว", "Бœуф-épicé", "Nuß-Nougat"};
  const size_t count = std::size(categories);
  std::string csv = TempPath("scripts.csv");
  {
    std::ofstream out(csv, std::ios::binary);
    out << "\"Catégorie\",\"Produit\",\"Prix HT\",\"Prix TTC\"\r\n";
    for (size_t i = 0; i < 400; ++i)
      out << "\"" << categories[i % count] << "\",\"" << categories[(i * 3) % count] << " " << i << "\",1.5,1.58\r\n";
    out << "\"Riz 🍚\",\"bol\",1,1\r\n";  // line 402: outside the BMP, in an indexed column
  }
  CommandOutput run = Tool("import " + ShellQuote(path) + " produits " + ShellQuote(csv));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("400 lignes ajoutées, 1 refusée"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ligne 402 "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("« Catégorie »"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("U+1F35A"), std::string::npos) << run.output;
  CommandOutput check = Tool("check " + ShellQuote(path));
  EXPECT_EQ(check.exit_code, 0) << check.output;
  for (size_t c = 0; c < count; ++c) {
    SCOPED_TRACE(categories[c]);
    auto found = DataLines(
        Tool("query " + ShellQuote(path) + " " +
             ShellQuote(std::string("SELECT Produit FROM produits WHERE Catégorie = '") + categories[c] + "'"))
            .output);
    EXPECT_EQ(found.size(), (400 - c + count - 1) / count);
    for (const std::string& line : found) {
      int i = std::stoi(line.substr(line.rfind(' ') + 1));
      EXPECT_EQ(size_t(i) % count, c) << line;
    }
  }
  ExpectOraclesAgree(path, "produits");
  std::remove(csv.c_str());
  std::remove(path.c_str());
}

}  // namespace
