// Index pages decoded by one commit serve the next ones, yet a change never
// works from a page that is no longer the file's: another program's commit,
// a change refused half way and a commit that fails all reach the next
// change, which sees every entry as the file holds it.
#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

std::u16string Article(int i) { return u"article " + Utf8ToUtf16(std::to_string(100000 + i)); }

Status Insert(Database& db, int first, int count) {
  return db.Write(u"stock", [&](TableDef& t) -> Status {
    TableWriter writer(db, t);
    for (int i = first; i < first + count; ++i)
      ZORPA_RETURN_IF_ERROR(writer.Insert({Value::Null(), Value::Text(Article(i))}).status());
    return Status::Ok();
  });
}

void ExpectClean(Database& db, uint32_t rows) {
  auto report = db.Read([&] { return CheckDatabase(db); });
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
  auto t = db.OpenTable(u"stock");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->row_count, rows);
}

Status MakeTable(Database& db) {
  NewTable design{u"stock",
                  {{u"N°", ColumnType::kLong}, {u"Article", ColumnType::kText, 40}},
                  {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Article", {u"Article"}, IndexKind::kUnique}}};
  design.columns[0].autonumber = true;
  return CreateTable(db, design).status();
}

class IndexPageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::NewDatabase("/stock.mdb", JetVersion::kJet4, &env_);
    ASSERT_TRUE(db_);
    Status made = db_->Write([&] { return MakeTable(*db_); });
    ASSERT_TRUE(made.ok()) << made.message();
    // Enough rows for each index to have several leaves under its root.
    ASSERT_TRUE(Insert(*db_, 0, 400).ok());
  }
  testing::MemoryEnv env_;
  std::unique_ptr<Database> db_;
};

// The other program's rows split the leaves we decoded: our next changes
// find their keys (a duplicate is refused) and put ours in the right place.
TEST_F(IndexPageCacheTest, AnotherProgramsCommitReachesTheNextChange) {
  auto theirs = testing::OpenForWriting("/stock.mdb", &env_);
  ASSERT_TRUE(theirs);
  ASSERT_TRUE(Insert(*theirs, 400, 600).ok());
  Status duplicate = Insert(*db_, 700, 1);
  EXPECT_EQ(duplicate.code(), Code::kConstraint) << duplicate.message();
  ASSERT_TRUE(Insert(*db_, 1000, 50).ok());
  ASSERT_TRUE(db_->Write(u"stock", [&](TableDef& t) -> Status {
    TableWriter writer(*db_, t);
    // Their row, found through the index as they left it.
    return writer.Insert({Value::Null(), Value::Text(Article(399))}).status();
  }).code() == Code::kConstraint);
  ExpectClean(*theirs, 1050);
  ExpectClean(*db_, 1050);
}

// Changes that never reach the file leave nothing in what is kept: a change
// refused after its entries were put in the pages, and a commit whose sync
// fails. The rows they would have added can be added afterwards.
TEST_F(IndexPageCacheTest, ChangesUndoneLeaveNothingBehind) {
  Status refused = db_->Write(u"stock", [&](TableDef& t) -> Status {
    TableWriter writer(*db_, t);
    for (int i = 400; i < 900; ++i) ZORPA_RETURN_IF_ERROR(writer.Insert({Value::Null(), Value::Text(Article(i))}).status());
    return writer.Insert({Value::Null(), Value::Text(Article(3))}).status();  // a duplicate, last
  });
  EXPECT_EQ(refused.code(), Code::kConstraint);

  testing::FaultEnv faulty(&env_);
  auto failing = testing::OpenForWriting("/stock.mdb", &faulty);
  ASSERT_TRUE(failing);
  ASSERT_TRUE(Insert(*failing, 2000, 10).ok());  // its pages decoded and kept
  // Each write, sync or truncation of the commit failing in turn, until one goes through.
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 200);
    faulty.InjectAt(k, testing::Fault::kFailOne);
    Status s = Insert(*failing, 400, 500);
    faulty.Heal();
    if (s.ok()) break;
    ExpectClean(*failing, 410);
  }
  ASSERT_TRUE(Insert(*db_, 900, 500).ok());
  ExpectClean(*db_, 1410);
  ExpectClean(*failing, 1410);
}

// A table dropped and made again in this program: its new index pages take
// the numbers of the old ones (pages given back are taken again), owned by
// the same definition page, and are still never mistaken for them.
TEST_F(IndexPageCacheTest, PagesTakenAgainAreNotTheOldOnes) {
  Status remade = db_->Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement drop, ParseStatement(u"DROP TABLE stock"));
    ZORPA_RETURN_IF_ERROR(RunDefinition(*db_, drop.statement).status());
    return MakeTable(*db_);
  });
  ASSERT_TRUE(remade.ok()) << remade.message();
  ASSERT_TRUE(Insert(*db_, 0, 400).ok());
  ExpectClean(*db_, 400);
}

}  // namespace
}  // namespace zorpa::jet
