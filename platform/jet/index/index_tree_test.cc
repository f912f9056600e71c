/*
 * Tests the cursor and the whole-tree walk, first on small trees made by hand, then on files
 * written by Access. The fixture describes pages in maps, a test may alter them, and Open() turns
 * them into an in-memory file behind a Pager; alterations made after Open() have no effect on that
 * file. The broken trees show how the two readers differ: the cursor fails on damage it meets on
 * its way, the walk on damage anywhere in the tree.
 */
#include "platform/jet/index/index_tree.h"

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/jet/db/catalog.h"
#include "platform/jet/db/database.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/testing/index_pages.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::IndexPageSpec;
using testing::LeafEntry;
using testing::NodeEntry;

// ---- Hand-made trees in a bare file.

constexpr uint32_t kOwner = 5;
const char kPath[] = "/arbre.mdb";

std::vector<uint8_t> Key(uint8_t k) { return {0x7F, k}; }

struct Walked {
  Status status;
  std::vector<IndexEntry> entries;
};

// Stops at 1000 entries, so that a cursor caught in a loop ends in a failed size check and not in
// a test that hangs. The entries read before a failure are kept.
Walked WalkAll(IndexCursor& cursor) {
  Walked w;
  w.status = cursor.SeekFirst();
  while (w.status.ok() && cursor.Valid() && w.entries.size() < 1000) {
    w.entries.push_back(cursor.entry());
    w.status = cursor.Next();
  }
  return w;
}

// Key and row in one run of bytes, so that a single EXPECT_EQ compares both and prints both on
// failure.
std::vector<uint8_t> Whole(const IndexEntry& e) { return LeafEntry(e.key, e.row); }

// Three levels: a root node whose entry covers the left inner node and whose
// tail is the right one; each inner node has one leaf with an entry and a tail
// leaf. Key 3 appears twice, on both sides of a leaf boundary.
//
//                     30: [ (5,r) -> 20 ] tail 21
//        20: [ (3,a) -> 10 ] tail 11        21: [ (8) -> 12 ] tail 13
//   10: 1 2 3a        11: 3b 5         12: 7 8        13: 9 11
class IndexTreeTest : public ::testing::TestWithParam<JetVersion> {
 public:
  IndexTreeTest() : format_(Format::For(GetParam())) {
    table_.tdef_page = kOwner;
    BuildSampleTree();
  }

  // Called again for each broken tree, so it undoes everything a case may have altered: both maps
  // and the root number. Without the clearing, Leaf and Node would append to the entries already
  // there.
  void BuildSampleTree() {
    pages_.clear();
    raw_pages_.clear();
    index_.root_page = 30;
    Leaf(10, 0, 11, {{1, {100, 0}}, {2, {100, 1}}, {3, {100, 2}}});
    Leaf(11, 10, 12, {{3, {101, 0}}, {5, {100, 3}}});
    Leaf(12, 11, 13, {{7, {102, 0}}, {8, {102, 1}}});
    Leaf(13, 12, 0, {{9, {103, 0}}, {11, {103, 1}}});
    // The entry repeats the last one of leaf 10, row included; VisitIndexTree insists on that
    // match. The same holds for page 21 with leaf 12, and for the root with leaf 11, the last leaf
    // under page 20.
    Node(20, 0, 21, {{3, {100, 2}, 10}}, 11);
    Node(21, 20, 0, {{8, {102, 1}, 12}}, 13);
    Node(30, 0, 0, {{5, {100, 3}, 20}}, 21);
  }

  struct E {
    uint8_t key;
    RowLocation row;
    uint32_t child = 0;
  };
  void Leaf(uint32_t number, uint32_t prev, uint32_t next, std::vector<E> entries) {
    IndexPageSpec& s = pages_[number];
    s.owner = kOwner;
    s.prev = prev;
    s.next = next;
    for (const E& e : entries) s.entries.push_back(LeafEntry(Key(e.key), e.row));
  }
  void Node(uint32_t number, uint32_t prev, uint32_t next, std::vector<E> entries, uint32_t tail) {
    IndexPageSpec& s = pages_[number];
    s.leaf = false;
    s.owner = kOwner;
    s.prev = prev;
    s.next = next;
    s.tail = tail;
    for (const E& e : entries) s.entries.push_back(NodeEntry(Key(e.key), e.row, e.child));
  }

  // Writes the pages into a file and opens it.
  Pager& Open() {
    std::vector<uint8_t> file = testing::BareDatabaseFile(GetParam(), 64);
    // Raw pages are written after the designed ones, so they win where both have the same number.
    for (const auto& [number, design] : pages_) testing::PutPage(&file, format_, number, BuildIndexPage(format_, design));
    for (const auto& [number, bytes] : raw_pages_) testing::PutPage(&file, format_, number, bytes);
    env_.SetContents(kPath, std::move(file));
    auto pager = Pager::Open(&env_, kPath, OpenMode::kReadOnly);
    EXPECT_TRUE(pager.ok()) << pager.status().message();
    // The fixture owns the pager, and opening again destroys the one before. A reference or cursor
    // from an earlier Open() must not be used after that.
    pager_ = std::move(pager).value();
    return *pager_;
  }

  const Format& format_;
  std::map<uint32_t, IndexPageSpec> pages_;
  // Ready-made bytes for pages that an IndexPageSpec does not describe, such as a data page.
  std::map<uint32_t, std::vector<uint8_t>> raw_pages_;
  TableDef table_;
  RealIndexDef index_;
  testing::MemoryEnv env_;
  // Declared after env_ and so destroyed before it: the pager goes first, then the environment it
  // was opened on.
  std::unique_ptr<Pager> pager_;
};

TEST_P(IndexTreeTest, WalksTheLeavesInOrder) {
  IndexCursor cursor(Open(), table_, index_);
  Walked w = WalkAll(cursor);
  ASSERT_TRUE(w.status.ok()) << w.status.message();
  std::vector<uint8_t> keys;
  // Byte 0 is the same 0x7F in these keys; byte 1 holds the number that tells them apart.
  for (const IndexEntry& e : w.entries) keys.push_back(e.key[1]);
  EXPECT_EQ(keys, (std::vector<uint8_t>{1, 2, 3, 3, 5, 7, 8, 9, 11}));
  EXPECT_EQ(w.entries[2].row, (RowLocation{100, 2}));
  EXPECT_EQ(w.entries[3].row, (RowLocation{101, 0}));
  EXPECT_FALSE(cursor.Valid());
  EXPECT_TRUE(cursor.Next().ok());  // past the end stays past the end
  EXPECT_FALSE(cursor.Valid());
}

TEST_P(IndexTreeTest, SeekDescendsToTheFirstEntryNotBeforeTheKey) {
  IndexCursor cursor(Open(), table_, index_);
  struct Case {
    std::vector<uint8_t> key;
    int expected_key;  // -1: past the end
    RowLocation expected_row;
  };
  // Key 4 traced: the root's entry 5 is not before it, so down to page 20; there 3 is before it,
  // so to the tail, leaf 11, where 3 is passed and 5 is found. Key 12 takes both tails to leaf 13,
  // passes 9 and 11, and ends there because next is 0.
  const Case cases[] = {
      {Key(0), 1, {100, 0}},
      {Key(1), 1, {100, 0}},
      {Key(3), 3, {100, 2}},   // the first of the two, on the left leaf
      {Key(4), 5, {100, 3}},
      {Key(5), 5, {100, 3}},
      {Key(6), 7, {102, 0}},   // through the root's tail
      {Key(9), 9, {103, 0}},   // through both tails
      {Key(10), 11, {103, 1}},
      {Key(12), -1, {}},
      {{0x7F}, 1, {100, 0}},   // a shorter key comes before every longer one it starts
      {{0x80}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.key.back()));
    ASSERT_TRUE(cursor.Seek(c.key).ok());
    if (c.expected_key < 0) {
      EXPECT_FALSE(cursor.Valid());
      continue;
    }
    ASSERT_TRUE(cursor.Valid());
    EXPECT_EQ(cursor.entry().key, Key(uint8_t(c.expected_key)));
    EXPECT_EQ(cursor.entry().row, c.expected_row);
  }
  // Exact places, duplicates told apart by their row.
  ASSERT_TRUE(cursor.SeekEntry(Key(3), {101, 0}).ok());
  ASSERT_TRUE(cursor.Valid());
  // The parent's entry is key 3 with row {100, 2}, which comes before {101, 0}, so the search
  // takes the tail to leaf 11 where a plain Seek of key 3 stops on leaf 10.
  EXPECT_EQ(cursor.leaf().number, 11u);
  EXPECT_EQ(cursor.position(), 0u);
  // No such entry exists: {100, 3} falls between the two rows stored under key 3, so the cursor
  // takes the later one.
  ASSERT_TRUE(cursor.SeekEntry(Key(3), {100, 3}).ok());
  EXPECT_EQ(cursor.entry().row, (RowLocation{101, 0}));
  ASSERT_TRUE(cursor.Next().ok());
  EXPECT_EQ(cursor.entry().key, Key(5));
}

TEST_P(IndexTreeTest, VisitSeesEveryPageOnceDepthFirst) {
  std::vector<std::pair<uint32_t, int>> seen;
  Status s = VisitIndexTree(Open(), table_, index_, [&](const IndexPage& page, int depth) {
    seen.emplace_back(page.number, depth);
    return Status::Ok();
  });
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{30, 0}, {20, 1}, {10, 2}, {11, 2}, {21, 1}, {12, 2}, {13, 2}}));
}

TEST_P(IndexTreeTest, VisitStopsOnTheCallersFailure) {
  int calls = 0;
  Status s = VisitIndexTree(Open(), table_, index_, [&](const IndexPage&, int) {
    // The first call sees the root, the second page 20. The message must come back word for word,
    // with no context added, and no third page may be visited.
    return ++calls == 2 ? Status::Corrupt("assez") : Status::Ok();
  });
  EXPECT_EQ(s.message(), "assez");
  EXPECT_EQ(calls, 2);
}

TEST_P(IndexTreeTest, EmptyIndexIsAnEmptyLeaf) {
  pages_.clear();
  Leaf(30, 0, 0, {});
  IndexCursor cursor(Open(), table_, index_);
  Walked w = WalkAll(cursor);
  EXPECT_TRUE(w.status.ok());
  EXPECT_TRUE(w.entries.empty());
  EXPECT_TRUE(cursor.Seek(Key(3)).ok());
  EXPECT_FALSE(cursor.Valid());
  // Uses the pager already open: another Open() would destroy the one `cursor` refers to.
  EXPECT_TRUE(VisitIndexTree(*pager_, table_, index_, [](const IndexPage&, int) { return Status::Ok(); }).ok());
}

// One way to damage the sample tree and who must notice. VisitIndexTree has to fail on each case
// with a message containing visit_says; the two flags say whether the cursor meets the damage on a
// full walk and on a seek beyond the last key.
struct BrokenTree {
  const char* name;
  std::function<void(IndexTreeTest*)> damage;
  bool walk_fails;       // SeekFirst then Next to the end
  bool seek_high_fails;  // Seek past every key: root tail, inner tail
  const char* visit_says;
};

// A suite of its own with the same fixture. Googletest does not run the parameterized tests of the
// base class again for it, and it needs its own instantiation below.
class BrokenTreeTest : public IndexTreeTest {};

TEST_P(BrokenTreeTest, DamagedTreesGiveCorruptNeverALoop) {
  // With leaf 11 no longer chained to 12, the walk ends early after five entries and still reports
  // Ok, as a cursor cannot tell a cut chain from the end of the index. That is why this case
  // expects a failure from the visit alone.
  const BrokenTree cases[] = {
      {"loop in next", [](IndexTreeTest* t) { t->pages_[13].next = 11; },
       true, true, "suivante"},
      {"tail back to the root", [](IndexTreeTest* t) { t->pages_[21].tail = 30; },
       false, true, "deux fois"},
      {"child is a data page",
       [](IndexTreeTest* t) {
         auto* b = t;
         // The first child now leads to page 3, which holds a data page, so the walk from the left
         // fails while a high seek, going through the tails, does not come near it.
         b->pages_[20].entries[0] = NodeEntry(Key(3), {100, 2}, 3);
         std::vector<uint8_t> data(b->format_.page_size, 0);
         data[0] = kPageData;
         b->raw_pages_[3] = data;
       },
       true, false, "page d'index 3"},
      {"child of another table", [](IndexTreeTest* t) { t->pages_[10].owner = 6; },
       true, false, "appartient"},
      {"child past the end of the file",
       [](IndexTreeTest* t) { t->pages_[20].entries[0] = NodeEntry(Key(3), {100, 2}, 999); },
       true, false, "999"},
      {"leaves at different depths", [](IndexTreeTest* t) { t->pages_[30].tail = 12; },
       false, false, "profondeur"},
      {"node entry differing from its child's last",
       [](IndexTreeTest* t) { t->pages_[20].entries[0] = NodeEntry(Key(3), {100, 9}, 10); },
       false, false, "diffère"},
      {"entries out of order across leaves",
       [](IndexTreeTest* t) {
         // Leaf 12 is still in order by itself (2, then 8); the fault shows when its first entry
         // is compared with key 5 at the end of leaf 11.
         t->pages_[12].entries[0] = LeafEntry(Key(2), {102, 0});
       },
       true, false, "page d'index 12"},
      {"leaf chain broken", [](IndexTreeTest* t) { t->pages_[11].next = 0; },
       false, false, "chaîne"},
      {"node without child",
       [](IndexTreeTest* t) {
         auto& node = t->pages_[21];
         node.entries.clear();
         node.tail = 0;
       },
       false, true, "sans aucun enfant"},
      {"no root", [](IndexTreeTest* t) { t->index_.root_page = 0; }, true, true, "nul"},
  };
  for (const BrokenTree& c : cases) {
    SCOPED_TRACE(c.name);
    BuildSampleTree();
    c.damage(this);
    Pager& pager = Open();

    Status visit = VisitIndexTree(pager, table_, index_, [](const IndexPage&, int) { return Status::Ok(); });
    EXPECT_EQ(visit.code(), Code::kCorrupt);
    EXPECT_NE(visit.message().find(c.visit_says), std::string::npos) << visit.message();

    IndexCursor cursor(pager, table_, index_);
    Walked w = WalkAll(cursor);
    EXPECT_LT(w.entries.size(), 1000u);
    EXPECT_EQ(w.status.code(), c.walk_fails ? Code::kCorrupt : Code::kOk) << w.status.message();
    if (!w.status.ok()) {
      EXPECT_FALSE(cursor.Valid());
    }
    // Beyond the highest key, 11, so in the undamaged tree it goes 30, 21, 13. The same cursor is
    // used even after a failed walk, since a seek starts afresh.
    Status high = cursor.Seek(Key(200));
    EXPECT_EQ(high.code(), c.seek_high_fails ? Code::kCorrupt : Code::kOk) << high.message();
  }
}

TEST_P(IndexTreeTest, TooDeepATreeIsRefused) {
  // Node pages each leading to the next through their tail, all distinct.
  pages_.clear();
  // Gives 37 node pages, 10 to 46, and a leaf at 47. The pages are distinct, so the check for
  // repeated pages stays silent and the depth limit must act: depth 32 is still read, page 43 at
  // depth 33 is refused.
  const uint32_t levels = kMaxIndexDepth + 5;
  for (uint32_t i = 0; i < levels; ++i) Node(10 + i, 0, 0, {}, 11 + i);
  Leaf(10 + levels, 0, 0, {{1, {100, 0}}});
  index_.root_page = 10;
  Pager& pager = Open();
  IndexCursor cursor(pager, table_, index_);
  Status s = cursor.SeekFirst();
  EXPECT_EQ(s.code(), Code::kCorrupt);
  EXPECT_NE(s.message().find("trop profond"), std::string::npos) << s.message();
  Status visit = VisitIndexTree(pager, table_, index_, [](const IndexPage&, int) { return Status::Ok(); });
  EXPECT_EQ(visit.code(), Code::kCorrupt);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, IndexTreeTest, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });
INSTANTIATE_TEST_SUITE_P(BothVersions, BrokenTreeTest, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// ---- The indexes Access wrote.

// Every index of every table (system tables included) read back against the rows.
void CheckEveryIndexOf(const std::string& path) {
  SCOPED_TRACE(path);
  auto db = Database::Open(path);
  // A failed ASSERT leaves this function and not the test, so the remaining files are still
  // checked.
  ASSERT_TRUE(db.ok()) << db.status().message();
  Pager& pager = (*db)->pager();
  auto catalog = ReadCatalog(pager);
  ASSERT_TRUE(catalog.ok()) << catalog.status().message();
  int indexes = 0;
  for (const CatalogEntry& entry : *catalog) {
    if (!entry.is_table()) continue;
    auto table = ReadTableDef(pager, uint32_t(entry.id));
    ASSERT_TRUE(table.ok()) << table.status().message();
    // Where the rows really are, taken from the table itself; the index is measured against this
    // and not against its own pages.
    std::set<RowLocation> live;
    TableScan scan(pager, *table);
    while (scan.Next()) live.insert(scan.location());
    ASSERT_TRUE(scan.status().ok()) << scan.status().message();

    for (const RealIndexDef& index : table->real_indexes) {
      SCOPED_TRACE(Utf16ToUtf8(entry.name) + ", index " + std::to_string(index.number));
      ++indexes;
      Status visit = VisitIndexTree(pager, *table, index, [](const IndexPage&, int) { return Status::Ok(); });
      EXPECT_TRUE(visit.ok()) << visit.message();

      IndexCursor cursor(pager, *table, index);
      Walked w = WalkAll(cursor);
      ASSERT_TRUE(w.status.ok()) << w.status.message();
      // Some system tables keep a stale row count (MSysACEs in sample2000.mdb):
      // the rows themselves are what the index must match.
      if (index.ignore_nulls()) {
        // An index that ignores nulls may leave rows out, so it can have fewer entries than there
        // are rows, but not more.
        EXPECT_LE(w.entries.size(), live.size());
      } else {
        EXPECT_EQ(w.entries.size(), live.size());
        if (entry.is_user_table()) {
          EXPECT_EQ(w.entries.size(), table->row_count);
        }
      }
      for (size_t i = 0; i < w.entries.size(); ++i) {
        EXPECT_TRUE(live.count(w.entries[i].row)) << "page " << w.entries[i].row.page << " ligne " << w.entries[i].row.slot;
        if (i > 0) {
          EXPECT_LT(CompareEntries(w.entries[i - 1], w.entries[i]), 0) << "entrée " << i;
        }
      }
      // Seeking each key finds its first occurrence; seeking each entry finds it.
      size_t first_with_key = 0;
      // Equal keys stand next to each other, so the first of a run is enough to remember: for keys
      // 1 1 2 it is 0, 0, 2.
      for (size_t i = 0; i < w.entries.size(); ++i) {
        if (w.entries[i].key != w.entries[first_with_key].key) first_with_key = i;
        ASSERT_TRUE(cursor.Seek(w.entries[i].key).ok());
        ASSERT_TRUE(cursor.Valid());
        EXPECT_EQ(Whole(cursor.entry()), Whole(w.entries[first_with_key])) << "clé de l'entrée " << i;
        ASSERT_TRUE(cursor.SeekEntry(w.entries[i].key, w.entries[i].row).ok());
        ASSERT_TRUE(cursor.Valid());
        EXPECT_EQ(Whole(cursor.entry()), Whole(w.entries[i])) << "entrée " << i;
      }
    }
  }
  // A file in which no index was found would otherwise pass without anything having been checked.
  EXPECT_GT(indexes, 0);
}

TEST(IndexTreeFixtureTest, AccessIndexesMatchTheirTables) {
  std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared Access-made files are absent";
  for (const char* file : {"/jet4/indexes2000.mdb", "/jet4/compound_index2000.mdb", "/jet4/index_properties2000.mdb",
                           "/jet4/sample2000.mdb", "/jet4/produits2000.mdb", "/jet3/indexes97.mdb",
                           "/jet3/index_codes97.mdb", "/jet3/types97.mdb"})
    CheckEveryIndexOf(root + file);
}

}  // namespace
}  // namespace zorpa::jet
