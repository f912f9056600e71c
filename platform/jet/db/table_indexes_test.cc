// Indexes added to tables that already have rows, and removed, in Jet 3 and
// Jet 4 files made here and in Access-made ones: the new tree holds exactly
// what an index kept up row by row holds, WHERE seeks through it, the
// definition moves onto more pages and back, relationships keep naming the
// right indexes, and every refusal leaves the file byte for byte as it was.
#include "platform/jet/db/table_indexes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/jet/db/catalog.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/query/query.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

using testing::ExpectCheckClean;
using testing::OpenForWriting;
using testing::MemoryEnv;

constexpr int kRows = 2500;

NewTable Clients(std::vector<NewIndex> more) {
  NewTable t;
  t.name = u"clients";
  t.columns = {{u"N°", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 40}, {u"Ville", ColumnType::kText, 30},
               {u"Code", ColumnType::kLong},        {u"Note", ColumnType::kMemo},     {u"Libre", ColumnType::kText, 30}};
  t.indexes = {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}};
  for (NewIndex& i : more) t.indexes.push_back(std::move(i));
  return t;
}

// Names that spread over the whole alphabet and repeat, towns with a NULL
// every seventh row, codes all different: enough rows for trees of two levels.
std::vector<Value> ClientRow(int i) {
  static const char16_t* towns[] = {u"Lyon", u"Évreux", u"lyon", u"Brest", u"Zürich", u"Arles", u"Œuilly"};
  std::u16string name = u"Client ";
  name += char16_t(u'A' + (i * 7) % 26);
  name += char16_t(u'a' + (i * 11) % 26);
  name += Utf8ToUtf16(" n° " + std::to_string(i % 700));
  return {Value::Null(),
          Value::Text(name),
          i % 7 == 3 ? Value::Null() : Value::Text(towns[i % 7]),
          Value::Integer((int64_t(i) * 7919) % 10007),
          Value::Text(u"note"),
          Value::Text(u"x")};
}

// A new file holding the clients table with these extra indexes and the rows.
std::unique_ptr<Database> MakeClients(MemoryEnv& env, JetVersion version, std::vector<NewIndex> indexes,
                                      int rows = kRows) {
  CreateOptions options;
  options.version = version;
  options.env = &env;
  EXPECT_TRUE(CreateDatabase("c.mdb", options).ok());
  auto db = OpenForWriting("c.mdb", &env);
  if (!db) return nullptr;
  Status made = db->Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(TableDef t, CreateTable(*db, Clients(std::move(indexes))));
    TableWriter writer(*db, t);
    for (int i = 0; i < rows; ++i) ZORPA_RETURN_IF_ERROR(writer.Insert(ClientRow(i)).status());
    return Status::Ok();
  });
  EXPECT_TRUE(made.ok()) << made.message();
  return db;
}

// An index's entries as (key, the row's N°), in the index's order: the same
// whatever pages the rows live on.
std::vector<std::pair<std::vector<uint8_t>, int64_t>> EntriesByNumber(Database& db, std::u16string_view index_name) {
  std::vector<std::pair<std::vector<uint8_t>, int64_t>> out;
  auto t = db.OpenTable(u"clients");
  EXPECT_TRUE(t.ok());
  if (!t.ok()) return out;
  const RealIndexDef* real = nullptr;
  for (const LogicalIndexDef& l : t->logical_indexes)
    if (l.name == index_name) real = &t->real_indexes[l.real_index];
  EXPECT_NE(real, nullptr);
  if (!real) return out;
  auto entries = ReadAllEntries(db.pager(), *t, *real);
  EXPECT_TRUE(entries.ok()) << entries.status().message();
  if (!entries.ok()) return out;
  for (const IndexEntry& e : *entries) {
    PageRef holder;
    auto row = ResolveRow(db.pager(), *t, e.row, &holder);
    EXPECT_TRUE(row.ok());
    if (!row.ok()) continue;
    std::vector<Value> values;
    EXPECT_TRUE(DecodeRowValues(db.pager(), *t, *row, &values).ok());
    out.emplace_back(e.key, values[0].integer());
  }
  return out;
}

const RealIndexDef* RealIndexNamed(const TableDef& t, std::u16string_view name) {
  for (const LogicalIndexDef& l : t.logical_indexes)
    if (SameNameIgnoringCase(l.name, name)) return &t.real_indexes[l.real_index];
  return nullptr;
}

class TableIndexes : public ::testing::TestWithParam<JetVersion> {};

// Each kind of index, added over the rows, holds the entries (key and row)
// that the same index holds when it was there from the start and kept up
// insert by insert, counts the same distinct keys, and serves a WHERE.
TEST_P(TableIndexes, AnIndexAddedOverRowsHoldsWhatOneKeptUpRowByRowHolds) {
  auto count = [](auto match) {
    size_t n = 0;
    for (int i = 0; i < kRows; ++i) n += match(i) ? 1 : 0;
    return n;
  };
  struct Case {
    NewIndex index;
    const char16_t* where;  // a condition the index serves
    size_t rows;            // how many rows it finds
  };
  const std::vector<Case> cases = {
      {{u"ParNom", {u"Nom"}, IndexKind::kPlain}, u"Nom = 'client ow n° 2'", 1},
      {{u"VilleNom", {u"Ville", u"Nom"}, IndexKind::kPlain, {u"Nom"}}, u"Ville = 'LYON'",
       count([](int i) { return i % 7 == 0 || i % 7 == 2; })},
      {{u"CodeUnique", {u"Code"}, IndexKind::kUnique}, u"Code = 7919", 1},
      {{u"SansVide", {u"Ville"}, IndexKind::kPlain, {}, /*ignore_nulls=*/true}, u"Ville = 'Arles'",
       count([](int i) { return i % 7 == 5; })},
      {{u"CodeRequis", {u"Code"}, IndexKind::kUnique, {}, false, /*required=*/true}, u"Code = 0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.index.name));
    MemoryEnv env_added, env_kept;
    auto added = MakeClients(env_added, GetParam(), {});
    auto kept = MakeClients(env_kept, GetParam(), {c.index});
    ASSERT_TRUE(added && kept);
    Status s = added->Write([&]() { return AddIndex(*added, u"CLIENTS", c.index).status(); });
    ASSERT_TRUE(s.ok()) << s.message();

    auto want = EntriesByNumber(*kept, c.index.name);
    EXPECT_EQ(want.size(), c.index.ignore_nulls ? size_t(kRows - kRows / 7) : size_t(kRows));
    EXPECT_TRUE(EntriesByNumber(*added, c.index.name) == want);
    auto t_added = added->OpenTable(u"clients"), t_kept = kept->OpenTable(u"clients");
    ASSERT_TRUE(t_added.ok() && t_kept.ok());
    const RealIndexDef* a = RealIndexNamed(*t_added, c.index.name);
    const RealIndexDef* k = RealIndexNamed(*t_kept, c.index.name);
    ASSERT_TRUE(a && k);
    EXPECT_EQ(a->flags, k->flags);
    EXPECT_EQ(a->count_b, k->count_b) << "distinct keys";
    ExpectCheckClean(*added);

    auto select = ParseSelect(u"SELECT * FROM clients WHERE " + std::u16string(c.where));
    ASSERT_TRUE(select.ok()) << select.status().message();
    auto query = Query::Prepare(*added, *select);
    ASSERT_TRUE(query.ok()) << query.status().message();
    EXPECT_TRUE((*query)->uses_index());
    size_t found = 0;
    while ((*query)->Next()) ++found;
    EXPECT_TRUE((*query)->status().ok());
    EXPECT_EQ(found, c.rows);

    // Rows changed afterwards keep it right.
    s = added->Write(u"clients", [&](TableDef& t) -> Status {
      TableWriter writer(*added, t);
      ZORPA_RETURN_IF_ERROR(writer.Insert(ClientRow(kRows + 1)).status());
      TableScan scan(added->pager(), t);
      if (!scan.Next()) return Status::Corrupt("table vide");
      return writer.Delete(scan.location());
    });
    EXPECT_TRUE(s.ok()) << s.message();
    ExpectCheckClean(*added);
  }
}

// Indexes added up to Jet's limit of 32, the definition needing more pages
// on the way, then dropped: continuation pages are taken, then given back,
// the index pages too, and the file checks clean at every step.
TEST_P(TableIndexes, TheDefinitionGrowsOntoMorePagesAndBack) {
  MemoryEnv env;
  auto db = MakeClients(env, GetParam(), {}, 300);
  ASSERT_TRUE(db);
  auto before = db->OpenTable(u"clients");
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(before->pages.size(), 1u);
  std::vector<std::u16string> names;
  std::vector<uint32_t> continuation;
  auto name_of = [](int i) {
    return u"Un index au nom long qui remplit la définition, numéro " + Utf8ToUtf16(std::to_string(i));
  };
  for (int i = 0; i < 31; ++i) {
    const char16_t* column = i % 3 == 0 ? u"Nom" : (i % 3 == 1 ? u"Ville" : u"Code");
    Status s = db->Write([&]() { return AddIndex(*db, u"clients", {name_of(i), {column}, IndexKind::kPlain}).status(); });
    ASSERT_TRUE(s.ok()) << s.message();
    names.push_back(name_of(i));
    auto t = db->OpenTable(u"clients");
    ASSERT_TRUE(t.ok());
    continuation.assign(t->pages.begin() + 1, t->pages.end());
  }
  ASSERT_FALSE(continuation.empty()) << "the definition never grew";
  const std::vector<uint8_t> full = env.Contents("c.mdb");
  Status refused = db->Write([&]() { return AddIndex(*db, u"clients", {u"Le 33e", {u"Nom"}, IndexKind::kPlain}).status(); });
  EXPECT_EQ(refused.jet_error(), 3626) << refused.message();
  EXPECT_TRUE(env.Contents("c.mdb") == full);
  ExpectCheckClean(*db);
  auto grown = db->OpenTable(u"clients");
  ASSERT_TRUE(grown.ok());
  std::vector<uint32_t> index_pages;
  for (const RealIndexDef& r : grown->real_indexes) {
    auto map = ReadUsageMap(db->pager(), r.usage_map);
    ASSERT_TRUE(map.ok());
    if (&r != &grown->real_indexes[0]) index_pages.insert(index_pages.end(), map->pages.begin(), map->pages.end());
  }

  for (const std::u16string& name : names) {
    Status s = db->Write([&]() { return DropIndex(*db, u"clients", name); });
    ASSERT_TRUE(s.ok()) << s.message();
  }
  auto after = db->OpenTable(u"clients");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->pages.size(), 1u);
  EXPECT_EQ(after->length, before->length) << "back to the definition it had";
  ASSERT_EQ(after->logical_indexes.size(), 1u);
  EXPECT_TRUE(after->logical_indexes[0].primary_key());
  auto global = ReadGlobalMap(db->pager());
  ASSERT_TRUE(global.ok());
  for (uint32_t p : continuation) EXPECT_TRUE(global->MarksFree(p, db->pager().page_count())) << "page " << p;
  for (uint32_t p : index_pages) EXPECT_TRUE(global->MarksFree(p, db->pager().page_count())) << "page " << p;
  ExpectCheckClean(*db);
}

// What the rows or the table do not allow is refused, with Jet's error
// number, and the file stays byte for byte what it was.
TEST_P(TableIndexes, RefusalsLeaveTheFileAsItWas) {
  MemoryEnv env;
  auto db = MakeClients(env, GetParam(), {{u"ParVille", {u"Ville"}, IndexKind::kPlain}}, 200);
  ASSERT_TRUE(db);
  const bool jet4 = GetParam() == JetVersion::kJet4;
  if (jet4) {
    // A text no index key can be made for, in a column no index covers yet.
    Status s = db->Write(u"clients", [&](TableDef& t) {
      std::vector<Value> row = ClientRow(9999);
      row[5] = Value::Text(u"riz \U0001F35A");
      return TableWriter(*db, t).Insert(row).status();
    });
    ASSERT_TRUE(s.ok()) << s.message();
  }
  struct Case {
    const char* what;
    std::function<Status()> change;
    int jet_error;       // 0: none expected
    const char* message;  // part of what is said
  };
  auto add = [&](NewIndex index, std::u16string table = u"clients") {
    return [&db, index, table]() { return AddIndex(*db, table, index).status(); };
  };
  std::vector<Case> cases = {
      {"unique over duplicates", add({u"u", {u"Ville"}, IndexKind::kUnique}), 3022, "(Ville = "},
      {"nulls where the index requires a value", add({u"r", {u"Ville"}, IndexKind::kPlain, {}, false, true}), 3058,
       "(N° = 4)"},
      {"a second primary key", add({u"pk", {u"Code"}, IndexKind::kPrimaryKey}), 3283, "« PrimaryKey »"},
      {"a name in use, letter case aside", add({u"parville", {u"Nom"}, IndexKind::kPlain}), 3375, "« ParVille »"},
      {"an unknown column", add({u"x", {u"Pays"}, IndexKind::kPlain}), 0, "« Pays », qui n'existe pas"},
      {"a Memo column", add({u"x", {u"Note"}, IndexKind::kPlain}), 0, "ne peut pas porter"},
      {"a system table", add({u"x", {u"Name"}, IndexKind::kPlain}, u"MSysObjects"), 0, "table système"},
      {"an unknown table", add({u"x", {u"Nom"}, IndexKind::kPlain}, u"fournisseurs"), 3078, "fournisseurs"},
      {"an unknown index", [&]() { return DropIndex(*db, u"clients", u"ParNom"); }, 3265, "« ParNom »"},
  };
  if (jet4) cases.push_back({"a text with no key", add({u"x", {u"Libre"}, IndexKind::kPlain}), 0, "Libre"});
  const std::vector<uint8_t> before = env.Contents("c.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = db->Write(c.change);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.jet_error(), c.jet_error) << s.message();
    EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
    EXPECT_TRUE(env.Contents("c.mdb") == before) << "the file changed";
  }
  ExpectCheckClean(*db);
}

INSTANTIATE_TEST_SUITE_P(Versions, TableIndexes, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// Every relationship of the file names, at its other end, a logical index
// that names it back.
void ExpectRelationshipsNameEachOther(Database& db) {
  auto catalog = ReadCatalog(db.pager());
  ASSERT_TRUE(catalog.ok());
  std::map<uint32_t, TableDef> tables;
  for (const CatalogEntry& e : *catalog) {
    if (!e.is_user_table()) continue;
    auto t = db.OpenTable(e);
    ASSERT_TRUE(t.ok());
    tables.emplace(t->tdef_page, std::move(*t));
  }
  int relationships = 0;
  for (const auto& [page, t] : tables) {
    std::vector<uint32_t> numbers;
    for (const LogicalIndexDef& l : t.logical_indexes) numbers.push_back(l.number);
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i) << Utf16ToUtf8(t.name);
    for (const LogicalIndexDef& l : t.logical_indexes) {
      if (!l.foreign_key()) continue;
      ++relationships;
      SCOPED_TRACE(Utf16ToUtf8(t.name) + "." + Utf16ToUtf8(l.name));
      ASSERT_TRUE(tables.count(l.foreign_table));
      const TableDef& other = tables.at(l.foreign_table);
      // Logical indexes are named by number, which is not their place.
      const LogicalIndexDef* back = nullptr;
      for (const LogicalIndexDef& m : other.logical_indexes)
        if (int32_t(m.number) == l.foreign_index) back = &m;
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->foreign_table, page);
      EXPECT_EQ(back->foreign_index, int32_t(l.number));
    }
  }
  EXPECT_GT(relationships, 0);
}

// An Access file's tables with relationships: dropping an index before the
// ones a relationship holds moves them down a number, and the tables at
// their other end follow; the indexes relationships need stay.
class TableIndexesOnAccessFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(TableIndexesOnAccessFiles, DroppedIndexesKeepRelationshipsNamingEachOther) {
  std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no shared fixtures";
  MemoryEnv env;
  env.SetContents("r.mdb", testing::ReadWholeFile(dir + "/" + GetParam()));
  auto db = OpenForWriting("r.mdb", &env);
  ASSERT_TRUE(db);
  ExpectRelationshipsNameEachOther(*db);

  const std::vector<uint8_t> original = env.Contents("r.mdb");
  for (auto [table, index] : {std::pair{u"Table1", u"Table2Table1"}, {u"Table2", u"PrimaryKey"}, {u"Table3", u".rC"}}) {
    SCOPED_TRACE(Utf16ToUtf8(index));
    Status s = db->Write([&]() { return DropIndex(*db, table, index); });
    EXPECT_EQ(s.jet_error(), 3303) << s.message();
    EXPECT_TRUE(env.Contents("r.mdb") == original);
  }
  for (const char16_t* table : {u"Table1", u"Table2"}) {
    Status s = db->Write([&]() { return DropIndex(*db, table, u"id"); });
    ASSERT_TRUE(s.ok()) << s.message();
    ExpectRelationshipsNameEachOther(*db);
    ExpectCheckClean(*db);
  }
  // And a new one over Access's rows, found by a WHERE.
  Status s = db->Write([&]() { return AddIndex(*db, u"Table1", {u"ParDonnée", {u"data"}, IndexKind::kUnique}).status(); });
  ASSERT_TRUE(s.ok()) << s.message();
  ExpectRelationshipsNameEachOther(*db);
  ExpectCheckClean(*db);
  auto select = ParseSelect(u"SELECT * FROM Table1 WHERE data = 'BAZ11-2'");
  ASSERT_TRUE(select.ok());
  auto query = Query::Prepare(*db, *select);
  ASSERT_TRUE(query.ok());
  EXPECT_TRUE((*query)->uses_index());
  ASSERT_TRUE((*query)->Next());
  EXPECT_EQ((*query)->row()[0], Value::Integer(2));
  EXPECT_FALSE((*query)->Next());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TableIndexesOnAccessFiles,
                         ::testing::Values("jet4/indexes2000.mdb", "jet3/indexes97.mdb"),
                         [](const auto& info) { return info.param[3] == '4' ? "Jet4" : "Jet3"; });

}  // namespace
}  // namespace zorpa::jet
