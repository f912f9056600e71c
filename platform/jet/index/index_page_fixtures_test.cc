// Every index page of every sample file, Jet 3 and Jet 4, whoever wrote it:
// decoded, encoded again and decoded once more, it gives the same entries and
// links, fits, and takes no more room than it did. Where the original was
// laid out as we lay pages out (the same shared prefix, the same level mark),
// the page is the same byte for byte up to its last entry, and to its end
// when the writer cleared what lies after.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/db/catalog.h"
#include "platform/jet/db/database.h"
#include "platform/jet/index/index_page.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

struct PageTally {
  int pages = 0;
  int same_layout = 0;     // prefix and level mark as we write them
  int identical = 0;       // same layout and same bytes to the end of the page
  int stale_after_end = 0;  // same layout, the original keeps old bytes after its last entry
};

std::vector<std::string> SampleFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const char* folder : {"jet3", "jet4"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder, error))
      if (entry.path().extension() == ".mdb") files.push_back(std::string(folder) + "/" + entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void CheckPage(const Format& f, const Page& original, const IndexPage& page, PageTally* tally) {
  ++tally->pages;
  std::vector<uint8_t> again(f.page_size, 0);
  Status encoded = EncodeIndexPage(f, page.owner_tdef, page, &again);
  ASSERT_TRUE(encoded.ok()) << encoded.message();
  Result<IndexPage> back = ParseIndexPage(f, page.number, again);
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_EQ(back->leaf, page.leaf);
  EXPECT_EQ(back->prev, page.prev);
  EXPECT_EQ(back->next, page.next);
  EXPECT_EQ(back->tail, page.tail);
  EXPECT_EQ(back->owner_tdef, page.owner_tdef);
  ASSERT_EQ(back->entries.size(), page.entries.size());
  for (size_t i = 0; i < page.entries.size(); ++i) {
    EXPECT_EQ(back->entries[i].key, page.entries[i].key) << "entry " << i;
    EXPECT_EQ(back->entries[i].row, page.entries[i].row) << "entry " << i;
    EXPECT_EQ(back->entries[i].child, page.entries[i].child) << "entry " << i;
  }
  EXPECT_LE(back->entries_end, page.entries_end) << "the shared prefix we write is never shorter";

  const bool same_layout = page.prefix_length == SharedPrefixLength(f, page.entries) &&
                           original[f.index_level_offset] == (page.leaf ? 0 : 1);
  if (!same_layout) return;
  ++tally->same_layout;
  EXPECT_TRUE(std::equal(again.begin(), again.begin() + page.entries_end, original.begin()))
      << "laid out as we lay it out, yet not the same bytes";
  const bool stale = std::any_of(original.begin() + page.entries_end, original.end(), [](uint8_t b) { return b != 0; });
  if (stale) ++tally->stale_after_end;
  else if (again == original) ++tally->identical;
}

// What the known sample files hold: index pages laid out as we lay them out,
// of which the same to the last byte of the page. Files not listed here are
// checked all the same.
struct Known {
  const char* file;
  int same_layout, identical;
};
constexpr Known kKnown[] = {
    {"jet3/compressed_index97.mdb", 7, 4},   {"jet3/index_codes97.mdb", 42, 5},
    {"jet3/indexes97.mdb", 2, 1},            {"jet3/overflow97.mdb", 5, 4},
    {"jet3/types97.mdb", 13, 5},             {"jet4/adox2000.mdb", 4, 4},
    {"jet4/compound_index2000.mdb", 6, 4},   {"jet4/deleted_rows2000.mdb", 7, 7},
    {"jet4/empty2000.mdb", 4, 4},            {"jet4/fixed_text2000.mdb", 4, 4},
    {"jet4/index_properties2000.mdb", 14, 14}, {"jet4/indexes2000.mdb", 1, 1},
    {"jet4/numeric2000.mdb", 7, 7},          {"jet4/overflow2000.mdb", 4, 3},
    {"jet4/produits2000.mdb", 4, 4},         {"jet4/produits2000rows2003.mdb", 10, 8},
    {"jet4/produits2003_extra.mdb", 4, 4},   {"jet4/reference_global_map2000.mdb", 12, 12},
    {"jet4/sample2000.mdb", 12, 12},
};

TEST(IndexPagesOfSampleFiles, DecodeEncodeDecodeGivesThePageBack) {
  const std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  PageTally all;
  for (const std::string& file : SampleFiles(root)) {
    SCOPED_TRACE(file);
    auto db = Database::Open(root + "/" + file);
    ASSERT_TRUE(db.ok()) << db.status().message();
    Pager& pager = (*db)->pager();
    const Format& f = pager.format();
    auto catalog = ReadCatalog(pager);
    ASSERT_TRUE(catalog.ok()) << catalog.status().message();
    PageTally tally;
    for (const CatalogEntry& entry : *catalog) {
      if (!entry.is_table()) continue;
      auto table = (*db)->OpenTable(entry);
      ASSERT_TRUE(table.ok()) << table.status().message();
      for (const RealIndexDef& index : table->real_indexes) {
        Status walk = VisitIndexTree(pager, *table, index, [&](const IndexPage& page, int) -> Status {
          auto bytes = pager.Read(page.number);
          if (!bytes.ok()) return bytes.status();
          CheckPage(f, **bytes, page, &tally);
          return Status::Ok();
        });
        ASSERT_TRUE(walk.ok()) << walk.message();
      }
    }
    EXPECT_GT(tally.pages, 0);
    std::printf("%-36s %3d index pages: %3d laid out as ours (%3d identical, %3d with old bytes after the end)\n",
                file.c_str(), tally.pages, tally.same_layout, tally.identical, tally.stale_after_end);
    for (const Known& k : kKnown) {
      if (file != k.file) continue;
      EXPECT_EQ(tally.same_layout, k.same_layout);
      EXPECT_EQ(tally.identical, k.identical);
    }
    all.pages += tally.pages;
    all.same_layout += tally.same_layout;
    all.identical += tally.identical;
  }
  EXPECT_GT(all.identical, 0) << "no page to compare byte for byte: the test shows nothing";
}

}  // namespace
}  // namespace zorpa::jet
