// What the checker calls a problem and what only a note.
#include "platform/jet/check/checker.h"

#include <gtest/gtest.h>

#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

bool Mentions(const std::vector<std::string>& lines, const std::string& what) {
  for (const std::string& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

// Access leaves stale row counts in its own tables, those of the engine ('S'
// definitions) and those it makes as ordinary tables under an MSys name, and
// in a user table after a session cut short: each is a note, never damage.
TEST(Checker, AStaleRowCountIsANote) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    testing::MemoryEnv env;
    auto db = testing::NewDatabase("/b.mdb", version, &env);
    ASSERT_TRUE(db);
    Pager& pager = db->pager();
    ASSERT_TRUE(pager.BeginWrite().ok());
    for (const char16_t* name : {u"MSysAccessObjects", u"produits"}) {
      auto t = CreateTable(*db, NewTable{name, {{u"Nom", ColumnType::kText, 20}}, {}});
      ASSERT_TRUE(t.ok()) << t.status().message();
      TableWriter writer(*db, *t);
      ASSERT_TRUE(writer.Insert({Value::Text(u"un")}).ok());
    }
    for (const char16_t* name : {u"MSysAccessObjects", u"produits", u"MSysACEs"}) {
      auto t = db->OpenTable(name);
      ASSERT_TRUE(t.ok());
      PutU32(pager.Modify(t->tdef_page).value()->data() + pager.format().tdef_row_count_offset, t->row_count + 23);
    }
    ASSERT_TRUE(pager.Commit().ok());

    auto report = CheckDatabase(*db);
    ASSERT_TRUE(report.ok()) << report.status().message();
    EXPECT_TRUE(Mentions(report->notes, "table système « MSysAccessObjects » : 1 lignes trouvées, la définition en annonce 24"));
    EXPECT_TRUE(Mentions(report->notes, "table système « MSysACEs »"));
    EXPECT_TRUE(Mentions(report->notes, "table « produits » : 1 lignes trouvées, la définition en annonce 24 (compte périmé"));
    EXPECT_TRUE(report->problems.empty()) << report->problems[0];
  }
}

// The file Access leaves after a session cut short: two rows, a definition
// that says three (or one). Every later insert and delete moves the stored
// count by its own rows, so the count is never more wrong than it was, and
// the other readers read every row throughout.
TEST(Checker, WritesIntoATableWithAStaleCountKeepItNoWorse) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (int stale_by : {+1, -1}) {
      SCOPED_TRACE(std::to_string(int(version)) + " " + std::to_string(stale_by));
      const std::string folder = testing::MakeTempDir();
      auto db = testing::NewDatabase(folder + "/stale.mdb", version);
      ASSERT_TRUE(db);
      Pager& pager = db->pager();
      std::vector<RowLocation> rows;
      testing::InOneCommit(*db, [&] {
        auto t = CreateTable(*db, NewTable{u"produits", {{u"Nom", ColumnType::kText, 20}}, {{u"Nom", {u"Nom"}, IndexKind::kPlain}}});
        ASSERT_TRUE(t.ok()) << t.status().message();
        TableWriter writer(*db, *t);
        for (const char16_t* name : {u"un", u"deux"}) rows.push_back(writer.Insert({Value::Text(name)}).value());
        PutU32(pager.Modify(t->tdef_page).value()->data() + pager.format().tdef_row_count_offset, uint32_t(2 + stale_by));
      });
      auto stored_and_noted = [&](uint32_t rows_now) {
        auto t = db->OpenTable(u"produits");
        EXPECT_TRUE(t.ok());
        EXPECT_EQ(int64_t(t->row_count), int64_t(rows_now) + stale_by);
        auto report = CheckDatabase(*db);
        ASSERT_TRUE(report.ok()) << report.status().message();
        EXPECT_TRUE(report->problems.empty()) << report->problems[0];
        EXPECT_TRUE(Mentions(report->notes, "« produits » : " + std::to_string(rows_now) + " lignes trouvées"));
        testing::OracleVerdict oracles = testing::CompareWithOracles(folder, "produits");
        if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
      };
      stored_and_noted(2);
      Status inserted = db->Write(u"produits", [&](TableDef& t) { return TableWriter(*db, t).Insert({Value::Text(u"trois")}).status(); });
      ASSERT_TRUE(inserted.ok()) << inserted.message();
      stored_and_noted(3);
      Status deleted = db->Write(u"produits", [&](TableDef& t) {
        TableWriter writer(*db, t);
        for (RowLocation r : rows) ZORPA_RETURN_IF_ERROR(writer.Delete(r));
        return Status::Ok();
      });
      ASSERT_TRUE(deleted.ok()) << deleted.message();
      stored_and_noted(1);
    }
  }
}

// A page the global map calls used that nothing owns (taken and never given
// to a table, an index or a long value) is counted, as space a compaction
// would win back; a page given back is not.
TEST(Checker, CountsPagesInUseThatNothingOwns) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    testing::MemoryEnv env;
    auto db = testing::NewDatabase("/b.mdb", version, &env);
    ASSERT_TRUE(db);
    auto unowned = [&] {
      auto report = CheckDatabase(*db);
      EXPECT_TRUE(report.ok() && report->problems.empty());
      for (const std::string& n : report->notes)
        if (n.find("sans propriétaire") != std::string::npos) return n;
      return std::string();
    };
    EXPECT_EQ(unowned(), "");
    Status s = db->Write([&]() -> Status {
      for (int i = 0; i < 3; ++i) ZORPA_RETURN_IF_ERROR(AllocatePage(db->pager()).status());
      ZORPA_ASSIGN_OR_RETURN(uint32_t given_back, AllocatePage(db->pager()));
      return FreePage(db->pager(), given_back);
    });
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(unowned(), "3 page(s) marquée(s) occupée(s) sans propriétaire (espace récupérable par un compactage)");
  }
}

// Index entries are compared with the rows without holding either in
// memory; a row whose key no longer matches its entry is still named twice:
// its entry missing, and the stale one extra.
TEST(Checker, NamesTheRowWhoseIndexEntryIsStale) {
  testing::MemoryEnv env;
  auto db = testing::NewDatabase("/b.mdb", JetVersion::kJet4, &env);
  ASSERT_TRUE(db);
  Pager& pager = db->pager();
  ASSERT_TRUE(pager.BeginWrite().ok());
  auto t = CreateTable(*db, NewTable{u"produits",
                                      {{u"Code", ColumnType::kLong}, {u"Nom", ColumnType::kText, 20}},
                                      {{u"Code", {u"Code"}, IndexKind::kPlain}, {u"Nom", {u"Nom"}, IndexKind::kPlain}}});
  ASSERT_TRUE(t.ok()) << t.status().message();
  TableWriter writer(*db, *t);
  std::vector<RowLocation> rows;
  for (int i = 0; i < 3000; ++i) {
    auto at = writer.Insert({Value::Integer(i), Value::Text(u"nom " + std::u16string(1, u'a' + i % 26))});
    ASSERT_TRUE(at.ok()) << at.status().message();
    rows.push_back(*at);
  }
  ASSERT_TRUE(pager.Commit().ok());
  auto clean = CheckDatabase(*db);
  ASSERT_TRUE(clean.ok());
  EXPECT_TRUE(clean->problems.empty()) << clean->problems[0];
  EXPECT_GE(clean->index_entries_checked, 6000u);  // the system tables' too

  // Row 1234's Code (the first fixed column, after the column count) changed behind the index's back.
  const RowLocation changed = rows[1234];
  PageRef holder;
  auto stored = ResolveRow(pager, *t, changed, &holder);
  ASSERT_TRUE(stored.ok());
  const size_t at = size_t(stored->data() - holder->data()) + 2;
  ASSERT_TRUE(pager.BeginWrite().ok());
  PutU32(pager.Modify(changed.page).value()->data() + at, 999999);
  ASSERT_TRUE(pager.Commit().ok());

  auto report = CheckDatabase(*db);
  ASSERT_TRUE(report.ok());
  const std::string row = "ligne " + std::to_string(changed.slot) + " de la page " + std::to_string(changed.page);
  EXPECT_EQ(report->problems,
            (std::vector<std::string>{"index « Code » de la table « produits » : il manque l'entrée de la " + row +
                                          " (ou sa clé diffère)",
                                      "index « Code » de la table « produits » : entrée en trop, ou de clé fausse, pour la " + row}));
}

}  // namespace
}  // namespace zorpa::jet
