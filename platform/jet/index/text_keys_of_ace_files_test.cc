// The text keys Access 2007–2019 stored in the .accdb sample files, system
// and hidden tables included: every entry of every index with a text column
// holds the key the engine builds from its row, in the General order its
// columns give (the 2010 one in the files of Access 2010 and later that
// chose it, the legacy one elsewhere).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/jet/db/catalog.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/hex.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

struct Tally {
  size_t entries_2010 = 0, entries_legacy = 0;
  size_t text_indexes_2010 = 0;
};

bool HasText(const TableDef& t, const RealIndexDef& index) {
  for (const IndexColumnRef& ref : index.columns) {
    const ColumnDef* c = t.ColumnByNumber(ref.column_number);
    if (c && (c->type == ColumnType::kText || c->type == ColumnType::kMemo)) return true;
  }
  return false;
}

// Compares every entry of `index` with the key of its row; counts them.
void CompareEntries(Database& db, const TableDef& t, const RealIndexDef& index, Tally* tally) {
  Pager& pager = db.pager();
  std::vector<KeyColumnSpec> specs;
  std::vector<int> positions;
  for (const IndexColumnRef& ref : index.columns) {
    positions.push_back(t.ColumnPosition(ref.column_number));
    ASSERT_GE(positions.back(), 0);
    specs.push_back(KeyColumnSpec{t.columns[size_t(positions.back())].type, ref.ascending});
  }
  TextKeyOptions options = IndexKeyOptions(pager.header(), t, index, db.HeaderTextRule());
  options.unconfirmed_allowed = true;  // what Access stored is compared, whatever it holds
  const bool in_2010 = options.order == GeneralOrder::k2010;
  if (in_2010) ++tally->text_indexes_2010;
  IndexCursor cursor(pager, t, index);
  ASSERT_TRUE(cursor.SeekFirst().ok());
  size_t ordinal = 0;
  while (cursor.Valid()) {
    ++ordinal;
    PageRef holder;
    Result<Bytes> row = ResolveRow(pager, t, cursor.entry().row, &holder);
    ASSERT_TRUE(row.ok()) << row.status().message();
    std::vector<Value> values, key_values;
    ASSERT_TRUE(DecodeRowValues(pager, t, *row, &values).ok());
    for (int p : positions) key_values.push_back(values[size_t(p)]);
    Result<EntryKeys> keys = EncodeEntryKeys(JetVersion::kJet4, specs, key_values, options);
    ASSERT_TRUE(keys.ok()) << keys.status().message();
    const std::vector<uint8_t>& stored = cursor.entry().key;
    EXPECT_TRUE(stored == keys->key || (keys->other_rule && stored == *keys->other_rule))
        << "index n° " << index.number << ", entrée n° " << ordinal << " : " << testing::ToHex(stored)
        << " au lieu de " << testing::ToHex(keys->key);
    ++(in_2010 ? tally->entries_2010 : tally->entries_legacy);
    ASSERT_TRUE(cursor.Next().ok());
  }
}

Tally CompareFile(const std::string& path) {
  Tally tally;
  auto db = Database::Open(path);
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return tally;
  auto catalog = ReadCatalog((*db)->pager());
  EXPECT_TRUE(catalog.ok()) << catalog.status().message();
  if (!catalog.ok()) return tally;
  for (const CatalogEntry& entry : *catalog) {
    if (!entry.is_table()) continue;
    auto table = (*db)->OpenTable(entry);
    EXPECT_TRUE(table.ok()) << table.status().message();
    if (!table.ok()) continue;
    for (const RealIndexDef& index : table->real_indexes) {
      if (!HasText(*table, index)) continue;
      SCOPED_TRACE(std::string("table ") + std::string(entry.name.begin(), entry.name.end()));
      EXPECT_TRUE(CheckIndexSortOrder((*db)->pager().header(), *table, index).ok());
      CompareEntries(**db, *table, index, &tally);
    }
  }
  return tally;
}

// What each sample holds: entries of text indexes in each order, and the
// indexes in the 2010 one (a figure that moves means a file was not read
// as before, not that keys differ: those fail on their own).
struct Sample {
  const char* file;
  size_t entries_2010, entries_legacy, text_indexes_2010;
};

constexpr Sample kSamples[] = {
    {"ace/bigint2016.accdb", 0, 67, 0},        {"ace/calculated2010.accdb", 0, 70, 0},
    {"ace/complex2010.accdb", 86, 0, 11},      {"ace/deleted_overflow2007.accdb", 0, 129, 0},
    {"ace/emoji_index2010.accdb", 139, 0, 7},  {"ace/extdate2019.accdb", 0, 70, 0},
    {"ace/general_sort2010.accdb", 65, 0, 13}, {"ace/large_index2010.accdb", 56, 0, 6},
    {"ace/legacy_sort2007.accdb", 0, 63, 0},
};

TEST(TextKeysOfAceFiles, EveryStoredKeyIsTheOneTheEngineBuilds) {
  const std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  Tally all;
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    const Tally t = CompareFile(root + "/" + s.file);
    std::printf("%-34s 2010: %4zu entries in %2zu indexes; legacy: %4zu entries\n", s.file, t.entries_2010,
                t.text_indexes_2010, t.entries_legacy);
    EXPECT_EQ(t.entries_2010, s.entries_2010);
    EXPECT_EQ(t.entries_legacy, s.entries_legacy);
    EXPECT_EQ(t.text_indexes_2010, s.text_indexes_2010);
    all.entries_2010 += t.entries_2010;
  }
  EXPECT_GT(all.entries_2010, 0u) << "no key of the 2010 order compared: the test shows nothing";
}

// The key the index numbered `index` of `t` holds for the row at `where`.
std::vector<uint8_t> StoredKey(Database& db, const TableDef& t, size_t index, RowLocation where) {
  IndexCursor cursor(db.pager(), t, t.real_indexes[index]);
  EXPECT_TRUE(cursor.SeekFirst().ok());
  for (; cursor.Valid(); (void)cursor.Next())
    if (cursor.entry().row == where) return cursor.entry().key;
  return {};
}

const RealIndexDef* IndexNamed(const TableDef& t, std::u16string_view name) {
  for (const LogicalIndexDef& l : t.logical_indexes)
    if (l.name == name)
      for (const RealIndexDef& r : t.real_indexes)
        if (r.number == l.real_index) return &r;
  return nullptr;
}

// Rows added, changed and deleted in a file Access 2010 made in its order:
// the keys go in that order, as Access stores them, and the file stays whole.
TEST(TextKeysOfAceFiles, RowsWrittenThroughIndexesOfThe2010Order) {
  const std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  testing::MemoryEnv env;
  env.SetContents("general.accdb", testing::ReadWholeFile(root + "/ace/general_sort2010.accdb"));
  auto db = testing::OpenForWriting("general.accdb", &env);
  ASSERT_TRUE(db);
  auto row = [](std::u16string a, std::u16string b) {
    std::vector<Value> values(9, Value::Null());
    values[0] = Value::Text(std::move(a));
    values[1] = Value::Text(std::move(b));
    return values;
  };
  RowLocation cafe, emoji;
  Status written = db->Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(TableDef t, db->OpenTable(u"Table1"));
    TableWriter writer(*db, t);
    ZORPA_ASSIGN_OR_RETURN(cafe, writer.Insert(row(u"Café", u"Straße-1")));
    ZORPA_ASSIGN_OR_RETURN(emoji, writer.Insert(row(u"a\U0001F600a", u"Bœuf épicé")));
    ZORPA_ASSIGN_OR_RETURN(RowLocation gone, writer.Insert(row(u"row10", u"-1")));
    ZORPA_RETURN_IF_ERROR(writer.Update(emoji, row(u"a\U0001F600a", u"Admin User")));
    return writer.Delete(gone);
  });
  ASSERT_TRUE(written.ok()) << written.message();

  auto t = db->OpenTable(u"Table1");
  ASSERT_TRUE(t.ok());
  const RealIndexDef* primary = IndexNamed(*t, u"PrimaryKey");
  const RealIndexDef* b = IndexNamed(*t, u"B");
  ASSERT_TRUE(primary && b);
  const size_t pk = size_t(primary - t->real_indexes.data()), bi = size_t(b - t->real_indexes.data());
  ASSERT_TRUE(db->Read([&]() -> Status {
                  EXPECT_EQ(testing::ToHex(StoredKey(*db, *t, pk, cafe)), "7F 0E 0A 0E 02 0E 23 0E 21 01 02 02 02 0E 00");
                  // The file's stamp (4518) says rule C for a telling value.
                  EXPECT_EQ(testing::ToHex(StoredKey(*db, *t, bi, cafe)),
                            "7F 0E 91 0E 99 0E 8A 0E 02 0E 91 0E 91 0E 21 0D 19 01 01 01 01 80 1F 06 82 00");
                  EXPECT_EQ(testing::ToHex(StoredKey(*db, *t, pk, emoji)), "7F 0E 02 B0 3F B6 FC 0E 02 01 02 3F 3F 00");
                  EXPECT_EQ(testing::ToHex(StoredKey(*db, *t, bi, emoji)),
                            "7F 0E 02 0E 1A 0E 51 0E 32 0E 70 07 02 0E 9F 0E 91 0E 21 0E 8A 01 00");
                  return Status::Ok();
                }).ok());
  testing::ExpectCheckClean(*db);

  // Refused before a byte is written: a key equal to one of the primary
  // key's (case and trailing spaces do not count), and characters no
  // Access key confirms in this order, named with their column.
  const std::vector<uint8_t> before = env.Contents("general.accdb");
  struct Refused {
    std::u16string a;
    Code code;
    const char* said;
  };
  const Refused refused[] = {
      {u"CAFÉ  ", Code::kConstraint, "doublon"},
      {u"riz \U0001F35A", Code::kInvalidArgument, "colonne « A »"},
      {u"\u0EB0", Code::kInvalidArgument, "U+0EB0"},
  };
  for (const Refused& r : refused) {
    Status s = db->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(TableDef t1, db->OpenTable(u"Table1"));
      return TableWriter(*db, t1).Insert(row(r.a, u"x")).status();
    });
    EXPECT_EQ(s.code(), r.code) << s.message();
    EXPECT_NE(s.message().find(r.said), std::string::npos) << s.message();
  }
  EXPECT_EQ(env.Contents("general.accdb"), before);
}

}  // namespace
}  // namespace zorpa::jet
