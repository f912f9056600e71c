#include "platform/jet/db/complex_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/row_changes.h"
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

class ComplexColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::MakeTempDir();
    path_ = folder_ + "/complexe.mdb";
    db_ = testing::NewDatabase(path_, JetVersion::kJet4);
    ASSERT_TRUE(db_);
    testing::InOneCommit(*db_, [&] {
      Status made = testing::AddComplexColumnTables(*db_);
      ASSERT_TRUE(made.ok()) << made.message();
    });
  }

  // Each row of `table` by the value of its column `by`, all its values.
  std::multimap<int64_t, std::vector<Value>> Rows(std::u16string_view table, std::u16string_view by) {
    std::multimap<int64_t, std::vector<Value>> rows;
    Result<TableDef> t = db_->OpenTable(table);
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) return rows;
    const int at = t->ColumnPosition(by);
    TableScan scan(db_->pager(), *t);
    std::vector<Value> values;
    while (scan.Next()) {
      EXPECT_TRUE(DecodeRowValues(db_->pager(), *t, scan.row(), &values).ok());
      rows.emplace(values[size_t(at)].integer(), values);
    }
    EXPECT_TRUE(scan.status().ok()) << scan.status().message();
    return rows;
  }

  std::string folder_, path_;
  std::unique_ptr<Database> db_;
};

TEST_F(ComplexColumns, AreFoundWithTheirFlatTableAndKind) {
  Result<std::vector<ComplexColumn>> all = ReadComplexColumns(*db_);
  ASSERT_TRUE(all.ok()) << all.status().message();
  ASSERT_EQ(all->size(), 2u);
  const ComplexColumn* pj = FindComplexColumn(*all, u"fiches", u"PJ");
  const ComplexColumn* mots = FindComplexColumn(*all, u"Fiches", u"mots");
  ASSERT_TRUE(pj && mots);
  EXPECT_EQ(pj->kind, ComplexKind::kAttachment);
  EXPECT_EQ(pj->flat_table, testing::kAttachmentsFlatTable);
  EXPECT_EQ(pj->foreign_key, u"_pj");
  EXPECT_EQ(ComplexKindName(*pj), "Pièce jointe");
  EXPECT_EQ(mots->kind, ComplexKind::kMultipleValues);
  EXPECT_EQ(mots->values_column, u"Value");
  EXPECT_EQ(ComplexKindName(*mots), "Valeurs multiples (Texte)");
  EXPECT_EQ(FindComplexColumn(*all, u"Fiches", u"n"), nullptr);
}

TEST_F(ComplexColumns, NoneInAFileWithoutTheirCatalog) {
  auto plain = testing::NewDatabase(folder_ + "/simple.mdb", JetVersion::kJet4);
  ASSERT_TRUE(plain);
  Result<std::vector<ComplexColumn>> all = ReadComplexColumns(*plain);
  ASSERT_TRUE(all.ok()) << all.status().message();
  EXPECT_TRUE(all->empty());
}

// A deleted row takes its attachments and values with it, index entries
// included; the other rows' stay byte for byte, and the file checks clean.
TEST_F(ComplexColumns, ADeletedRowTakesItsHiddenRowsWithIt) {
  auto attachments_before = Rows(testing::kAttachmentsFlatTable, u"_pj");
  testing::InOneCommit(*db_, [&] {
    RowChanges changes(*db_);
    Result<TableDef*> fiches = changes.Table(u"Fiches");
    ASSERT_TRUE(fiches.ok()) << fiches.status().message();
    TableScan scan(db_->pager(), **fiches);
    ASSERT_TRUE(scan.Next());  // n = 1: two attachments, two words
    Status deleted = changes.Delete(**fiches, scan.location());
    ASSERT_TRUE(deleted.ok()) << deleted.message();
  });
  auto attachments = Rows(testing::kAttachmentsFlatTable, u"_pj");
  auto words = Rows(testing::kWordsFlatTable, u"_mots");
  EXPECT_EQ(attachments.count(10), 0u);
  EXPECT_EQ(words.count(20), 0u);
  ASSERT_EQ(attachments.count(11), 1u);
  EXPECT_EQ(attachments.find(11)->second, attachments_before.find(11)->second);
  EXPECT_EQ(words.count(21), 1u);
  testing::ExpectCheckClean(*db_);
  db_.reset();
  // The other readers see the hidden tables as tables (and the ids as numbers, which our export shows as texts).
  for (std::u16string_view flat : {testing::kAttachmentsFlatTable, testing::kWordsFlatTable}) {
    testing::OracleVerdict oracles = testing::CompareWithOracles(folder_, Utf16ToUtf8(flat));
    if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
  }
}

// The sample Access made: four complex columns, MSysResources' own included.
TEST(ComplexColumnsOfAccess, AreTheFourOfTheSample) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  OpenOptions options;
  Result<std::unique_ptr<Database>> db = Database::Open(dir + "/ace/complex2010.accdb", options);
  if (!db.ok() && db.status().code() == Code::kNotSupported) GTEST_SKIP() << "skipped: " << db.status().message();
  ASSERT_TRUE(db.ok()) << db.status().message();
  Result<std::vector<ComplexColumn>> all = ReadComplexColumns(**db);
  ASSERT_TRUE(all.ok()) << all.status().message();
  std::map<std::u16string, std::string> kinds;
  for (const ComplexColumn& c : *all) {
    EXPECT_TRUE(c.complete()) << ComplexKindName(c);
    kinds[c.table + u"." + c.column] = ComplexKindName(c);
  }
  std::map<std::u16string, std::string> expected = {
      {u"MSysResources.Data", "Pièce jointe"},
      {u"Table1.VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880",
       "Historique des versions de « append-memo-data »"},
      {u"Table1.multi-value-data", "Valeurs multiples (Texte)"},
      {u"Table1.attach-data", "Pièce jointe"},
  };
  EXPECT_EQ(kinds, expected);
}

// mdb-reader's "stored" lines: each hidden table's file names and FileData bytes.
std::multiset<std::string> StoredAttachments(const std::string& file) {
  const std::string script = testing::MdbReaderScript();
  const std::string attachments = std::filesystem::path(script).replace_filename("mdb_reader_attachments.mjs");
  testing::CommandOutput out =
      testing::RunCommand("node " + testing::ShellQuote(attachments) + " " + testing::ShellQuote(file));
  EXPECT_EQ(out.exit_code, 0) << out.output;
  std::multiset<std::string> stored;
  std::istringstream lines(out.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("stored\t", 0) == 0) stored.insert(line);
  return stored;
}

// In the file Access made: the row deleted takes its two attachments, its
// values and its memo's history; the other rows' attachments are, for
// another reader, the bytes they were.
TEST(ComplexColumnsOfAccess, ADeletedRowTakesItsOwnAndLeavesTheOthersAsTheyWere) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  if (testing::MdbReaderScript().empty()) GTEST_SKIP() << "skipped: node or mdb-reader missing";
  const std::string path = testing::MakeTempDir() + "/complexe.accdb";
  ASSERT_TRUE(testing::CopyFile(dir + "/ace/complex2010.accdb", path));
  OpenOptions options;
  options.read_only = false;
  Result<std::unique_ptr<Database>> db = Database::Open(path, options);
  if (!db.ok() && db.status().code() == Code::kNotSupported) GTEST_SKIP() << "skipped: " << db.status().message();
  ASSERT_TRUE(db.ok()) << db.status().message();
  std::multiset<std::string> before = StoredAttachments(path);
  ASSERT_EQ(before.size(), 4u);
  testing::InOneCommit(**db, [&] {
    RowChanges changes(**db);
    Result<TableDef*> table = changes.Table(u"Table1");
    ASSERT_TRUE(table.ok()) << table.status().message();
    TableScan scan((*db)->pager(), **table);
    std::vector<Value> values;
    while (scan.Next()) {
      ASSERT_TRUE(DecodeRowValues((*db)->pager(), **table, scan.row(), &values).ok());
      if (values[0] != Value::Text(u"row2")) continue;
      Status deleted = changes.Delete(**table, scan.location());
      ASSERT_TRUE(deleted.ok()) << deleted.message();
      return;
    }
    FAIL() << "no row2";
  });
  testing::ExpectCheckClean(**db);
  db->reset();
  std::multiset<std::string> after = StoredAttachments(path);
  std::multiset<std::string> expected;
  for (const std::string& line : before)
    if (line.find("\ttest_data.txt\t") == std::string::npos) expected.insert(line);
  expected.erase(std::find_if(expected.begin(), expected.end(),
                              [](const std::string& l) { return l.find("\ttest_data2.txt\t") != std::string::npos; }));
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace zorpa::jet
