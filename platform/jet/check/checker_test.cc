// What the checker calls a problem and what only a note.
#include "platform/jet/check/checker.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/property_writer.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/rows/row_values.h"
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

// The rows of `table` whose text column `column` holds `text`.
std::vector<RowLocation> RowsHolding(Database& db, const TableDef& table, std::u16string_view column,
                                     std::u16string_view text) {
  std::vector<RowLocation> rows;
  const int position = table.ColumnPosition(column);
  EXPECT_GE(position, 0);
  TableScan scan(db.pager(), table);
  std::vector<Value> values;
  while (scan.Next()) {
    EXPECT_TRUE(DecodeRowValues(db.pager(), table, scan.row(), &values).ok());
    const Value& v = values[size_t(position)];
    if (v.kind() == Value::Kind::kText && v.text() == text) rows.push_back(scan.location());
  }
  return rows;
}

TableDef CatalogTable(Database& db) {
  TableDef objects = ReadTableDef(db.pager(), kCatalogTdefPage).value();
  objects.name = u"MSysObjects";
  return objects;
}

// Rows taken out of the catalog, or changed, behind the engine's back (as an
// SQL DELETE on MSysObjects once could): the relationships, the foreign keys
// and the properties that still speak of what is gone are each a problem.
TEST(Checker, SeesACatalogThatTheRestOfTheFileContradicts) {
  struct Damage {
    const char* what;
    std::function<void(Database&)> done;
    const char* problem;  // part of one problem
  };
  auto drop_catalog_rows = [](std::u16string_view name) {
    return [name](Database& db) {
      TableDef objects = CatalogTable(db);
      for (RowLocation r : RowsHolding(db, objects, u"Name", name)) ASSERT_TRUE(TableWriter(db, objects).Delete(r).ok());
    };
  };
  const std::vector<Damage> damages = {
      {"the parent's catalog row", drop_catalog_rows(u"clients"),
       "la relation « clientscommandes » nomme la table « clients », que le catalogue n'a pas"},
      {"a column the relationship names",
       [](Database& db) {
         TableDef relations = db.OpenTable(u"MSysRelationships").value();
         const RowLocation row = RowsHolding(db, relations, u"szColumn", u"Client").at(0);
         TableWriter writer(db, relations);
         std::vector<Value> values = writer.Read(row).value();
         values[size_t(relations.ColumnPosition(u"szColumn"))] = Value::Text(u"Inconnue");
         ASSERT_TRUE(writer.Update(row, std::move(values)).ok());
       },
       "la relation « clientscommandes » nomme la colonne « Inconnue » de la table « commandes », qui ne l'a pas"},
      {"properties of a column the table lacks",
       [](Database& db) {
         TableDef objects = CatalogTable(db);
         const RowLocation row = RowsHolding(db, objects, u"Name", u"clients").at(0);
         PropertySet set;
         set.columns.push_back({u"Ancienne", {{u"Description", uint8_t(ColumnType::kText), Value::Text(u"partie")}}});
         TableWriter writer(db, objects);
         std::vector<Value> values = writer.Read(row).value();
         values[size_t(objects.ColumnPosition(u"LvProp"))] = Value::Binary(EncodePropertyBlob(db.version(), set).value());
         ASSERT_TRUE(writer.Update(row, std::move(values)).ok());
       },
       "table « clients » : le catalogue garde des propriétés pour la colonne « Ancienne », qu'elle n'a pas"},
      {"every catalog row",
       [](Database& db) {
         TableDef objects = CatalogTable(db);
         TableScan scan(db.pager(), objects);
         std::vector<RowLocation> rows;
         while (scan.Next()) rows.push_back(scan.location());
         for (RowLocation r : rows) ASSERT_TRUE(TableWriter(db, objects).Delete(r).ok());
       },
       "le catalogue (MSysObjects) n'a plus la ligne qui le décrit"},
  };
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::to_string(int(version)) + ": " + damage.what);
      testing::MemoryEnv env;
      auto db = testing::NewDatabase("/b.mdb", version, &env);
      ASSERT_TRUE(db);
      testing::InOneCommit(*db, [&] {
        ASSERT_TRUE(CreateTable(*db, NewTable{u"clients", {{u"Code", ColumnType::kLong}, {u"Nom", ColumnType::kText, 20}},
                                              {{u"PrimaryKey", {u"Code"}, IndexKind::kPrimaryKey}}})
                        .ok());
        ASSERT_TRUE(CreateTable(*db, NewTable{u"commandes", {{u"Client", ColumnType::kLong}}, {}}).ok());
        ASSERT_TRUE(AddRelationship(*db, {u"clientscommandes", u"commandes", {u"Client"}, u"clients", {u"Code"}, 0}).ok());
        ASSERT_TRUE(SetColumnProperties(*db, u"clients", u"Nom",
                                        {{u"Description", uint8_t(ColumnType::kText), Value::Text(u"le nom")}})
                        .ok());
      });
      testing::ExpectCheckClean(*db);
      testing::InOneCommit(*db, [&] { damage.done(*db); });
      auto report = CheckDatabase(*db);
      ASSERT_TRUE(report.ok()) << report.status().message();
      EXPECT_TRUE(Mentions(report->problems, damage.problem)) << ::testing::PrintToString(report->problems);
    }
  }
}

// Access's foreign keys name the other table by its definition's page: a
// table lost from the catalog of an Access-made file is seen from both sides.
TEST(Checker, SeesATableLostFromTheCatalogOfAnAccessFile) {
  const std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  testing::MemoryEnv env;
  env.SetContents("/liee.mdb", testing::ReadWholeFile(root + "/jet4/indexes2000.mdb"));
  auto db = testing::OpenForWriting("/liee.mdb", &env);
  ASSERT_TRUE(db);
  testing::ExpectCheckClean(*db);
  testing::InOneCommit(*db, [&] {
    TableDef objects = CatalogTable(*db);
    for (RowLocation r : RowsHolding(*db, objects, u"Name", u"Table2")) ASSERT_TRUE(TableWriter(*db, objects).Delete(r).ok());
  });
  auto report = CheckDatabase(*db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(Mentions(report->problems, "l'index « Table2Table1 » de la table « Table1 » est la clé étrangère d'une "
                                         "relation avec la table de la page"))
      << ::testing::PrintToString(report->problems);
  EXPECT_TRUE(Mentions(report->problems, "la relation « Table2Table1 » nomme la table « Table2 », que le catalogue n'a pas"));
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
