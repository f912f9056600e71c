#include "platform/jet/format/page_allocation.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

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
  auto global = ReadGlobalMap(pager);
  EXPECT_TRUE(global.ok()) << global.status().message();
  return global->MarksFree(page, pager.page_count());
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

// Past what page 1 can describe, the global map becomes a reference map;
// a range the file grows into later gets its bitmap page when a page there
// is given back.
TEST(PageAllocation, TheGlobalMapOutgrowsPageOneInBothVersions) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    testing::MemoryEnv env;
    auto db = NewDatabase(env, version);
    Pager& pager = db->pager();
    const uint32_t per_bitmap = PagesPerBitmapPage(pager.format());
    const uint32_t wanted = per_bitmap + 600;
    // Page 1 holds its header, two slots and the second map besides the global one.
    const Format& f = pager.format();
    const uint32_t inline_limit = InlineMapCoverage(f.page_size - SlotTableEnd(f, 2) - StandardMapRowLength(f));
    ASSERT_TRUE(pager.BeginWrite().ok());
    while (pager.page_count() < inline_limit) ASSERT_TRUE(AllocatePage(pager).ok());
    auto full = ReadGlobalMap(pager);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->kind, UsageMap::Kind::kInline) << "the last page the inline map can describe";
    EXPECT_EQ(full->start_page + full->covered_pages, inline_limit);
    ASSERT_TRUE(AllocatePage(pager).ok());
    auto converted = ReadGlobalMap(pager);
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(converted->kind, UsageMap::Kind::kReference) << "one page past it";
    while (pager.page_count() < wanted) {
      auto page = AllocatePage(pager);
      ASSERT_TRUE(page.ok()) << page.status().message();
    }
    ASSERT_TRUE(pager.Commit().ok());
    auto global = ReadGlobalMap(pager);
    ASSERT_TRUE(global.ok()) << global.status().message();
    ASSERT_EQ(global->kind, UsageMap::Kind::kReference);
    EXPECT_EQ(global->bitmap_pages.size(), 1u) << "the second range has no free page yet";
    EXPECT_FALSE(MarkedFree(pager, wanted - 1));
    EXPECT_TRUE(MarkedFree(pager, wanted)) << "beyond the file";

    ASSERT_TRUE(pager.BeginWrite().ok());
    ASSERT_TRUE(FreePage(pager, 5000).ok());
    ASSERT_TRUE(FreePage(pager, wanted - 3).ok());
    ASSERT_TRUE(pager.Commit().ok());
    global = ReadGlobalMap(pager);
    ASSERT_TRUE(global.ok());
    EXPECT_EQ(global->bitmap_pages.size(), 2u);
    EXPECT_TRUE(MarkedFree(pager, 5000));
    EXPECT_TRUE(MarkedFree(pager, wanted - 3));
    EXPECT_FALSE(MarkedFree(pager, wanted - 2));
    EXPECT_FALSE(MarkedFree(pager, wanted)) << "the second bitmap page";

    ASSERT_TRUE(pager.BeginWrite().ok());
    EXPECT_EQ(AllocatePage(pager).value(), 5000u);
    EXPECT_EQ(AllocatePage(pager).value(), wanted - 3);
    const uint32_t count = pager.page_count();
    EXPECT_EQ(AllocatePage(pager).value(), count);
    ASSERT_TRUE(pager.Commit().ok());
    EXPECT_FALSE(MarkedFree(pager, count));
    EXPECT_FALSE(MarkedFree(pager, wanted - 3));

    auto report = CheckDatabase(*db);
    ASSERT_TRUE(report.ok());
    for (const std::string& p : report->problems) ADD_FAILURE() << p;
  }
}

// A table's inline map takes a page at the last bit of its window in place
// and turns into a reference map for one page past it; a reference map
// describes pages up to its last range and refuses one page past, unchanged.
TEST(PageAllocation, UsageMapsAtTheEndOfWhatTheyDescribe) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    testing::MemoryEnv env;
    auto db = NewDatabase(env, version);
    Pager& pager = db->pager();
    ASSERT_TRUE(pager.BeginWrite().ok());
    auto table = CreateTable(*db, NewTable{u"t", {{u"Nom", ColumnType::kText, 20}}, {}});
    ASSERT_TRUE(table.ok()) << table.status().message();
    const RowLocation owned = table->owned_map;
    const uint32_t first = AllocatePage(pager).value();
    ASSERT_TRUE(SetPageInUsageMap(pager, owned, first, true).ok());
    auto map = ReadUsageMap(pager, owned, /*keep_beyond_file=*/true);
    ASSERT_TRUE(map.ok());
    ASSERT_EQ(map->kind, UsageMap::Kind::kInline);
    const uint32_t last = map->start_page + map->covered_pages - 1;
    ASSERT_TRUE(SetPageInUsageMap(pager, owned, last, true).ok());
    map = ReadUsageMap(pager, owned, true);
    EXPECT_EQ(map->kind, UsageMap::Kind::kInline);
    EXPECT_EQ(map->pages, (std::vector<uint32_t>{first, last}));

    ASSERT_TRUE(SetPageInUsageMap(pager, owned, last + 1, true).ok());
    map = ReadUsageMap(pager, owned, true);
    ASSERT_TRUE(map.ok()) << map.status().message();
    EXPECT_EQ(map->kind, UsageMap::Kind::kReference);
    EXPECT_EQ(map->pages, (std::vector<uint32_t>{first, last, last + 1}));

    const uint32_t end = map->covered_pages;  // reference maps describe pages 0 .. end - 1
    ASSERT_TRUE(SetPageInUsageMap(pager, owned, end - 1, true).ok());
    auto before = ReadUsageMap(pager, owned, true);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->pages.back(), end - 1);
    const uint32_t pages_before = pager.page_count();
    Status refused = SetPageInUsageMap(pager, owned, end, true);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("ne peut pas décrire la page"), std::string::npos) << refused.message();
    auto after = ReadUsageMap(pager, owned, true);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->pages, before->pages);
    EXPECT_EQ(after->bitmap_pages, before->bitmap_pages);
    EXPECT_EQ(pager.page_count(), pages_before);
    pager.Rollback();
  }
}

void ExpectNoProblem(Database& db) {
  auto report = CheckDatabase(db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
}

std::vector<RowLocation> RowsOf(Database& db, const TableDef& t) {
  std::vector<RowLocation> rows;
  TableScan scan(db.pager(), t);
  while (scan.Next()) rows.push_back(scan.location());
  return rows;
}

// An Access file whose page-1 map carries type byte 1 over the inline layout
// (start page, then a bitmap that matches the file page for page), and one
// of whose tables has an empty reference map: a thousand inserts and deletes
// over several commits, pages taken and given back, the file checked after
// each commit and read by the other readers at the end.
TEST(PageAllocation, AnAccessFileWithATypeOneGlobalMapTakesAThousandInsertsAndDeletes) {
  const std::string fixtures = testing::FixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "skipped: no shared fixtures";
  const std::string folder = testing::MakeTempDir();
  const std::string path = folder + "/carte.mdb";
  ASSERT_TRUE(testing::CopyFile(fixtures + "/jet4/reference_global_map2000.mdb", path));
  OpenOptions options;
  options.read_only = false;
  auto opened = Database::Open(path, options);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Database& db = **opened;
  Pager& pager = db.pager();
  ExpectNoProblem(db);
  const uint32_t pages_before = pager.page_count();
  {
    auto global = ReadGlobalMap(pager);
    ASSERT_TRUE(global.ok()) << global.status().message();
    EXPECT_EQ(global->kind, UsageMap::Kind::kInline);
    EXPECT_EQ(global->covered_pages, 768u);
    EXPECT_FALSE(global->MarksFree(pages_before - 1, pages_before));
    EXPECT_TRUE(global->MarksFree(pages_before, pages_before));
  }

  // Pages taken and given back directly.
  ASSERT_TRUE(pager.BeginWrite().ok());
  std::vector<uint32_t> taken;
  for (int i = 0; i < 40; ++i) taken.push_back(AllocatePage(pager).value());
  EXPECT_EQ(taken.front(), pages_before);
  for (size_t i = 0; i < taken.size(); i += 2) ASSERT_TRUE(FreePage(pager, taken[i]).ok());
  ASSERT_TRUE(pager.Commit().ok());
  {
    PageRef page1 = pager.Read(1).value();
    const size_t row0 = ReadSlotEntry(pager.format(), Bytes(*page1), 0).start;
    EXPECT_EQ(MapType(Bytes(*page1).subspan(row0)), kInlineMapType) << "the type byte Access writes over the inline layout";
  }
  EXPECT_TRUE(MarkedFree(pager, taken[0]));
  EXPECT_FALSE(MarkedFree(pager, taken[1]));
  ASSERT_TRUE(pager.BeginWrite().ok());
  EXPECT_EQ(AllocatePage(pager).value(), taken[0]);
  ASSERT_TRUE(FreePage(pager, taken[0]).ok());
  ASSERT_TRUE(pager.Commit().ok());

  const char16_t* tables[] = {u"Table1", u"Table2", u"Table3", u"Table4"};
  std::map<std::u16string, std::vector<RowLocation>> previous;
  int serial = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(pager.BeginWrite().ok());
    for (const char16_t* name : tables) {
      auto t = db.OpenTable(name);
      ASSERT_TRUE(t.ok()) << t.status().message();
      TableWriter writer(db, *t);
      std::vector<RowLocation> inserted;
      for (int i = 0; i < 50; ++i, ++serial) {
        std::u16string text = Utf8ToUtf16("ligne " + std::to_string(serial) + " d'un essai de cartes des pages");
        std::vector<Value> values(t->columns.size(), Value::Null());
        for (size_t c = 0; c < values.size(); ++c) {
          const ColumnDef& column = t->columns[c];
          if (column.type == ColumnType::kText && c < 3) values[c] = Value::Text(text + std::u16string(1, char16_t(u'a' + c)));
          else if (column.type == ColumnType::kBoolean) values[c] = Value::Boolean(i % 2);
          else if (column.type == ColumnType::kDateTime) values[c] = Value::DateTime(40000 + serial);
          else if (column.type == ColumnType::kLong && !column.autonumber()) values[c] = Value::Integer(serial);
        }
        auto where = writer.Insert(values);
        ASSERT_TRUE(where.ok()) << Utf16ToUtf8(name) << " : " << where.status().message();
        inserted.push_back(*where);
      }
      for (size_t i = 0; i < previous[name].size(); ++i) {
        if (i % 3 == 2) continue;
        Status deleted = writer.Delete(previous[name][i]);
        ASSERT_TRUE(deleted.ok()) << deleted.message();
      }
      previous[name] = inserted;
    }
    Status committed = pager.Commit();
    ASSERT_TRUE(committed.ok()) << committed.message();
    ExpectNoProblem(db);
  }
  auto global = ReadGlobalMap(pager);
  ASSERT_TRUE(global.ok());
  EXPECT_GT(pager.page_count(), pages_before + 40);
  auto table2 = db.OpenTable(u"Table2");
  ASSERT_TRUE(table2.ok());
  EXPECT_EQ(RowsOf(db, *table2).size(), 5u * 50 - 4 * 34);
  auto owned = ReadUsageMap(pager, table2->owned_map);
  ASSERT_TRUE(owned.ok());
  EXPECT_EQ(owned->kind, UsageMap::Kind::kReference);
  EXPECT_EQ(owned->bitmap_pages.size(), 1u);
  EXPECT_FALSE(owned->pages.empty());
  opened->reset();

  testing::OracleVerdict oracles = testing::CompareWithOracles(folder);
  if (oracles.ran) {
    EXPECT_TRUE(oracles.agreed) << oracles.output;
  }
}

}  // namespace
}  // namespace zorpa::jet
