#include "platform/jet/page_allocation.h"

#include <gtest/gtest.h>

#include "platform/jet/checker.h"
#include "platform/jet/database.h"
#include "platform/jet/database_creator.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/usage_map.h"

namespace zorpa::jet {
namespace {

std::unique_ptr<Database> NewDatabase(testing::MemoryEnv& env, JetVersion version) {
  CreateOptions create;
  create.version = version;
  create.env = &env;
  EXPECT_TRUE(CreateDatabase("/base.mdb", create).ok());
  OpenOptions options;
  options.env = &env;
  options.read_only = false;
  auto db = Database::Open("/base.mdb", options);
  EXPECT_TRUE(db.ok()) << db.status().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

bool MarkedFree(Pager& pager, uint32_t page) {
  auto global = ReadUsageMap(pager, RowLocation{1, 0}, /*keep_beyond_file=*/true);
  EXPECT_TRUE(global.ok());
  return std::find(global->pages.begin(), global->pages.end(), page) != global->pages.end();
}

TEST(PageAllocation, FreedPagesAreTakenAgainBeforeTheFileGrows) {
  testing::MemoryEnv env;
  auto db = NewDatabase(env, JetVersion::kJet4);
  Pager& pager = db->pager();
  ASSERT_TRUE(pager.BeginWrite().ok());
  std::vector<uint32_t> pages;
  for (int i = 0; i < 10; ++i) pages.push_back(AllocatePage(pager).value());
  ASSERT_TRUE(FreePage(pager, pages[3]).ok());
  ASSERT_TRUE(FreePage(pager, pages[7]).ok());
  EXPECT_TRUE(MarkedFree(pager, pages[3]));
  const uint32_t count = pager.page_count();
  EXPECT_EQ(AllocatePage(pager).value(), pages[3]);
  EXPECT_EQ(AllocatePage(pager).value(), pages[7]);
  EXPECT_EQ(pager.page_count(), count);
  EXPECT_EQ(AllocatePage(pager).value(), count);
  EXPECT_FALSE(MarkedFree(pager, count));
  ASSERT_TRUE(pager.Commit().ok());
}

// Past what page 1 can describe, the global map's window moves forward; the
// pages before it count as used and every page after it keeps its state.
TEST(PageAllocation, TheGlobalMapOutgrowsPageOneInBothVersions) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    testing::MemoryEnv env;
    auto db = NewDatabase(env, version);
    Pager& pager = db->pager();
    const uint32_t wanted = version == JetVersion::kJet3 ? 17000 : 34000;
    ASSERT_TRUE(pager.BeginWrite().ok());
    uint32_t last = 0;
    for (uint32_t i = 0; i < wanted; ++i) {
      auto page = AllocatePage(pager);
      ASSERT_TRUE(page.ok()) << page.status().message();
      last = *page;
    }
    ASSERT_TRUE(pager.Commit().ok());
    auto global = ReadUsageMap(pager, RowLocation{1, 0}, true);
    ASSERT_TRUE(global.ok());
    EXPECT_GT(global->start_page, 0u);
    EXPECT_GE(global->start_page + global->covered_pages, last + 1);
    EXPECT_FALSE(MarkedFree(pager, last));
    EXPECT_FALSE(MarkedFree(pager, last - 100));
    auto report = CheckDatabase(*db);
    ASSERT_TRUE(report.ok());
    for (const std::string& p : report->problems) ADD_FAILURE() << p;
  }
}

}  // namespace
}  // namespace zorpa::jet
