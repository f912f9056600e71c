// The one way into a file: definitions shared between reads, and writes
// that commit what their change did or nothing at all, start from the file
// as other programs left it, and never go into a file that is no longer the
// one at its path.
#include "platform/jet/db/database.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/query/query.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

std::unique_ptr<Database> OpenForWriting(testing::MemoryEnv* env) {
  OpenOptions options;
  options.env = env;
  options.read_only = false;
  auto db = Database::Open("/base.mdb", options);
  EXPECT_TRUE(db.ok()) << db.status().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

Status InsertOne(Database& db) {
  ZORPA_RETURN_IF_ERROR(db.pager().BeginWrite());
  Result<TableDef> t = db.OpenTable(u"produits");
  if (!t.ok()) {
    db.pager().Rollback();
    return t.status();
  }
  TableWriter writer(db, *t);
  Result<RowLocation> added = writer.Insert({Value::Text(u"Riz")});
  if (!added.ok()) {
    db.pager().Rollback();
    return added.status();
  }
  return db.pager().Commit();
}

// A definition kept between reads is the file's as long as nobody commits,
// and is read again after a commit of this program or of another one.
TEST(DatabaseTest, SharedTableIsReadAgainAfterEveryCommit) {
  testing::MemoryEnv env;
  CreateOptions create;
  create.env = &env;
  ASSERT_TRUE(CreateDatabase("/base.mdb", create).ok());
  std::unique_ptr<Database> ours = OpenForWriting(&env), theirs = OpenForWriting(&env);
  ASSERT_TRUE(ours && theirs);
  ASSERT_TRUE(ours->pager().BeginWrite().ok());
  NewTable design;
  design.name = u"produits";
  design.columns = {{u"Catégorie", ColumnType::kText, 50}};
  ASSERT_TRUE(CreateTable(*ours, design).ok());
  ASSERT_TRUE(ours->pager().Commit().ok());

  auto first = ours->SharedTable(u"produits");
  ASSERT_TRUE(first.ok()) << first.status().message();
  auto again = ours->SharedTable(u"produits");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(first->get(), again->get());  // nothing committed: the same definition
  EXPECT_EQ((*first)->row_count, 0u);

  ASSERT_TRUE(InsertOne(*theirs).ok());
  auto after_theirs = ours->SharedTable(u"produits");
  ASSERT_TRUE(after_theirs.ok());
  EXPECT_EQ((*after_theirs)->row_count, 1u);

  ASSERT_TRUE(InsertOne(*ours).ok());
  auto after_ours = ours->SharedTable(u"produits");
  ASSERT_TRUE(after_ours.ok());
  EXPECT_EQ((*after_ours)->row_count, 2u);

  EXPECT_FALSE(ours->SharedTable(u"inconnue").ok());
}

std::unique_ptr<Database> OpenForWriting(const std::string& path) {
  OpenOptions options;
  options.read_only = false;
  auto db = Database::Open(path, options);
  EXPECT_TRUE(db.ok()) << db.status().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

std::vector<Value> Row(const char16_t* name) { return {Value::Null(), Value::Text(name)}; }

class DatabaseWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::MakeTempDir() + "/stock.mdb";
    ASSERT_TRUE(CreateDatabase(path_).ok());
    db_ = OpenForWriting(path_);
    ASSERT_TRUE(db_);
    Status made = db_->Write([&]() -> Status {
      NewTable design{u"stock", {{u"N°", ColumnType::kLong}, {u"Article", ColumnType::kText, 40}}, {}};
      design.columns[0].autonumber = true;
      return CreateTable(*db_, design).status();
    });
    ASSERT_TRUE(made.ok()) << made.message();
  }
  uint32_t RowCount(Database& db) {
    auto t = db.OpenTable(u"stock");
    EXPECT_TRUE(t.ok()) << t.status().message();
    return t.ok() ? t->row_count : ~0u;
  }
  std::string path_;
  std::unique_ptr<Database> db_;
};

// A change that fails half way leaves nothing behind, in this program or in
// the file; one that succeeds is there for every program.
TEST_F(DatabaseWriteTest, CommitsAllOrNothing) {
  Status refused = db_->Write(u"stock", [&](TableDef& t) -> Status {
    ZORPA_RETURN_IF_ERROR(TableWriter(*db_, t).Insert(Row(u"vis")).status());
    return Status::Constraint("refusé par la règle de validation");
  });
  EXPECT_EQ(refused.code(), Code::kConstraint);
  EXPECT_EQ(RowCount(*db_), 0u);
  EXPECT_FALSE(db_->pager().in_write());

  ASSERT_TRUE(db_->Write(u"stock", [&](TableDef& t) { return TableWriter(*db_, t).Insert(Row(u"écrou")).status(); })
                  .ok());
  auto other = OpenForWriting(path_);
  ASSERT_TRUE(other);
  EXPECT_EQ(RowCount(*other), 1u);
}

// Two programs on one file: each write is given the table as the other's
// last commit left it, so row counts and AutoNumbers never go back.
TEST_F(DatabaseWriteTest, EachWriteStartsFromTheOtherProgramsCommits) {
  auto other = OpenForWriting(path_);
  ASSERT_TRUE(other);
  auto insert = [](Database& db, const char16_t* name) {
    return db.Write(u"stock", [&](TableDef& t) { return TableWriter(db, t).Insert(Row(name)).status(); });
  };
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(insert(*db_, u"vis").ok());
    ASSERT_TRUE(insert(*other, u"écrou").ok());
  }
  EXPECT_EQ(RowCount(*db_), 6u);
  auto t = db_->OpenTable(u"stock");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->last_autonumber, 6u);
}

std::vector<std::u16string> Articles(const std::string& path) {
  std::vector<std::u16string> names;
  auto db = Database::Open(path);
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return names;
  auto report = (*db)->Read([&] { return CheckDatabase(**db); });
  EXPECT_TRUE(report.ok() && report->clean()) << (report.ok() ? "" : report.status().message());
  auto q = Query::WholeTable(**db, u"stock");
  EXPECT_TRUE(q.ok()) << q.status().message();
  while (q.ok() && (*q)->Next()) names.push_back((*q)->row()[1].text());
  return names;
}

// Sync tools and editors replace a file under a program that has it open:
// they delete it, or rename another file over it. The next save of that
// program is refused (it would go into a file nobody will see again), and
// the file now at the path keeps exactly what it holds, even once the
// program has closed its own.
TEST_F(DatabaseWriteTest, RefusesToSaveOnceThePathNamesAnotherFile) {
  const std::string expected_message =
      "le fichier « " + path_ + " » a été supprimé ou remplacé depuis son ouverture : la modification n'a pas été "
      "enregistrée";
  auto insert = [](Database& db, const char16_t* name) {
    return db.Write(u"stock", [&](TableDef& t) { return TableWriter(db, t).Insert(Row(name)).status(); });
  };
  ASSERT_TRUE(insert(*db_, u"vis").ok());

  // Renamed over: a copy that another program changed takes the file's place.
  const std::string copy = path_ + ".nouveau";
  std::filesystem::copy_file(path_, copy);
  {
    auto other = OpenForWriting(copy);
    ASSERT_TRUE(other);
    ASSERT_TRUE(insert(*other, u"écrou").ok());
  }
  std::filesystem::rename(copy, path_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Status refused = insert(*db_, u"boulon");
    EXPECT_EQ(refused.code(), Code::kIoError);
    EXPECT_EQ(refused.message(), expected_message);
  }
  db_.reset();
  EXPECT_EQ(Articles(path_), (std::vector<std::u16string>{u"vis", u"écrou"}));

  // Deleted: nothing is written anywhere, nothing comes back at the path.
  db_ = OpenForWriting(path_);
  ASSERT_TRUE(db_);
  ASSERT_TRUE(insert(*db_, u"clou").ok());
  std::filesystem::remove(path_);
  Status refused = insert(*db_, u"boulon");
  EXPECT_EQ(refused.message(), expected_message);
  db_.reset();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace zorpa::jet
