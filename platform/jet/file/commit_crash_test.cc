// Crash safety of whole row changes: each change is one commit, and cutting
// the I/O off after any one of its writes or syncs (or failing that one
// operation) leaves a file that, once reopened, is exactly the file before
// or exactly the file after the change, and that the checker finds clean.
#include <functional>

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::Fault;
using testing::FaultEnv;
using testing::MemoryEnv;

constexpr char kPath[] = "/bureau/produits.mdb";

using Change = std::function<Status(Database&, TableWriter&)>;

struct Scenario {
  const char* fixture;
  const char16_t* table;
  Change change;
};

RowLocation FirstRow(Database& db, const TableDef& t) {
  TableScan scan(db.pager(), t);
  EXPECT_TRUE(scan.Next());
  return scan.location();
}

// Opens the file through `env` and applies `change` as one commit.
Status ApplyChange(Env* env, const Scenario& scenario) {
  OpenOptions options;
  options.env = env;
  options.read_only = false;
  auto db = Database::Open(kPath, options);
  if (!db.ok()) return db.status();
  auto table = (*db)->OpenTable(scenario.table);
  if (!table.ok()) return table.status();
  TableWriter writer(**db, *table);
  ZORPA_RETURN_IF_ERROR((*db)->pager().BeginWrite());
  Status s = scenario.change(**db, writer);
  if (!s.ok()) {
    (*db)->pager().Rollback();
    return s;
  }
  return (*db)->pager().Commit();
}

void ExpectCleanAfterReopen(MemoryEnv& env) {
  OpenOptions options;
  options.env = &env;
  auto db = Database::Open(kPath, options);
  ASSERT_TRUE(db.ok()) << db.status().message();
  auto report = CheckDatabase(**db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
}

void CheckEveryCutOff(const Scenario& scenario) {
  std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::vector<uint8_t> before = testing::ReadWholeFile(root + "/" + scenario.fixture);
  ASSERT_FALSE(before.empty());

  // The change once without faults: the file after, and how many operations it takes.
  MemoryEnv clean;
  clean.SetContents(kPath, before);
  FaultEnv counting(&clean);
  Status done = ApplyChange(&counting, scenario);
  ASSERT_TRUE(done.ok()) << done.message();
  const std::vector<uint8_t> after = clean.Contents(kPath);
  const int operations = counting.operations();
  ASSERT_GT(operations, 2);
  ::testing::Test::RecordProperty("operations", operations);
  ASSERT_NE(after, before);

  for (Fault fault : {Fault::kCrash, Fault::kCrashTorn, Fault::kFailOne}) {
    for (int k = 1; k <= operations; ++k) {
      SCOPED_TRACE("faute " + std::to_string(int(fault)) + " à l'opération " + std::to_string(k) + " sur " +
                   std::to_string(operations));
      MemoryEnv disk;
      disk.SetContents(kPath, before);
      FaultEnv faulty(&disk);
      faulty.InjectAt(k, fault);
      (void)ApplyChange(&faulty, scenario);
      // Reopening plays back any journal left behind.
      ExpectCleanAfterReopen(disk);
      std::vector<uint8_t> now = disk.Contents(kPath);
      EXPECT_TRUE(now == before || now == after) << "ni l'état d'avant ni celui d'après";
      EXPECT_FALSE(disk.Exists(std::string(kPath) + "-journal"));
    }
  }
}

TEST(CommitCrash, InsertWithLongMemo) {
  CheckEveryCutOff({"jet4/produits2003_extra.mdb", u"produits", [](Database&, TableWriter& w) -> Status {
    std::vector<Value> row = {Value::Null(), Value::Text(u"Riz"), Value::Text(u"Riz de Camargue"), Value::Currency(31000),
                              Value::Currency(32700), Value::Integer(4), Value::Text(std::u16string(9000, u'é'))};
    return w.Insert(row).status();
  }});
}

TEST(CommitCrash, UpdateThatMovesTheRow) {
  CheckEveryCutOff({"jet4/produits2000.mdb", u"produits", [](Database& db, TableWriter& w) -> Status {
    RowLocation first = FirstRow(db, db.OpenTable(u"produits").value());
    ZORPA_ASSIGN_OR_RETURN(std::vector<Value> row, w.Read(first));
    row[1] = Value::Text(u"Épicerie fine");
    row[2] = Value::Text(std::u16string(50, u'x'));
    return w.Update(first, row);
  }});
}

TEST(CommitCrash, DeleteJet3) {
  CheckEveryCutOff({"jet3/index_codes97.mdb", u"Table11", [](Database& db, TableWriter& w) -> Status {
    return w.Delete(FirstRow(db, db.OpenTable(u"Table11").value()));
  }});
}

}  // namespace
}  // namespace zorpa::jet
