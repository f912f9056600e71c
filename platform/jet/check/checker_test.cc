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

namespace zorpa::jet {
namespace {

bool Mentions(const std::vector<std::string>& lines, const std::string& what) {
  for (const std::string& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

// Access leaves stale row counts in its own tables, those of the engine ('S'
// definitions) and those it makes as ordinary tables under an MSys name; a
// user table's count must be right.
TEST(Checker, AStaleRowCountIsANoteOnlyInASystemTable) {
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
    EXPECT_TRUE(Mentions(report->notes, "« MSysAccessObjects » : 1 lignes trouvées, la définition en annonce 24"));
    EXPECT_TRUE(Mentions(report->notes, "« MSysACEs »"));
    EXPECT_FALSE(Mentions(report->problems, "MSys"));
    ASSERT_EQ(report->problems.size(), 1u);
    EXPECT_EQ(report->problems[0], "table « produits » : 1 lignes trouvées, la définition en annonce 24");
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
