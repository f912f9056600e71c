// zorpa-db pieces-jointes and export on a table with attachment and
// multiple-values columns: the files come out byte for byte, one folder per
// row, never outside the folder given and never over a file already there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/jet/db/table_writer.h"
#include "platform/jet/rows/attachment_data.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/complex_columns_file.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutput;
using testing::RunCommand;
using testing::ShellQuote;

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under `root`, as paths relative to it.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

class Attachments : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::MakeTempDir();
    path_ = root_ + "/pieces.mdb";
    auto db = testing::NewDatabase(path_, JetVersion::kJet4);
    ASSERT_TRUE(db);
    testing::InOneCommit(*db, [&] {
      Status made = testing::AddComplexColumnTables(*db);
      ASSERT_TRUE(made.ok()) << made.message();
    });
  }
  void TearDown() override { fs::remove_all(root_); }

  // Sets the FileName and FileData of the attachment row of the flat table whose own number is `number`.
  void SetStoredFile(int64_t number, const std::u16string& name, std::vector<uint8_t> data) {
    auto db = testing::OpenForWriting(path_);
    ASSERT_TRUE(db);
    testing::InOneCommit(*db, [&] {
      Result<TableDef> flat = db->OpenTable(testing::kAttachmentsFlatTable);
      ASSERT_TRUE(flat.ok());
      TableScan scan(db->pager(), *flat);
      std::vector<Value> values;
      while (scan.Next()) {
        ASSERT_TRUE(DecodeRowValues(db->pager(), *flat, scan.row(), &values).ok());
        if (values[size_t(flat->ColumnPosition(u"Fiches_pj"))].integer() != number) continue;
        values[size_t(flat->ColumnPosition(u"FileName"))] = Value::Text(name);
        values[size_t(flat->ColumnPosition(u"FileData"))] = Value::Binary(std::move(data));
        ASSERT_TRUE(TableWriter(*db, *flat).Update(scan.location(), values).ok());
        return;
      }
      FAIL() << "no attachment numbered " << number;
    });
  }

  CommandOutput Tool(const std::string& arguments) {
    return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + arguments + " 2>&1");
  }

  std::string root_, path_;
};

TEST_F(Attachments, ExportShowsValuesAndFileNamesJoined) {
  CommandOutput out = Tool("export " + ShellQuote(path_) + " Fiches");
  EXPECT_EQ(out.exit_code, 0) << out.output;
  EXPECT_EQ(out.output, "\"n\",\"pj\",\"mots\"\r\n1,\"a.txt;b.jpg\",\"rouge;vert\"\r\n2,\"a.txt\",\"bleu\"\r\n3,,\r\n");
  out = Tool("query " + ShellQuote(path_) + " " + ShellQuote("SELECT mots, n FROM Fiches WHERE n >= 2"));
  EXPECT_EQ(out.exit_code, 0) << out.output;
  EXPECT_EQ(out.output, "\"mots\",\"n\"\r\n\"bleu\",2\r\n,3\r\n");
  out = Tool("sql " + ShellQuote(path_) + " " + ShellQuote("SELECT pj FROM Fiches WHERE n = 1"));
  EXPECT_EQ(out.exit_code, 0) << out.output;
  EXPECT_EQ(out.output, "\"pj\"\r\n\"a.txt;b.jpg\"\r\n");
}

TEST_F(Attachments, AreWrittenByteForByteOneFolderPerRowAndNeverReplaced) {
  const fs::path out = fs::path(root_) / "sortie";
  CommandOutput run = Tool("pieces-jointes " + ShellQuote(path_) + " Fiches " + ShellQuote(out));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "1/a.txt\n1/b.jpg\n2/a.txt\n3 pièces jointes extraites, 0 refusée\n");
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"1/a.txt", "1/b.jpg", "2/a.txt"}));
  EXPECT_EQ(Contents(out / "1" / "a.txt"), "un");
  EXPECT_EQ(Contents(out / "1" / "b.jpg"), "\xFF\xD8 deux");
  EXPECT_EQ(Contents(out / "2" / "a.txt"), "trois");

  std::ofstream(out / "2" / "a.txt") << "à moi";
  run = Tool("pieces-jointes " + ShellQuote(path_) + " Fiches " + ShellQuote(out));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("2/a.txt » existe déjà : il n'est pas remplacé"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0 pièce jointe extraite, 3 refusées"), std::string::npos) << run.output;
  EXPECT_EQ(Contents(out / "2" / "a.txt"), "à moi");
  EXPECT_EQ(Contents(out / "1" / "a.txt"), "un");
}

TEST_F(Attachments, NamesFromTheFileStayInsideTheFolder) {
  const std::vector<uint8_t> data = *EncodeAttachmentData({u"txt", {'x'}});
  SetStoredFile(1, u"../../../evil.txt", data);
  SetStoredFile(2, u"/tmp/absolu.txt", data);
  SetStoredFile(3, u"..", data);
  const fs::path out = fs::path(root_) / "a" / "sortie";
  fs::create_directories(out);
  CommandOutput run = Tool("pieces-jointes " + ShellQuote(path_) + " Fiches " + ShellQuote(out));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"1/_.._.._evil.txt", "1/_tmp_absolu.txt", "2/pièce jointe"}));
  EXPECT_EQ(FilesUnder(fs::path(root_) / "a"), (std::vector<std::string>{"sortie/1/_.._.._evil.txt",
                                                                          "sortie/1/_tmp_absolu.txt",
                                                                          "sortie/2/pièce jointe"}));
}

TEST_F(Attachments, BrokenDataNamesItsRowAndColumnAndTheRestIsWritten) {
  SetStoredFile(3, u"a.txt", {1, 0, 0, 0, 40, 0, 0, 0, 0x78, 0x5e, 0xFF, 0xFF, 0x00});
  const fs::path out = fs::path(root_) / "sortie";
  CommandOutput run = Tool("pieces-jointes " + ShellQuote(path_) + " Fiches " + ShellQuote(out));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("zorpa-db : ligne 2 (« n » = 2), colonne « pj », fichier « a.txt » : pièce jointe "
                            "illisible : données compressées invalides"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"1/a.txt", "1/b.jpg"}));
}

TEST_F(Attachments, ATableWithoutAttachmentsOrAMissingOneIsAUsageError) {
  auto db = testing::OpenForWriting(path_);
  ASSERT_TRUE(db);
  CommandOutput run = Tool("pieces-jointes " + ShellQuote(path_) + " MSysComplexColumns " + ShellQuote(root_ + "/x"));
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_NE(run.output.find("la table « MSysComplexColumns » n'a aucune colonne Pièce jointe"), std::string::npos)
      << run.output;
  run = Tool("pieces-jointes " + ShellQuote(path_) + " Absente " + ShellQuote(root_ + "/x"));
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_EQ(Tool("pieces-jointes " + ShellQuote(path_) + " Fiches").exit_code, 2);
}

// --ajouter, --remplacer and --retirer, each seen through the extraction.
TEST_F(Attachments, AreAddedReplacedAndRemovedOneAtATime) {
  const fs::path given = fs::path(root_) / "devis.pdf";
  std::ofstream(given, std::ios::binary) << std::string(500, 'z') << "%%EOF";
  const std::string file = ShellQuote(path_) + " Fiches ";
  CommandOutput run = Tool("pieces-jointes " + file + "--ajouter " + ShellQuote(given) + " --ligne 3");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "pièce jointe « devis.pdf » ajoutée, ligne « 3 »\n");
  std::ofstream(fs::path(root_) / "a.txt") << "nouveau";
  run = Tool("pieces-jointes " + file + "--remplacer " + ShellQuote(root_ + "/a.txt") + " --ligne 1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  run = Tool("pieces-jointes " + file + "--retirer b.jpg --ligne 1 --colonne pj");
  EXPECT_EQ(run.exit_code, 0) << run.output;

  const fs::path out = fs::path(root_) / "sortie";
  run = Tool("pieces-jointes " + file + ShellQuote(out));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"1/a.txt", "2/a.txt", "3/devis.pdf"}));
  EXPECT_EQ(Contents(out / "1" / "a.txt"), "nouveau");
  EXPECT_EQ(Contents(out / "2" / "a.txt"), "trois");
  EXPECT_EQ(Contents(out / "3" / "devis.pdf"), Contents(given));
  EXPECT_EQ(Tool("check " + ShellQuote(path_)).exit_code, 0);
}

TEST_F(Attachments, ChangesRefusedLeaveTheFileAsItWas) {
  std::ofstream(fs::path(root_) / "b.jpg") << "x";
  fs::create_symlink(root_ + "/b.jpg", root_ + "/lien.jpg");
  const std::string file = ShellQuote(path_) + " Fiches ";
  const std::string before = Tool("export " + file).output;
  struct Case {
    std::string arguments, message;
    int exit_code;
  } cases[] = {
      {"--ajouter " + ShellQuote(root_ + "/b.jpg") + " --ligne 1",
       "la ligne a déjà une pièce jointe « b.jpg » dans « Fiches ».« pj »", 1},
      {"--ajouter " + ShellQuote(root_ + "/lien.jpg") + " --ligne 2", "est un lien symbolique", 3},
      {"--ajouter " + ShellQuote(root_ + "/absent.txt") + " --ligne 2", "absent.txt » n'existe pas", 3},
      {"--ajouter " + ShellQuote(root_) + " --ligne 2", "est un dossier, pas un fichier", 3},
      {"--ajouter /dev/zero --ligne 2", "n'est pas un fichier ordinaire", 3},
      {"--remplacer " + ShellQuote(root_ + "/b.jpg") + " --ligne 2", "la ligne n'a pas de pièce jointe « b.jpg »", 2},
      {"--retirer a.txt --ligne 9", "la table « Fiches » n'a pas de ligne « 9 »", 2},
      {"--retirer a.txt --ligne 1 --colonne mots", "n'a pas de colonne Pièce jointe « mots »", 2},
      {"--retirer a.txt", "--ligne CLÉ", 2},
      {"--retirer a.txt --ajouter x --ligne 1", "une seule de --ajouter, --remplacer et --retirer", 2},
  };
  for (const Case& c : cases) {
    CommandOutput run = Tool("pieces-jointes " + file + c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
  EXPECT_EQ(Tool("export " + file).output, before);
}

// import takes a column of multiple values as export writes it, joined by
// « ; »: what export gives back, each row's own; an attachment's names are
// refused, its files not being in the CSV.
TEST(MultipleValuesOfAccess, AreImportedAsExportWritesThem) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string root = testing::MakeTempDir();
  const std::string file = root + "/complexe.accdb";
  ASSERT_TRUE(testing::CopyFile(dir + "/ace/complex2010.accdb", file));
  std::ofstream(root + "/lignes.csv") << "id,multi-value-data\nrow7,\"rouge;vert\"\nrow8,\nrow9,\"bleu;BLEU\"\n";
  std::ofstream(root + "/pj.csv") << "id,attach-data\nrow10,a.txt\n";
  CommandOutput run = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " import " + ShellQuote(file) + " Table1 " +
                                 ShellQuote(root + "/lignes.csv") + " 2>&1");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("ligne 4 refusée : la colonne « Table1 ».« multi-value-data » de la ligne tient déjà la "
                            "valeur BLEU"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("2 lignes ajoutées, 1 refusée"), std::string::npos) << run.output;
  run = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " import " + ShellQuote(file) + " Table1 " +
                   ShellQuote(root + "/pj.csv") + " 2>&1");
  EXPECT_NE(run.output.find("la colonne « attach-data » ne se remplit pas par import"), std::string::npos) << run.output;
  run = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " query " + ShellQuote(file) + " " +
                   ShellQuote("SELECT id, [multi-value-data] FROM Table1 WHERE id >= 'row7'"));
  EXPECT_EQ(run.output, "\"id\",\"multi-value-data\"\r\n\"row7\",\"rouge;vert\"\r\n\"row8\",\r\n");
  EXPECT_EQ(RunCommand(ShellQuote(ZORPA_DB_BINARY) + " check " + ShellQuote(file)).exit_code, 0);
  fs::remove_all(root);
}

// Access's own files: what we extract is what mdb-reader gives, byte for byte.
TEST(AttachmentsOfAccess, AreWhatMdbReaderGives) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string script = testing::MdbReaderScript();
  if (script.empty()) GTEST_SKIP() << "skipped: node or mdb-reader missing";
  const std::string file = dir + "/ace/complex2010.accdb";
  const std::string root = testing::MakeTempDir();
  CommandOutput run = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " pieces-jointes " + ShellQuote(file) +
                                 " MSysResources " + ShellQuote(root + "/sortie") + " 2>&1");
  if (run.exit_code == 3) GTEST_SKIP() << "skipped: " << run.output;
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string attachments = fs::path(script).replace_filename("mdb_reader_attachments.mjs");
  CommandOutput oracle = RunCommand("node " + ShellQuote(attachments) + " " + ShellQuote(file));
  ASSERT_EQ(oracle.exit_code, 0) << oracle.output;
  std::istringstream lines(oracle.output);
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("file\tMSysResources\t", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 4u);
    std::string bytes;
    for (size_t i = 0; i + 1 < cells[3].size(); i += 2) bytes.push_back(char(std::stoi(cells[3].substr(i, 2), nullptr, 16)));
    EXPECT_EQ(Contents(fs::path(root) / "sortie" / "1" / cells[2]), bytes) << cells[2];
    ++compared;
  }
  EXPECT_EQ(compared, 1);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zorpa::jet
