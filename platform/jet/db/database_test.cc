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
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::OpenForWriting;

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
  std::unique_ptr<Database> ours = OpenForWriting("/base.mdb", &env), theirs = OpenForWriting("/base.mdb", &env);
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

Status Sql(Database& db, const char16_t* text) {
  return db.Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(text));
    return RunDefinition(db, parsed.statement).status();
  });
}

// The definition a write is given is kept from one write to the next, and is
// still the file's after every kind of change: row counts moved by another
// program, the table dropped and made again with other columns and indexes,
// by them or by us, and a change of ours rolled back.
TEST_F(DatabaseWriteTest, TheDefinitionKeptIsAlwaysTheFiles) {
  auto other = OpenForWriting(path_);
  ASSERT_TRUE(other);
  auto insert = [](Database& db, const char16_t* name) {
    return db.Write(u"stock", [&](TableDef& t) {
      std::vector<Value> row(t.columns.size(), Value::Null());
      row[1] = Value::Text(name);
      return TableWriter(db, t).Insert(row).status();
    });
  };
  auto shape = [&](Database& db) {
    auto t = db.OpenTable(u"stock");
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) return std::string("?");
    return std::to_string(t->columns.size()) + " colonnes, " + std::to_string(t->real_indexes.size()) + " index, " +
           std::to_string(t->row_count) + " lignes, n° " + std::to_string(t->last_autonumber);
  };
  ASSERT_TRUE(insert(*db_, u"vis").ok());
  EXPECT_EQ(shape(*db_), "2 colonnes, 0 index, 1 lignes, n° 1");
  ASSERT_TRUE(insert(*other, u"écrou").ok());
  ASSERT_TRUE(insert(*other, u"clou").ok());
  EXPECT_EQ(shape(*db_), "2 colonnes, 0 index, 3 lignes, n° 3");
  ASSERT_TRUE(Sql(*other, u"DROP TABLE stock").ok());
  ASSERT_TRUE(Sql(*other, u"CREATE TABLE stock (N° COUNTER PRIMARY KEY, Article TEXT(40), Prix CURRENCY)").ok());
  EXPECT_EQ(shape(*db_), "3 colonnes, 1 index, 0 lignes, n° 0");
  ASSERT_TRUE(insert(*db_, u"boulon").ok());
  EXPECT_EQ(shape(*other), "3 colonnes, 1 index, 1 lignes, n° 1");
  Status undone = db_->Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement drop, ParseStatement(u"DROP TABLE stock"));
    ZORPA_RETURN_IF_ERROR(RunDefinition(*db_, drop.statement).status());
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement make, ParseStatement(u"CREATE TABLE stock (N° COUNTER, Article TEXT(40))"));
    ZORPA_RETURN_IF_ERROR(RunDefinition(*db_, make.statement).status());
    EXPECT_EQ(shape(*db_), "2 colonnes, 0 index, 0 lignes, n° 0") << "inside the write, the write's own table";
    return Status::Constraint("refusé");
  });
  EXPECT_EQ(undone.code(), Code::kConstraint);
  EXPECT_EQ(shape(*db_), "3 colonnes, 1 index, 1 lignes, n° 1");
  ASSERT_TRUE(Sql(*db_, u"DROP TABLE stock").ok());
  ASSERT_TRUE(Sql(*db_, u"CREATE TABLE stock (N° COUNTER, Article TEXT(40), Prix CURRENCY, Poids DOUBLE)").ok());
  EXPECT_EQ(shape(*db_), "4 colonnes, 0 index, 0 lignes, n° 0");
  EXPECT_EQ(shape(*other), "4 colonnes, 0 index, 0 lignes, n° 0");
}

// A definition read before takes the counters a row change writes, and
// nothing else: any other byte of its pages changed and it must be read again.
TEST_F(DatabaseWriteTest, OnlyTheCountersOfADefinitionAreTakenOverItsOldBytes) {
  ASSERT_TRUE(Sql(*db_, u"CREATE TABLE pièces (N° COUNTER PRIMARY KEY, Nom TEXT(20) UNIQUE)").ok());
  auto before = db_->OpenTable(u"pièces");
  ASSERT_TRUE(before.ok()) << before.status().message();
  ASSERT_EQ(before->real_indexes.size(), 2u);
  const Format& f = db_->format();
  const size_t second_index_count = f.tdef_header_size + f.real_idx_count_block_size + 4;
  const size_t column_flags = f.tdef_header_size + 2 * f.real_idx_count_block_size + 1;  // inside the first column
  struct Case {
    const char* what;
    size_t at;
    bool taken;
  } cases[] = {{"row count", f.tdef_row_count_offset, true},
               {"last AutoNumber", f.tdef_autonumber_offset, true},
               {"entries of the second index", second_index_count, true},
               {"a column's descriptor", column_flags, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableDef def = *before;
    Status s = db_->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(Page * page, db_->pager().Modify(def.tdef_page));
      PutU32(page->data() + c.at, U32(Bytes(*page), c.at) + 7);
      Result<bool> taken = RefreshTableCounters(db_->pager(), &def);
      ZORPA_RETURN_IF_ERROR(taken.status());
      EXPECT_EQ(*taken, c.taken);
      return Status::Constraint("annulé");
    });
    EXPECT_EQ(s.code(), Code::kConstraint) << s.message();
    EXPECT_EQ(def.row_count, before->row_count + (c.at == f.tdef_row_count_offset ? 7 : 0));
    EXPECT_EQ(def.last_autonumber, before->last_autonumber + (c.at == f.tdef_autonumber_offset ? 7 : 0));
    EXPECT_EQ(def.real_indexes[1].count_b, before->real_indexes[1].count_b + (c.at == second_index_count ? 7 : 0));
    EXPECT_EQ(def.buffer == before->buffer, !c.taken) << "the bytes it holds are those it was given from";
  }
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
