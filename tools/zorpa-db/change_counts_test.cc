// Every change the tool reports is a change stored: each statement form and
// the import run on a file whose columns carry flag bits of other types (as
// files converted from older versions do), and the count printed is compared
// with the rows that differ when the table is read back. A refusal leaves the
// file byte for byte as it was; the file checks clean and both independent
// readers read what we read.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/stray_column_flags.h"

namespace zorpa {
namespace {

using jet::testing::CommandOutput;
using jet::testing::RunCommand;
using jet::testing::ShellQuote;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

// The export of Produits by N°, each line without its last field (Code, a
// GUID the engine may have drawn at random).
std::map<std::string, std::string> ProductsById(const std::string& path) {
  CommandOutput exported = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " export " + ShellQuote(path) + " Produits");
  EXPECT_EQ(exported.exit_code, 0) << exported.output;
  std::map<std::string, std::string> rows;
  std::istringstream in(exported.output);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows[line.substr(0, line.find(','))] = line.substr(0, line.rfind(','));
  }
  return rows;
}

// The rows of `after` that are new or not as they were in `before`, and
// those of `before` gone from it: one line each, « - » or « + » first.
std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [id, line] : before)
    if (!after.contains(id)) out.push_back("- " + line);
  for (const auto& [id, line] : after) {
    auto was = before.find(id);
    if (was == before.end() || was->second != line) out.push_back("+ " + line);
  }
  return out;
}

// N in the line « N lignes modifiées » (or « N ligne ajoutée, 0 refusée ») of
// what the tool printed; -1 without one.
int ReportedCount(const std::string& output) {
  std::istringstream in(output);
  std::string line;
  int count = -1;
  while (std::getline(in, line)) {
    size_t digits = line.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && line.compare(digits, 6, " ligne") == 0)
      count = std::stoi(line.substr(0, digits));
  }
  return count;
}

class StrayFlagsFile : public ::testing::TestWithParam<jet::JetVersion> {
 protected:
  void SetUp() override {
    folder_ = jet::testing::MakeTempDir();
    path_ = folder_ + (GetParam() == jet::JetVersion::kJet3 ? "/converti97.mdb" : "/converti2000.mdb");
    ASSERT_TRUE(jet::testing::MakeFileWithStrayFlags(path_, GetParam()));
  }

  void ExpectSoundAndReadByOthers() {
    CommandOutput check = Tool("check " + ShellQuote(path_));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    jet::testing::OracleVerdict compared = jet::testing::CompareWithOracles(folder_);
    if (compared.ran) {
      EXPECT_TRUE(compared.agreed) << compared.output;
    }
  }

  std::string folder_, path_;
};

// Only what the engine acts on: the bits a column's type ignores are not shown.
TEST_P(StrayFlagsFile, SchemaShowsOnlyTheFlagsOfEachType) {
  CommandOutput schema = Tool("schema " + ShellQuote(path_) + " Produits");
  ASSERT_EQ(schema.exit_code, 0) << schema.output;
  EXPECT_EQ(schema.output.substr(0, schema.output.find("  index")),
            "Table « Produits » (3 lignes)\n"
            "  colonne « N° » : Entier long — NuméroAuto\n" +
                std::string(GetParam() == jet::JetVersion::kJet4 ? "  colonne « Nom » : Texte(20) — compression Unicode\n"
                                                                 : "  colonne « Nom » : Texte(20)\n") +
                "  colonne « Stock » : Entier — règle de validation >=0\n"
                "  colonne « Arrivée » : Date/Heure\n"
                "  colonne « Prix » : Monétaire\n"
                "  colonne « Fournisseur » : Entier long\n"
                "  colonne « Lot » : Entier\n"
                "  colonne « Code » : N° de réplication — NuméroAuto (GUID)\n");
}

struct CountedChange {
  std::string command;  // the tool's arguments after the file
  std::vector<std::string> differences;  // as Differences() gives them
};

// Each form of change, one after the other on the same file: the count the
// tool prints is the number of rows that differ afterwards, and they differ
// as the statement says.
TEST_P(StrayFlagsFile, EachChangeCountsTheRowsItStored) {
  const std::string csv = folder_ + "/ajouts.csv";
  std::ofstream(csv) << "Nom,Stock,Arrivée,Prix,Fournisseur,Lot\nCafé,3,2024-08-01 00:00:00,4.5,1,500\n"
                        "Sucre,-2,2024-08-02 00:00:00,1,1,501\nMiel,6,2024-08-03 00:00:00,7.25,2,502\n";
  const std::vector<CountedChange> changes = {
      {"sql 'UPDATE Produits SET Stock = 5 WHERE N° = 1'", {"+ 1,\"Riz long\",5,2024-01-05 00:00:00,2.5000,1,100"}},
      {"sql \"UPDATE Produits SET Nom = Nom & ' bio', Arrivée = #2024-06-01#, Prix = Prix + 1 WHERE Fournisseur = 1\"",
       {"+ 1,\"Riz long bio\",5,2024-06-01 00:00:00,3.5000,1,100",
        "+ 3,\"Thé vert bio\",4,2024-06-01 00:00:00,4.9000,1,300"}},
      {"sql 'UPDATE Produits SET Fournisseur = 2, Lot = Lot + 1 WHERE N° = 3'",
       {"+ 3,\"Thé vert bio\",4,2024-06-01 00:00:00,4.9000,2,301"}},
      {"sql \"INSERT INTO Produits (Nom, Stock, Arrivée, Prix, Fournisseur, Lot) VALUES ('Sel', 7, #2024-07-01#, 0.8, "
       "2, 400)\"",
       {"+ 4,\"Sel\",7,2024-07-01 00:00:00,0.8000,2,400"}},
      {"sql 'INSERT INTO Produits (Nom, Stock, Arrivée, Prix, Fournisseur, Lot) SELECT Nom, Stock, Arrivée, Prix, "
       "Fournisseur, Lot FROM Produits WHERE Fournisseur = 2'",
       {"+ 5,\"Pâtes\",0,2024-02-10 00:00:00,1.2000,2,200", "+ 6,\"Thé vert bio\",4,2024-06-01 00:00:00,4.9000,2,301",
        "+ 7,\"Sel\",7,2024-07-01 00:00:00,0.8000,2,400"}},
      {"sql 'DELETE FROM Produits WHERE Stock = 0'",
       {"- 2,\"Pâtes\",0,2024-02-10 00:00:00,1.2000,2,200", "- 5,\"Pâtes\",0,2024-02-10 00:00:00,1.2000,2,200"}},
      // Sucre breaks Stock's rule: refused, the others added.
      {"import Produits " + ShellQuote(csv),
       {"+ 8,\"Café\",3,2024-08-01 00:00:00,4.5000,1,500", "+ 9,\"Miel\",6,2024-08-03 00:00:00,7.2500,2,502"}},
  };
  for (const CountedChange& change : changes) {
    SCOPED_TRACE(change.command);
    const auto before = ProductsById(path_);
    CommandOutput run = Tool(change.command.substr(0, change.command.find(' ')) + " " + ShellQuote(path_) +
                             change.command.substr(change.command.find(' ')));
    const std::vector<std::string> differences = Differences(before, ProductsById(path_));
    EXPECT_EQ(differences, change.differences) << run.output;
    EXPECT_EQ(ReportedCount(run.output), int(differences.size())) << run.output;
  }
  // The rows added without a Code got one drawn; those given one kept it.
  CommandOutput codes = Tool("query " + ShellQuote(path_) + " 'SELECT N° FROM Produits WHERE Code IS NULL'");
  EXPECT_EQ(codes.output, "\"N°\"\r\n") << codes.output;
  ExpectSoundAndReadByOthers();
}

// The rules of a column that carries a stray bit are those of its type: its
// validation rule and its relationship hold, and a true AutoNumber is never
// reported changed.
TEST_P(StrayFlagsFile, RefusalsLeaveTheFileAsItWas) {
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"UPDATE Produits SET Stock = -1 WHERE N° = 1", "« Produits.Stock »"},
      {"UPDATE Produits SET Fournisseur = 99 WHERE N° = 1", "« Fournisseurs »"},
      {"UPDATE Produits SET Code = Null WHERE N° = 1", "la colonne NuméroAuto « Code » ne peut pas être modifiée"},
      {"UPDATE Produits SET N° = 10 WHERE N° = 1", "la colonne NuméroAuto « N° » ne peut pas être modifiée"},
      {"INSERT INTO Produits (Nom, Fournisseur) VALUES ('Orphelin', 7)", "« Fournisseurs »"},
  };
  const std::vector<uint8_t> before = jet::testing::ReadWholeFile(path_);
  for (const auto& [statement, said] : refusals) {
    SCOPED_TRACE(statement);
    CommandOutput run = Tool("sql " + ShellQuote(path_) + " " + ShellQuote(statement));
    EXPECT_NE(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    EXPECT_EQ(ReportedCount(run.output), -1) << run.output;
    EXPECT_TRUE(jet::testing::ReadWholeFile(path_) == before);
  }
}

// A script run as one write says what each statement changed before the
// commit; when the commit then fails (here the file may not grow past 8 KB,
// as on a full disk), the counts said are not in the file, and the tool says
// so. The file is as it was.
TEST_P(StrayFlagsFile, AScriptWhoseCommitFailsSaysNothingWasSaved) {
  const std::string script = folder_ + "/script.sql";
  std::ofstream(script) << "UPDATE Produits SET Stock = 6 WHERE N° = 1;\nDELETE FROM Produits WHERE N° = 2;\n";
  const std::vector<uint8_t> before = jet::testing::ReadWholeFile(path_);
  CommandOutput run = RunCommand("trap '' XFSZ; ulimit -f 8; " + ShellQuote(ZORPA_DB_BINARY) + " sql " +
                                 ShellQuote(path_) + " --une-transaction -f " + ShellQuote(script) + " 2>&1");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("rien n'a été enregistré : le script entier est annulé"), std::string::npos)
      << run.output;
  EXPECT_TRUE(jet::testing::ReadWholeFile(path_) == before);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, StrayFlagsFile,
                         ::testing::Values(jet::JetVersion::kJet3, jet::JetVersion::kJet4),
                         [](const auto& info) { return info.param == jet::JetVersion::kJet3 ? "Jet3" : "Jet4"; });

}  // namespace
}  // namespace zorpa

