// Index trees kept right by the writer on pages packed to their last byte:
// long keys that fill pages by their size, pages packed with a shared prefix
// that must become many pages once the prefix no longer holds, pages emptied
// and given back, entries no page can hold refused with the write rolled back,
// and rows added to the packed pages of files another writer made.
#include "platform/jet/index/index_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

using testing::OpenForWriting;
using testing::MemoryEnv;

void ExpectClean(Database& db, const std::string& when) {
  SCOPED_TRACE(when);
  testing::ExpectCheckClean(db);
}

struct TreeShape {
  int leaves = 0, nodes = 0, depth = 0;
  int bare_nodes = 0;  // node pages naming no child by an entry, only their tail
};

TreeShape Shape(Database& db, const TableDef& t, const RealIndexDef& index) {
  TreeShape shape;
  Status s = VisitIndexTree(db.pager(), t, index, [&](const IndexPage& p, int depth) -> Status {
    ++(p.leaf ? shape.leaves : shape.nodes);
    if (!p.leaf && p.entries.empty()) ++shape.bare_nodes;
    shape.depth = std::max(shape.depth, depth);
    return Status::Ok();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return shape;
}

// A new database holding one table `t`: a text column `Nom` of `size`
// characters, the primary key, and a counter column.
class IndexedTable {
 public:
  IndexedTable(JetVersion version, uint16_t size, std::vector<NewIndex> indexes = {}) {
    CreateOptions options;
    options.version = version;
    options.env = &env_;
    EXPECT_TRUE(CreateDatabase("t.mdb", options).ok());
    db_ = OpenForWriting("t.mdb", &env_);
    NewTable design;
    design.name = u"t";
    design.columns = {{u"Nom", ColumnType::kText, size}, {u"N", ColumnType::kLong}};
    design.indexes = indexes.empty() ? std::vector<NewIndex>{{u"PrimaryKey", {u"Nom"}, IndexKind::kPrimaryKey}} : indexes;
    EXPECT_TRUE(db_->pager().BeginWrite().ok());
    auto t = CreateTable(*db_, design);
    EXPECT_TRUE(t.ok()) << t.status().message();
    EXPECT_TRUE(db_->pager().Commit().ok());
    table_ = *t;
  }

  Database& db() { return *db_; }
  TableDef& table() { return table_; }

  // Each row its own commit, as `import` and the window do.
  Result<RowLocation> Insert(const std::u16string& name, int n) {
    ZORPA_RETURN_IF_ERROR(db_->pager().BeginWrite());
    TableWriter writer(*db_, table_);
    Result<RowLocation> at = writer.Insert({Value::Text(name), Value::Integer(n)});
    if (!at.ok()) {
      db_->pager().Rollback();
      return at.status();
    }
    ZORPA_RETURN_IF_ERROR(db_->pager().Commit());
    return at;
  }

  Status Delete(RowLocation where) {
    ZORPA_RETURN_IF_ERROR(db_->pager().BeginWrite());
    Status s = TableWriter(*db_, table_).Delete(where);
    if (!s.ok()) {
      db_->pager().Rollback();
      return s;
    }
    return db_->pager().Commit();
  }

  TreeShape Shape() { return zorpa::jet::Shape(*db_, table_, table_.real_indexes[0]); }

 private:
  MemoryEnv env_;
  std::unique_ptr<Database> db_;
  TableDef table_;
};

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }
std::u16string Numbered(const std::u16string& stem, int i, size_t width) {
  std::u16string digits = Utf8ToUtf16(std::to_string(i));
  return stem + Repeat(u'0', width > digits.size() ? width - digits.size() : 0) + digits;
}

class IndexWriter : public ::testing::TestWithParam<JetVersion> {};

// Keys so long that a page holds only a few (an accented letter takes more
// than one byte of key): pages split by their bytes, not by how many entries
// they hold, in every order the keys may come, and node pages split in turn.
TEST_P(IndexWriter, LongKeysSplitPagesByTheirSize) {
  struct Case {
    const char* name;
    std::function<std::vector<std::u16string>()> keys;
    int min_depth;
  };
  const Case cases[] = {
      {"eight names of 255 accented characters",
       [] {
         std::vector<std::u16string> keys;
         for (char16_t c : std::u16string(u"hgfedcba")) keys.push_back(c + Repeat(u'é', 254));
         return keys;
       },
       1},
      {"twelve short keys, then ten long ones",
       [] {
         std::vector<std::u16string> keys;
         for (int i = 0; i < 12; ++i) keys.push_back(Numbered(u"k", i, 2));
         for (int i = 0; i < 10; ++i) keys.push_back(Numbered(Repeat(u'é', 240), i, 2));
         return keys;
       },
       1},
      {"long keys, each before the others",
       [] {
         std::vector<std::u16string> keys;
         for (int i = 40; i > 0; --i) keys.push_back(Numbered(u"", i, 3) + Repeat(u'z', 200));
         return keys;
       },
       1},
      {"two hundred long keys in no order: the leaves' names fill node pages",
       [] {
         std::vector<std::u16string> keys;
         for (int i = 0; i < 200; ++i) keys.push_back(Numbered(u"", (i * 7919) % 200, 3) + Repeat(u'é', 250));
         return keys;
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedTable t(GetParam(), 255);
    std::vector<std::u16string> keys = c.keys();
    for (size_t i = 0; i < keys.size(); ++i) {
      Result<RowLocation> at = t.Insert(keys[i], int(i));
      ASSERT_TRUE(at.ok()) << "row " << i << ": " << at.status().message();
    }
    ExpectClean(t.db(), "after the inserts");
    TreeShape shape = t.Shape();
    EXPECT_GT(shape.leaves, 1);
    EXPECT_GE(shape.depth, c.min_depth);
  }
}

// A page holding many long keys that share most of their bytes is small once
// the shared prefix is left out. A key that shares nothing with them, first
// or last, no longer lets the page keep that prefix: the entries are cut into
// pages that each have their own, a few pages and not one per page's worth of
// whole entries.
TEST_P(IndexWriter, KeyBreakingAPackedPagesPrefixRecutsItCompactly) {
  IndexedTable t(GetParam(), 255);
  const std::u16string stem = Repeat(u'a', 200);
  const int count = 150;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(t.Insert(Numbered(stem, i, 3), i).ok()) << i;
  EXPECT_EQ(t.Shape().leaves, 1) << "the shared prefix keeps every entry on the root";
  ExpectClean(t.db(), "packed");

  std::vector<RowLocation> breakers;
  for (const char16_t* key : {u"b", u"0"}) {  // after, then before all the others
    Result<RowLocation> at = t.Insert(key, -1);
    ASSERT_TRUE(at.ok()) << at.status().message();
    breakers.push_back(*at);
  }
  TreeShape shape = t.Shape();
  EXPECT_GE(shape.leaves, 2);
  EXPECT_LE(shape.leaves, 4);
  ExpectClean(t.db(), "after the prefix broke");

  for (RowLocation at : breakers) ASSERT_TRUE(t.Delete(at).ok());
  ExpectClean(t.db(), "after the deletes");
}

// Keys that each come after all the others (an AutoNumber, a date of entry)
// leave full pages behind them, not pages split in half that nothing will
// fill again; keys in no order still check clean.
TEST_P(IndexWriter, AscendingKeysLeaveFullPages) {
  const Format& f = Format::For(GetParam());
  IndexedTable t(GetParam(), 255);
  const int count = 400;
  const size_t key = 1 + 4 + 100 + 1;  // flag, four digits, the letters, the end of the text
  for (int i = 0; i < count; ++i) ASSERT_TRUE(t.Insert(Numbered(u"", i, 4) + Repeat(u'x', 100), i).ok()) << i;
  ExpectClean(t.db(), "after the inserts");
  const size_t whole = count * (key + 4);
  EXPECT_LE(size_t(t.Shape().leaves), whole / f.index_usable_area + 2);
}

// Deleting every row empties page after page: each is unlinked, named no
// more, freed, and the index ends as an empty root leaf.
TEST_P(IndexWriter, EmptiedPagesAreFreedDownToAnEmptyRoot) {
  IndexedTable t(GetParam(), 255);
  std::vector<RowLocation> rows;
  for (int i = 0; i < 60; ++i) {
    Result<RowLocation> at = t.Insert(Numbered(u"", (i * 17) % 60, 2) + Repeat(u'é', 100 + (i * 37) % 150), i);
    ASSERT_TRUE(at.ok()) << at.status().message();
    rows.push_back(*at);
  }
  EXPECT_GT(t.Shape().leaves, 3);
  // Every other row first (pages thin out), then the rest from the end.
  for (size_t i = 0; i < rows.size(); i += 2) ASSERT_TRUE(t.Delete(rows[i]).ok());
  ExpectClean(t.db(), "half deleted");
  for (size_t i = rows.size(); i-- > 0;)
    if (i % 2 == 1) ASSERT_TRUE(t.Delete(rows[i]).ok());
  ExpectClean(t.db(), "all deleted");
  TreeShape shape = t.Shape();
  EXPECT_EQ(shape.leaves, 1);
  EXPECT_EQ(shape.nodes, 0);
}

// Node pages below the root whose children empty while their tail stays
// (rows deleted from the middle of the keys towards the end, the last few
// kept): a node left with only its tail names that child by an entry again,
// so no node page is ever left with no entry; then the tree empties down to
// its root leaf.
TEST_P(IndexWriter, ANodeLeftWithOneChildNamesItByAnEntry) {
  IndexedTable t(GetParam(), 255);
  std::map<std::u16string, RowLocation> by_key;
  for (int i = 0; i < 200; ++i) {
    std::u16string name = Numbered(u"", (i * 7919) % 200, 3) + Repeat(u'é', 250);
    Result<RowLocation> at = t.Insert(name, i);
    ASSERT_TRUE(at.ok()) << at.status().message();
    by_key[name] = *at;
  }
  ASSERT_GE(t.Shape().depth, 2);
  std::vector<RowLocation> sorted;
  for (const auto& [name, at] : by_key) sorted.push_back(at);
  std::vector<RowLocation> order(sorted.begin() + 100, sorted.end() - 3);
  order.insert(order.end(), sorted.begin(), sorted.begin() + 100);
  order.insert(order.end(), sorted.end() - 3, sorted.end());
  int deleted = 0;
  for (RowLocation at : order) {
    ASSERT_TRUE(t.Delete(at).ok()) << deleted;
    ++deleted;
    ASSERT_EQ(t.Shape().bare_nodes, 0) << "after " << deleted << " deletes";
    if (deleted % 25 == 0) ExpectClean(t.db(), std::to_string(deleted) + " deleted");
  }
  TreeShape shape = t.Shape();
  EXPECT_EQ(shape.leaves, 1);
  EXPECT_EQ(shape.nodes, 0);
}

// An entry larger than any page is refused with a message, and the write
// that wanted it leaves the file as it was.
TEST_P(IndexWriter, EntryLargerThanAPageIsRefusedAndNothingIsWritten) {
  const bool jet3 = GetParam() == JetVersion::kJet3;
  CreateOptions options;
  options.version = GetParam();
  MemoryEnv env;
  options.env = &env;
  ASSERT_TRUE(CreateDatabase("t.mdb", options).ok());
  auto db = OpenForWriting("t.mdb", &env);
  NewTable design;
  design.name = u"t";
  NewIndex wide{u"Large", {}, IndexKind::kPlain};
  const int columns = jet3 ? 6 : 8;  // rows that fit, keys that do not
  for (int i = 0; i < columns; ++i) {
    std::u16string name = u"C" + Utf8ToUtf16(std::to_string(i));
    design.columns.push_back({name, ColumnType::kText, 255});
    wide.columns.push_back(name);
  }
  design.indexes = {wide};
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  auto t = CreateTable(*db, design);
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_TRUE(db->pager().Commit().ok());
  const std::vector<uint8_t> before = env.Contents("t.mdb");

  ASSERT_TRUE(db->pager().BeginWrite().ok());
  TableWriter writer(*db, *t);
  std::vector<Value> row;
  for (int i = 0; i < columns; ++i) row.push_back(Value::Text(char16_t(u'a' + i) + Repeat(u'é', 254)));
  Result<RowLocation> at = writer.Insert(row);
  ASSERT_FALSE(at.ok());
  EXPECT_NE(at.status().message().find("qu'une entrée d'index peut tenir"), std::string::npos) << at.status().message();
  EXPECT_NE(at.status().message().find("index « Large »"), std::string::npos) << at.status().message();
  db->pager().Rollback();
  EXPECT_EQ(env.Contents("t.mdb"), before);
  ExpectClean(*db, "after the refusal");
}

// Inserts and deletes in random order, keys of every length and many shared
// beginnings, some commits holding many changes: after each commit the index
// holds exactly the rows the table holds and every page checks.
TEST_P(IndexWriter, RandomChangesKeepTheTreeExact) {
  IndexedTable t(GetParam(), 255, {{u"Nom", {u"Nom"}, IndexKind::kPlain}});
  std::mt19937 random(GetParam() == JetVersion::kJet3 ? 3 : 4);
  const std::u16string stems[] = {u"", Repeat(u'a', 120), Repeat(u'é', 60), u"b", Repeat(u'z', 230)};
  std::vector<RowLocation> rows;
  for (int commit = 0; commit < 200; ++commit) {
    ASSERT_TRUE(t.db().pager().BeginWrite().ok());
    TableWriter writer(t.db(), t.table());
    const int changes = commit % 10 == 0 ? 80 : 8;
    for (int c = 0; c < changes; ++c) {
      if (!rows.empty() && random() % 3 == 0) {
        size_t victim = random() % rows.size();
        Status s = writer.Delete(rows[victim]);
        ASSERT_TRUE(s.ok()) << s.message();
        rows.erase(rows.begin() + long(victim));
        continue;
      }
      const std::u16string& stem = stems[random() % std::size(stems)];
      std::u16string name = stem + Numbered(u"", int(random() % 1000), 3);
      name.resize(std::min<size_t>(255, name.size() + random() % 20), u'q');
      Result<RowLocation> at = writer.Insert({Value::Text(name), Value::Integer(c)});
      ASSERT_TRUE(at.ok()) << at.status().message();
      rows.push_back(*at);
    }
    ASSERT_TRUE(t.db().pager().Commit().ok());
    if (commit % 6 == 5) ExpectClean(t.db(), "commit " + std::to_string(commit));
    ASSERT_EQ(t.Shape().bare_nodes, 0) << "commit " << commit;
  }
  ExpectClean(t.db(), "at the end");
  EXPECT_GT(t.Shape().leaves, 3);
}

// Rows added in batches, their entries going into the tree in one ordered
// pass: batches of one entry to hundreds, into an empty index, before, among
// and after the entries already there, over trees of several levels, with
// deletes between them, keep the tree exact; an ascending batch into an
// empty index leaves full leaves.
TEST_P(IndexWriter, BatchedEntriesKeepTheTreeExact) {
  IndexedTable t(GetParam(), 255, {{u"Nom", {u"Nom"}, IndexKind::kPlain}});
  std::mt19937 random(GetParam() == JetVersion::kJet3 ? 5 : 6);
  const std::u16string stems[] = {u"", Repeat(u'a', 120), Repeat(u'é', 60), u"b", Repeat(u'z', 230)};
  const size_t sizes[] = {1, 3, 40, 400};
  std::vector<RowLocation> rows;
  for (int commit = 0; commit < 40; ++commit) {
    ASSERT_TRUE(t.db().pager().BeginWrite().ok());
    TableWriter writer(t.db(), t.table());
    if (commit % 4 == 3) {
      for (int c = 0; c < 30 && !rows.empty(); ++c) {
        size_t victim = random() % rows.size();
        Status s = writer.Delete(rows[victim]);
        ASSERT_TRUE(s.ok()) << s.message();
        rows.erase(rows.begin() + long(victim));
      }
    } else {
      writer.BeginBatch();
      const size_t n = sizes[random() % std::size(sizes)];
      for (size_t c = 0; c < n; ++c) {
        // Many equal names: entries of one key spread over several pages.
        std::u16string name = stems[random() % std::size(stems)] + Numbered(u"", int(random() % 200), 3);
        Result<RowLocation> at = writer.Insert({Value::Text(name), Value::Integer(int64_t(c))});
        ASSERT_TRUE(at.ok()) << at.status().message();
        rows.push_back(*at);
      }
      Status finished = writer.FinishBatch();
      ASSERT_TRUE(finished.ok()) << finished.message();
    }
    ASSERT_TRUE(t.db().pager().Commit().ok());
    if (commit % 5 == 4) ExpectClean(t.db(), "commit " + std::to_string(commit));
    ASSERT_EQ(t.Shape().bare_nodes, 0) << "commit " << commit;
  }
  ExpectClean(t.db(), "at the end");
  EXPECT_GT(t.Shape().depth, 1);

  const Format& f = Format::For(GetParam());
  IndexedTable ascending(GetParam(), 255);
  const int count = 400;
  ASSERT_TRUE(ascending.db().pager().BeginWrite().ok());
  TableWriter writer(ascending.db(), ascending.table());
  writer.BeginBatch();
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(writer.Insert({Value::Text(Numbered(u"", i, 4) + Repeat(u'x', 100)), Value::Integer(i)}).ok());
  ASSERT_TRUE(writer.FinishBatch().ok());
  ASSERT_TRUE(ascending.db().pager().Commit().ok());
  ExpectClean(ascending.db(), "ascending batch");
  const size_t key = 1 + 4 + 100 + 1;
  EXPECT_LE(size_t(ascending.Shape().leaves), count * (key + 4) / f.index_usable_area + 2);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, IndexWriter, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// Rows added, one commit each, to tables whose index pages another writer
// packed full with a shared prefix: the pages split, the file checks clean,
// and the independent readers read the rows back.
TEST(IndexWriterOnPackedFiles, RowsAddedToFullPrefixPackedPages) {
  struct Case {
    const char* fixture;
    const char16_t* table;
    std::function<std::vector<Value>(const TableDef&, int)> row;
  };
  auto text_row = [](const TableDef& t, int i) {
    std::vector<Value> row(t.columns.size(), Value::Null());
    for (size_t c = 0; c < t.columns.size(); ++c) {
      switch (t.columns[c].type) {
        case ColumnType::kText: row[c] = Value::Text(u"ajout n° " + Utf8ToUtf16(std::to_string(i))); break;
        case ColumnType::kCurrency: row[c] = Value::Currency(10000 + i); break;
        case ColumnType::kLong:
          if (!t.columns[c].autonumber()) row[c] = Value::Integer(100000 + i * 7);
          break;
        default: break;
      }
    }
    return row;
  };
  const Case cases[] = {{"jet3/compressed_index97.mdb", u"Table1", text_row},
                        {"jet4/produits2000rows2003.mdb", u"produits", text_row}};
  const std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string folder = testing::MakeTempDir();
    const std::string path = folder + "/copie.mdb";
    ASSERT_TRUE(testing::CopyFile(root + "/" + c.fixture, path));
    {
      auto db = OpenForWriting(path, nullptr);
      ASSERT_TRUE(db);
      auto t = db->OpenTable(c.table);
      ASSERT_TRUE(t.ok()) << t.status().message();
      for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(db->pager().BeginWrite().ok());
        Result<RowLocation> at = TableWriter(*db, *t).Insert(c.row(*t, i));
        ASSERT_TRUE(at.ok()) << "row " << i << ": " << at.status().message();
        ASSERT_TRUE(db->pager().Commit().ok());
      }
      ExpectClean(*db, "after the inserts");
    }
    testing::OracleVerdict oracles = testing::CompareWithOracles(folder, Utf16ToUtf8(c.table));
    if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
  }
}

}  // namespace
}  // namespace zorpa::jet
