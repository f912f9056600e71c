// Rows added in commits of many rows: the rows a rule refuses (found before
// anything was written, or only once the row had changed pages) are left out
// and every other row of their commit is kept; a commit the disk refuses says
// from which row nothing was saved; a commit also ends by time.
#include "platform/jet/db/row_batches.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::Fault;
using testing::FaultEnv;
using testing::MemoryEnv;

constexpr int kWideTexts = 9;

// A file holding table `t`: an AutoNumber, a unique Code, a Nom with a plain
// index, a Mémo, and texts wide enough that a row filling them all cannot fit
// on a page; one row of Code 1 is there already.
class BatchFile {
 public:
  explicit BatchFile(Env* env) : env_(env) {
    CreateOptions create;
    create.env = env;
    EXPECT_TRUE(CreateDatabase("t.mdb", create).ok());
    Open();
    NewTable design;
    design.name = u"t";
    design.columns = {{u"N", ColumnType::kLong, 0, true}, {u"Code", ColumnType::kLong}, {u"Nom", ColumnType::kText, 20},
                      {u"Note", ColumnType::kMemo}};
    for (int i = 0; i < kWideTexts; ++i) design.columns.push_back({u"T" + Utf8ToUtf16(std::to_string(i)), ColumnType::kText, 255});
    design.indexes = {{u"Code", {u"Code"}, IndexKind::kUnique}, {u"Nom", {u"Nom"}, IndexKind::kPlain}};
    EXPECT_TRUE(db_->Write([&]() { return CreateTable(*db_, design).status(); }).ok());
    BatchedInsertOutcome first = InsertRows({Row(1, u"déjà")});
    EXPECT_EQ(first.added, 1u);
  }

  void Open() {
    db_.reset();
    OpenOptions options;
    options.env = env_;
    options.read_only = false;
    auto db = Database::Open("t.mdb", options);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();
  }

  Database& db() { return *db_; }

  // Code, Nom, and optionally a long Mémo and full wide texts.
  std::vector<Value> Row(int code, const std::u16string& name, bool oversized = false) const {
    std::vector<Value> v(4 + kWideTexts);
    v[1] = Value::Integer(code);
    v[2] = Value::Text(name);
    if (oversized) {
      v[3] = Value::Text(std::u16string(5000, u'm'));
      // Letters outside Latin-1 take two bytes each, whatever the compression.
      for (int i = 0; i < kWideTexts; ++i) v[size_t(4 + i)] = Value::Text(std::u16string(255, u'ж'));
    }
    return v;
  }

  // Rows given as values, or as a refusal the source itself makes (nullopt).
  BatchedInsertOutcome Insert(const std::vector<std::optional<std::vector<Value>>>& rows, RowBatchLimits limits = {},
                              std::vector<std::pair<size_t, std::string>>* refused = nullptr) {
    RowSource source;
    source.count = rows.size();
    source.values = [&](size_t i) -> Result<std::vector<Value>> {
      if (!rows[i]) return Status::InvalidArgument("valeur mal écrite");
      return *rows[i];
    };
    return InsertInBatches(*db_, u"t", {}, source, [&](size_t i, const Status& why) {
      if (refused) refused->emplace_back(i, why.message());
    }, limits);
  }
  BatchedInsertOutcome InsertRows(const std::vector<std::vector<Value>>& rows, RowBatchLimits limits = {}) {
    std::vector<std::optional<std::vector<Value>>> given(rows.begin(), rows.end());
    return Insert(given, limits);
  }

  // (N, Code, Nom) of every row, in the file's order.
  std::vector<std::tuple<int64_t, int64_t, std::u16string>> Rows() {
    std::vector<std::tuple<int64_t, int64_t, std::u16string>> out;
    auto table = db_->OpenTable(u"t");
    EXPECT_TRUE(table.ok());
    if (!table.ok()) return out;
    EXPECT_TRUE(db_->Read([&]() -> Status {
      TableScan scan(db_->pager(), *table);
      std::vector<Value> values;
      while (scan.Next()) {
        ZORPA_RETURN_IF_ERROR(DecodeRowValues(db_->pager(), *table, scan.row(), &values));
        out.emplace_back(values[0].integer(), values[1].integer(), values[2].text());
      }
      return scan.status();
    }).ok());
    return out;
  }

  void ExpectClean() { testing::ExpectCheckClean(*db_); }

 private:
  Env* env_;
  std::unique_ptr<Database> db_;
};

TEST(RowBatches, RefusedRowsAreLeftOutAndEveryOtherRowOfTheirCommitKept) {
  MemoryEnv env;
  BatchFile file(&env);
  // Commits of four rows: each kind of refusal lands amid rows that are kept.
  std::vector<std::optional<std::vector<Value>>> rows = {
      file.Row(10, u"a"),
      file.Row(1, u"b"),         // 1: Code of the row already there
      file.Row(11, u"c"),
      std::nullopt,              // 3: a value the source could not read
      file.Row(12, u"d"),
      file.Row(12, u"e"),        // 5: Code of a row earlier in the same commit
      file.Row(13, u"f", true),  // 6: too large for a page, found once its Mémo is written
      file.Row(14, u"a"),        // the same Nom is fine: its index is not unique
      file.Row(15, u"g"),
  };
  std::vector<std::pair<size_t, std::string>> refused;
  RowBatchLimits limits;
  limits.rows = 4;
  BatchedInsertOutcome outcome = file.Insert(rows, limits, &refused);
  ASSERT_TRUE(outcome.failure.ok()) << outcome.failure.message();
  EXPECT_EQ(outcome.added, 5u);
  EXPECT_EQ(outcome.refused, 4u);
  ASSERT_EQ(refused.size(), 4u);
  const std::vector<std::pair<size_t, std::string>> expected = {
      {1, "doublon refusé"}, {3, "valeur mal écrite"}, {5, "doublon refusé"}, {6, "trop grand"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(refused[i].first, expected[i].first);
    EXPECT_NE(refused[i].second.find(expected[i].second), std::string::npos) << refused[i].second;
  }
  std::vector<int64_t> codes;
  for (const auto& [n, code, name] : file.Rows()) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int64_t>{1, 10, 11, 12, 14, 15}));
  file.ExpectClean();
  // The rows stay refused on the next import too, and the ones kept were committed.
  file.Open();
  EXPECT_EQ(file.InsertRows({file.Row(10, u"x"), file.Row(15, u"y")}).refused, 2u);
  file.ExpectClean();
}

TEST(RowBatches, ACommitTheDiskRefusesNamesTheFirstRowNotSaved) {
  // The changing operations one commit of two rows makes, on a twin file.
  int per_commit = 0;
  {
    MemoryEnv memory;
    FaultEnv env(&memory);
    BatchFile twin(&env);
    env.Heal();
    RowBatchLimits two;
    two.rows = 2;
    ASSERT_EQ(twin.InsertRows({twin.Row(10, u"a"), twin.Row(11, u"b")}, two).added, 2u);
    per_commit = env.operations();
  }
  MemoryEnv memory;
  FaultEnv env(&memory);
  BatchFile file(&env);
  env.Heal();
  env.InjectAt(per_commit + 1, Fault::kDiskFull);
  RowBatchLimits two;
  two.rows = 2;
  // From the second commit on, each row's Mémo needs pages the file does not have.
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < 6; ++i) {
    rows.push_back(file.Row(10 + i, u"n" + Utf8ToUtf16(std::to_string(i))));
    if (i >= 2) rows.back()[3] = Value::Text(std::u16string(3000, u'm'));
  }
  BatchedInsertOutcome outcome = file.InsertRows(rows, two);
  EXPECT_EQ(outcome.added, 2u);
  EXPECT_EQ(outcome.unsaved_from, 2u);
  EXPECT_NE(outcome.failure.message().find("le disque est plein"), std::string::npos) << outcome.failure.message();
  env.Heal();
  file.Open();
  std::vector<int64_t> codes;
  for (const auto& [n, code, name] : file.Rows()) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int64_t>{1, 10, 11}));
  file.ExpectClean();
}

TEST(RowBatches, ACommitEndsByTimeWhateverItsRowCount) {
  MemoryEnv memory;
  FaultEnv env(&memory);
  BatchFile file(&env);
  env.Heal();
  ASSERT_EQ(file.InsertRows({file.Row(10, u"a")}).added, 1u);
  const int syncs_of_one_commit = env.syncs();
  env.Heal();
  RowBatchLimits no_time;
  no_time.rows = 1000;
  no_time.time = std::chrono::milliseconds(0);
  BatchedInsertOutcome outcome = file.InsertRows({file.Row(11, u"b"), file.Row(12, u"c"), file.Row(13, u"d")}, no_time);
  EXPECT_EQ(outcome.added, 3u);
  EXPECT_EQ(env.syncs(), 3 * syncs_of_one_commit);
  file.ExpectClean();
}

}  // namespace
}  // namespace zorpa::jet
