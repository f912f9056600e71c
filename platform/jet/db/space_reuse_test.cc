// A file under a steady stream of changes stays the size of its live data:
// a memo grown to many long-value pages and shrunk back, again and again,
// takes the same pages each time, and rows inserted then deleted leave slots
// that the next rows take. Afterwards the checker is clean and the
// independent readers read the rows we read.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

using testing::OpenForWriting;

uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

std::string CopyFixture(const std::string& folder, const std::string& fixture) {
  const std::string from = testing::FixturesDir() + "/" + fixture;
  const std::string to = folder + "/" + std::filesystem::path(fixture).filename().string();
  if (!testing::CopyFile(from, to)) return "";
  std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return to;
}

std::vector<RowLocation> RowsOf(Database& db, const TableDef& table) {
  std::vector<RowLocation> rows;
  TableScan scan(db.pager(), table);
  while (scan.Next()) rows.push_back(scan.location());
  return rows;
}

// The checker finds nothing, nor a page left in use with no owner.
void ExpectCheckCleanWithNoOwnerlessPage(Database& db) {
  auto report = CheckDatabase(db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
  // Every page given back went to the file.
  for (const std::string& n : report->notes) EXPECT_EQ(n.find("sans propriétaire"), std::string::npos) << n;
}

void ExpectReadersAgree(const std::string& folder) {
  testing::OracleVerdict verdict = testing::CompareWithOracles(folder, "produits");
  if (!verdict.ran) GTEST_SKIP() << "lecteurs indépendants absents";
  EXPECT_TRUE(verdict.agreed) << verdict.output;
}

// Each test changes its own copy of a Jet 4 sample with a memo column.
class SpaceReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: ../shared absent";
    folder = testing::MakeTempDir();
    path = CopyFixture(folder, "jet4/produits2003_extra.mdb");
    ASSERT_FALSE(path.empty());
    db = OpenForWriting(path);
    ASSERT_TRUE(db);
  }

  std::string folder, path;
  std::unique_ptr<Database> db;
};

TEST_F(SpaceReuseTest, MemoGrownAndShrunkAgainKeepsTheFileSize) {
  const std::u16string long_text(45 * 1024, u'm');
  RowLocation first{};
  {
    auto table = db->OpenTable(u"produits");
    ASSERT_TRUE(table.ok());
    first = RowsOf(*db, *table).at(0);
  }
  const int memo = [&] {
    auto table = db->OpenTable(u"produits");
    return table->ColumnPosition(u"Remarque");
  }();
  ASSERT_GE(memo, 0);
  auto set_memo = [&](const std::u16string& text) {
    Status s = db->Write(u"produits", [&](TableDef& def) -> Status {
      TableWriter writer(*db, def);
      ZORPA_ASSIGN_OR_RETURN(std::vector<Value> row, writer.Read(first));
      row[size_t(memo)] = Value::Text(text);
      return writer.Update(first, row);
    });
    ASSERT_TRUE(s.ok()) << s.message();
  };
  uint64_t after_first_round = 0;
  for (int round = 0; round < 30; ++round) {
    set_memo(long_text);
    set_memo(u"x");
    if (round == 0) after_first_round = FileSize(path);
    ASSERT_LE(FileSize(path), after_first_round + after_first_round / 10) << "round " << round;
  }
  // The last value a long one: its pages are read back by everyone.
  set_memo(long_text);
  ExpectCheckCleanWithNoOwnerlessPage(*db);
  {
    TableDef def = *db->OpenTable(u"produits");
    TableWriter reader(*db, def);
    auto row = reader.Read(first);
    ASSERT_TRUE(row.ok());
    EXPECT_EQ((*row)[size_t(memo)].text(), long_text);
  }
  db.reset();
  ExpectReadersAgree(folder);
}

TEST_F(SpaceReuseTest, RowsInsertedThenDeletedLeaveNoGrowth) {
  std::vector<Value> model;
  size_t kept = 0;
  {
    auto table = db->OpenTable(u"produits");
    ASSERT_TRUE(table.ok());
    auto rows = RowsOf(*db, *table);
    kept = rows.size();
    model = *TableWriter(*db, *table).Read(rows.at(0));
  }
  // More rows a cycle than a page has slots, so that a slot never taken
  // again would cost a page or more each cycle.
  constexpr int kRowsPerCycle = 600;
  uint64_t after_warm_up = 0;
  for (int cycle = 0; cycle < 8; ++cycle) {
    std::vector<RowLocation> added;
    Status s = db->Write(u"produits", [&](TableDef& def) -> Status {
      TableWriter writer(*db, def);
      for (int i = 0; i < kRowsPerCycle; ++i) {
        std::vector<Value> row = model;
        for (size_t c = 0; c < row.size(); ++c) {
          if (def.columns[c].autonumber()) row[c] = Value::Null();
          else if (def.columns[c].type == ColumnType::kText) row[c] = Value::Text(u"cycle " + Utf8ToUtf16(std::to_string(i)));
        }
        ZORPA_ASSIGN_OR_RETURN(RowLocation where, writer.Insert(row));
        added.push_back(where);
      }
      return Status::Ok();
    });
    ASSERT_TRUE(s.ok()) << s.message();
    s = db->Write(u"produits", [&](TableDef& def) -> Status {
      TableWriter writer(*db, def);
      for (RowLocation where : added) ZORPA_RETURN_IF_ERROR(writer.Delete(where));
      return Status::Ok();
    });
    ASSERT_TRUE(s.ok()) << s.message();
    // The second cycle may take a page more than the first at its peak (its
    // rows land in other slots, so its index pages split elsewhere); from
    // then on every cycle takes the pages the one before gave back.
    if (cycle <= 1) after_warm_up = FileSize(path);
    ASSERT_EQ(FileSize(path), after_warm_up) << "cycle " << cycle;
  }
  ExpectCheckCleanWithNoOwnerlessPage(*db);
  auto table = db->OpenTable(u"produits");
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(RowsOf(*db, *table).size(), kept);
  db.reset();
  ExpectReadersAgree(folder);
}

}  // namespace
}  // namespace zorpa::jet
