// UPDATE and DELETE on tables whose relationships cascade, above all a table
// related to itself (a chain of posts, each reporting to the one before):
// cascades as deep as the data goes, a statement's rows that its own cascade
// already changed or removed, and the cost of finding related rows through
// the foreign key's index. After every statement the file checks clean and
// both independent readers read what we read.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/jet/db/relationships.h"
#include "platform/jet/db/row_batches.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

constexpr uint32_t kCascadeBoth = kRelationCascadeDeletes | kRelationCascadeUpdates;

class CascadingFile {
 public:
  explicit CascadingFile(JetVersion version) {
    folder_ = testing::MakeTempDir();
    db_ = testing::NewDatabase(folder_ + "/cascades.mdb", version);
  }
  Database& db() { return *db_; }

  // Postes (N°, Chef, Intitulé): Chef → N° in the same table, indexed;
  // `rows` posts, post 1 reporting to nobody and post i to post i - 1.
  void MakeChain(int rows, uint32_t flags) {
    Made([&] { return CreateTable(*db_, NewTable{u"Postes",
                                    {{u"N°", ColumnType::kLong}, {u"Chef", ColumnType::kLong},
                                     {u"Intitulé", ColumnType::kText, 30}},
                                    {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Chef", {u"Chef"}}}})
             .status(); });
    Made([&] { return AddRelationship(*db_, {u"PostesChefs", u"Postes", {u"Chef"}, u"Postes", {u"N°"}, flags}); });
    Fill(u"Postes", rows, [](int i) {
      return std::vector<Value>{Value::Integer(i), i == 1 ? Value::Null() : Value::Integer(i - 1),
                                Value::Text(u"poste")};
    });
  }

  // Badges (N°, Poste): Poste → Postes.N°, enforced without cascades; one
  // badge, for `post`.
  void MakeBadge(int post) {
    Made([&] { return CreateTable(*db_, NewTable{u"Badges", {{u"N°", ColumnType::kLong, 0, true},
                                                             {u"Poste", ColumnType::kLong}},
                                                 {{u"Poste", {u"Poste"}}}})
                                  .status(); });
    Made([&] { return AddRelationship(*db_, {u"PostesBadges", u"Badges", {u"Poste"}, u"Postes", {u"N°"}, 0}); });
    Fill(u"Badges", 1, [&](int) { return std::vector<Value>{Value::Null(), Value::Integer(post)}; });
  }

  // Rubriques (N°, Groupe, Parent): (Groupe, Parent) → (Groupe, N°), the
  // primary key, so that a new Groupe cascades from each row to the next.
  void MakeCompositeChain(int rows) {
    Made([&] { return CreateTable(*db_, NewTable{u"Rubriques",
                                    {{u"N°", ColumnType::kLong}, {u"Groupe", ColumnType::kLong},
                                     {u"Parent", ColumnType::kLong}},
                                    {{u"PrimaryKey", {u"Groupe", u"N°"}, IndexKind::kPrimaryKey},
                                     {u"Parent", {u"Groupe", u"Parent"}}}})
             .status(); });
    Made([&] { return AddRelationship(*db_, {u"RubriquesParents", u"Rubriques", {u"Groupe", u"Parent"}, u"Rubriques",
                                {u"Groupe", u"N°"}, kCascadeBoth}); });
    Fill(u"Rubriques", rows, [](int i) {
      return std::vector<Value>{Value::Integer(i), Value::Integer(1), i == 1 ? Value::Null() : Value::Integer(i - 1)};
    });
  }

  // Parents (N°) and `per_parent` Enfants (N°, Parent) each, Enfants.Parent
  // indexed (as Access indexes a foreign key) and related with `flags`.
  void MakeFamilies(int parents, int per_parent, uint32_t flags) {
    Made([&] { return CreateTable(*db_, NewTable{u"Parents", {{u"N°", ColumnType::kLong}},
                                    {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}})
             .status(); });
    Made([&] { return CreateTable(*db_, NewTable{u"Enfants", {{u"N°", ColumnType::kLong, 0, true}, {u"Parent", ColumnType::kLong}},
                                    {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Parent", {u"Parent"}}}})
             .status(); });
    Made([&] { return AddRelationship(*db_, {u"ParentsEnfants", u"Enfants", {u"Parent"}, u"Parents", {u"N°"}, flags}); });
    Fill(u"Parents", parents, [](int i) { return std::vector<Value>{Value::Integer(i)}; });
    Fill(u"Enfants", parents * per_parent, [&](int i) {
      return std::vector<Value>{Value::Null(), Value::Integer((i - 1) % parents + 1)};
    });
  }

  // Notes (N°, Parent, Enfant) of the families above: Notes.Parent →
  // Parents.N° cascades deletes, Notes.Enfant → Enfants.N° is enforced only.
  void MakeNotes(const std::vector<std::pair<int, int>>& parent_and_child) {
    Made([&] { return CreateTable(*db_, NewTable{u"Notes",
                                                 {{u"N°", ColumnType::kLong, 0, true}, {u"Parent", ColumnType::kLong},
                                                  {u"Enfant", ColumnType::kLong}},
                                                 {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
                                                  {u"Parent", {u"Parent"}}, {u"Enfant", {u"Enfant"}}}})
                                  .status(); });
    Made([&] { return AddRelationship(*db_, {u"ParentsNotes", u"Notes", {u"Parent"}, u"Parents", {u"N°"},
                                             kRelationCascadeDeletes}); });
    Made([&] { return AddRelationship(*db_, {u"EnfantsNotes", u"Notes", {u"Enfant"}, u"Enfants", {u"N°"}, 0}); });
    Fill(u"Notes", int(parent_and_child.size()), [&](int i) {
      const auto& [parent, child] = parent_and_child[size_t(i - 1)];
      return std::vector<Value>{Value::Null(), Value::Integer(parent), Value::Integer(child)};
    });
  }

  // The statement run in a write of its own, committed when it succeeds.
  Result<ChangeCount> Run(const std::u16string& sql) {
    auto parsed = ParseStatement(sql);
    if (!parsed.ok()) return parsed.status();
    ChangeCount count;
    Status s = db_->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(count, RunChange(*db_, parsed->statement, ChangeContext{}));
      return Status::Ok();
    });
    if (!s.ok()) return s;
    return count;
  }

  // The least time `sql` takes, of a few runs each rolled back.
  double FastestRun(const std::u16string& sql, const std::u16string& parameter) {
    auto parsed = ParseStatement(sql);
    EXPECT_TRUE(parsed.ok()) << parsed.status().message();
    if (!parsed.ok()) return 0;
    const std::vector<std::u16string> parameters{parameter};
    ChangeContext context;
    context.parameters = &parameters;
    double fastest = 1e9;
    for (int run = 0; run < 5; ++run) {
      Status s = db_->Write([&]() -> Status {
        auto start = std::chrono::steady_clock::now();
        ZORPA_RETURN_IF_ERROR(RunChange(*db_, parsed->statement, context).status());
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return Status::Cancelled("rolled back");
      });
      EXPECT_EQ(s.code(), Code::kCancelled) << s.message();
    }
    return fastest;
  }

  // A table's rows by their first column.
  std::map<int64_t, std::vector<Value>> Rows(std::u16string_view table) {
    std::map<int64_t, std::vector<Value>> rows;
    auto t = db_->OpenTable(table);
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) return rows;
    TableScan scan(db_->pager(), *t);
    std::vector<Value> values;
    while (scan.Next()) {
      EXPECT_TRUE(DecodeRowValues(db_->pager(), *t, scan.row(), &values).ok());
      rows[values[0].integer()] = values;
    }
    EXPECT_TRUE(scan.status().ok()) << scan.status().message();
    return rows;
  }

  // Checked clean, and read alike by both independent readers.
  void ExpectSound() {
    testing::ExpectCheckClean(*db_);
    testing::OracleVerdict oracles = testing::CompareWithOracles(folder_);
    if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
  }

 private:
  // The table (and its relationship) made in a commit of its own.
  template <typename Change>
  void Made(Change change) {
    Status s = db_->Write([&] { return change(); });
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // Rows written straight to the table (they are right by construction),
  // in one commit.
  template <typename RowOf>
  void Fill(std::u16string_view table, int rows, RowOf row_of) {
    auto t = db_->OpenTable(table);
    ASSERT_TRUE(t.ok()) << t.status().message();
    testing::InOneCommit(*db_, [&] {
      TableWriter writer(*db_, *t);
      writer.BeginBatch();
      for (int i = 1; i <= rows; ++i) ASSERT_TRUE(writer.Insert(row_of(i)).ok());
      ASSERT_TRUE(writer.FinishBatch().ok());
    });
  }

  std::string folder_;
  std::unique_ptr<Database> db_;
};

// A chain of 200 posts, deleted and renumbered by one statement each: the
// cascade follows the rows, however many, in both versions.
TEST(CascadingStatements, ChainsOfTwoHundredRowsCascadeToTheirEnd) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    {
      CascadingFile file(version);
      file.MakeChain(200, kCascadeBoth);
      auto renumbered = file.Run(u"UPDATE Postes SET N° = N° + 1000");
      ASSERT_TRUE(renumbered.ok()) << renumbered.status().message();
      EXPECT_EQ(renumbered->rows, 200);
      auto rows = file.Rows(u"Postes");
      ASSERT_EQ(rows.size(), 200u);
      EXPECT_EQ(rows.begin()->first, 1001);
      for (const auto& [id, values] : rows)
        EXPECT_EQ(values[1], id == 1001 ? Value::Null() : Value::Integer(id - 1)) << "N° " << id;
      file.ExpectSound();

      // The last post held by a badge: the whole delete is refused, in one line.
      file.MakeBadge(1200);
      auto held = file.Run(u"DELETE FROM Postes WHERE N° = 1001");
      EXPECT_EQ(held.status().jet_error(), 3200);
      EXPECT_NE(held.status().message().find("« Badges »"), std::string::npos) << held.status().message();
      EXPECT_LT(held.status().message().size(), 300u) << held.status().message();
      EXPECT_EQ(file.Rows(u"Postes").size(), 200u);

      ASSERT_TRUE(file.Run(u"DELETE FROM Badges").ok());
      auto deleted = file.Run(u"DELETE FROM Postes WHERE N° = 1001");
      ASSERT_TRUE(deleted.ok()) << deleted.status().message();
      EXPECT_EQ(deleted->rows, 1);
      EXPECT_TRUE(file.Rows(u"Postes").empty());
      file.ExpectSound();
    }
    {
      // Each row's new Groupe changes its key, which its child's foreign key follows.
      CascadingFile file(version);
      file.MakeCompositeChain(200);
      auto moved = file.Run(u"UPDATE Rubriques SET Groupe = 2 WHERE N° = 1");
      ASSERT_TRUE(moved.ok()) << moved.status().message();
      EXPECT_EQ(moved->rows, 1);
      auto rows = file.Rows(u"Rubriques");
      ASSERT_EQ(rows.size(), 200u);
      for (const auto& [id, values] : rows) EXPECT_EQ(values[1], Value::Integer(2)) << "N° " << id;
      file.ExpectSound();
    }
  }
}

// A table related to itself, the statement's rows reached first by the
// cascade of an earlier one. The count is of the rows the statement matched,
// as Access announces it before deleting: a matched row its cascade already
// took counts once, a row the cascade alone took does not count.
TEST(CascadingStatements, RowsTheStatementsOwnCascadeReachedFirst) {
  struct Case {
    const char16_t* statement;
    int64_t count;
    std::vector<int64_t> ids_left;     // N° of the posts left, in order
    std::vector<int64_t> chiefs_left;  // their Chef, 0 for none
  };
  auto range = [](int64_t from, int64_t to, int64_t plus = 0) {
    std::vector<int64_t> out;
    for (int64_t i = from; i <= to; ++i) out.push_back(i == 0 ? 0 : i + plus);
    return out;
  };
  const Case cases[] = {
      {u"DELETE FROM Postes WHERE N° >= 30", 11, range(1, 29), range(0, 28)},
      {u"DELETE FROM Postes WHERE N° = 30", 1, range(1, 29), range(0, 28)},
      {u"DELETE FROM Postes WHERE N° >= 39 OR N° = 20", 3, range(1, 19), range(0, 18)},
      {u"UPDATE Postes SET N° = N° + 1000", 40, range(1, 40, 1000), range(0, 39, 1000)},
      {u"UPDATE Postes SET N° = N° + 1000 WHERE N° > 35", 5, [&] {
         auto ids = range(1, 35);
         for (int64_t i : range(36, 40, 1000)) ids.push_back(i);
         return ids;
       }(), [&] {
         auto chiefs = range(0, 34);
         chiefs.push_back(35);
         for (int64_t i : range(36, 39, 1000)) chiefs.push_back(i);
         return chiefs;
       }()},
  };
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version == JetVersion::kJet3 ? "Jet 3: " : "Jet 4: ") + Utf16ToUtf8(c.statement));
      CascadingFile file(version);
      file.MakeChain(40, kCascadeBoth);
      auto run = file.Run(c.statement);
      EXPECT_TRUE(run.ok()) << run.status().message();
      if (!run.ok()) continue;
      EXPECT_EQ(run->rows, c.count);
      std::vector<int64_t> ids, chiefs;
      for (const auto& [id, values] : file.Rows(u"Postes")) {
        ids.push_back(id);
        chiefs.push_back(values[1].is_null() ? 0 : values[1].integer());
      }
      EXPECT_EQ(ids, c.ids_left);
      EXPECT_EQ(chiefs, c.chiefs_left);
      file.ExpectSound();
    }
  }
}

// A row whose relationship does not cascade holds its parent back unless the
// same delete takes it too, through whichever relationship, in whatever order.
TEST(CascadingStatements, ADeleteMayTakeTheChildrenThatHoldARowBack) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    CascadingFile file(version);
    // Children 1 and 3 are parent 1's, 2 and 4 parent 2's; the last note of
    // parent 1 is about child 4.
    file.MakeFamilies(2, 2, kRelationCascadeDeletes);
    file.MakeNotes({{1, 1}, {2, 2}, {1, 4}});
    auto refused = file.Run(u"DELETE FROM Parents WHERE N° = 2");
    EXPECT_EQ(refused.status().jet_error(), 3200) << refused.status().message();
    EXPECT_NE(refused.status().message().find("« Notes »"), std::string::npos) << refused.status().message();
    auto first = file.Run(u"DELETE FROM Parents WHERE N° = 1");
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_EQ(file.Rows(u"Enfants").size(), 2u);
    EXPECT_EQ(file.Rows(u"Notes").size(), 1u);
    auto second = file.Run(u"DELETE FROM Parents WHERE N° = 2");
    ASSERT_TRUE(second.ok()) << second.status().message();
    EXPECT_TRUE(file.Rows(u"Enfants").empty());
    EXPECT_TRUE(file.Rows(u"Notes").empty());
    file.ExpectSound();
  }
}

// A run of INSERTs in one transaction holds its index entries back until its
// last: a post's chief added earlier in the run is found all the same.
TEST(CascadingStatements, ARunOfInsertsFindsTheParentsItAdded) {
  CascadingFile file(JetVersion::kJet4);
  file.MakeChain(3, kCascadeBoth);
  ChangeSession session;
  Status s = file.db().Write([&]() -> Status {
    for (int id = 4; id <= 6; ++id) {
      auto parsed = ParseStatement(u"INSERT INTO Postes (N°, Chef) VALUES (" + Utf8ToUtf16(std::to_string(id)) + u", " +
                                   Utf8ToUtf16(std::to_string(id - 1)) + u")");
      ZORPA_RETURN_IF_ERROR(parsed.status());
      ChangeContext context;
      context.session = &session;
      context.same_insert_follows = id < 6;
      ZORPA_RETURN_IF_ERROR(RunChange(file.db(), parsed->statement, context).status());
    }
    return Status::Ok();
  });
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(file.Rows(u"Postes").size(), 6u);
  file.ExpectSound();
}

// An import into a table related to itself: each post finds its chief among
// the rows before it, those its own commit holds back from the indexes
// included, through the primary key; a chief that is not there is refused.
// Ten times the posts take about ten times as long, not a hundred.
TEST(CascadingStatements, AnImportFindsEachChiefAmongTheRowsBeforeIt) {
  auto import_seconds = [](int posts) {
    CascadingFile file(JetVersion::kJet4);
    file.MakeChain(0, kCascadeBoth);
    RowSource source;
    source.count = size_t(posts) + 1;
    source.values = [&](size_t i) -> Result<std::vector<Value>> {
      const int64_t id = int64_t(i) + 1, chief = i == size_t(posts) ? id + 5 : int64_t(i);
      return std::vector<Value>{Value::Integer(id), chief == 0 ? Value::Null() : Value::Integer(chief), Value::Null()};
    };
    std::vector<size_t> refused;
    auto start = std::chrono::steady_clock::now();
    BatchedInsertOutcome outcome = InsertInBatches(file.db(), u"Postes", std::vector<bool>(3, true), source,
                                                   [&](size_t row, const Status&) { refused.push_back(row); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(outcome.failure.ok()) << outcome.failure.message();
    EXPECT_EQ(outcome.added, size_t(posts));
    EXPECT_EQ(refused, std::vector<size_t>{size_t(posts)});
    auto rows = file.Rows(u"Postes");
    EXPECT_EQ(rows.size(), size_t(posts));
    if (!rows.empty()) EXPECT_EQ(rows.rbegin()->second[1], Value::Integer(posts - 1));
    return seconds;
  };
  const double small = std::min(import_seconds(1000), import_seconds(1000));
  const double large = std::min(import_seconds(10000), import_seconds(10000));
  EXPECT_LT(large, 30 * small) << small << " s for 1 000 posts, " << large << " s for 10 000";
}

// The last 20 parents and their 500 children deleted, renumbered and copied,
// in a small family and in one fifty times larger: finding related rows
// costs a seek on an index, whatever the rows left alone. Read through, the
// large family takes ten to twenty times longer.
TEST(CascadingStatements, RelatedRowsCostTheSameHoweverManyOthersThereAre) {
  const std::u16string statements[] = {
      u"DELETE FROM Parents WHERE N° > ?",
      u"UPDATE Parents SET N° = N° + 100000 WHERE N° > ?",
      u"INSERT INTO Enfants (Parent) SELECT Parent FROM Enfants WHERE Parent > ?",
  };
  CascadingFile small(JetVersion::kJet4), large(JetVersion::kJet4);
  small.MakeFamilies(40, 25, kCascadeBoth);
  large.MakeFamilies(2000, 25, kCascadeBoth);
  for (const std::u16string& sql : statements) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    const double in_small = small.FastestRun(sql, u"20"), in_large = large.FastestRun(sql, u"1980");
    EXPECT_LT(in_large, 4 * in_small) << in_small << " s among 1 000 children, " << in_large << " s among 50 000";
  }
}

}  // namespace
}  // namespace zorpa::jet
