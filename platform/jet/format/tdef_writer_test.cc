#include "platform/jet/format/tdef_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/jet/db/catalog.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::MemoryEnv;

void ExpectSameColumns(const TableDef& want, const TableDef& got) {
  ASSERT_EQ(want.columns.size(), got.columns.size());
  for (size_t i = 0; i < want.columns.size(); ++i) {
    const ColumnDef& a = want.columns[i];
    const ColumnDef& b = got.columns[i];
    SCOPED_TRACE(std::string(a.name.begin(), a.name.end()));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.var_index, b.var_index);
    EXPECT_EQ(a.fixed_offset, b.fixed_offset);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.extra_flags, b.extra_flags);
    EXPECT_EQ(a.code_page, b.code_page);
    if (a.type == ColumnType::kDecimal) {
      EXPECT_EQ(a.precision, b.precision);
      EXPECT_EQ(a.scale, b.scale);
    } else {
      EXPECT_EQ(a.sort_order, b.sort_order);
      EXPECT_EQ(a.sort_version, b.sort_version);
    }
    EXPECT_EQ(a.lval_owned_map, b.lval_owned_map);
    EXPECT_EQ(a.lval_free_map, b.lval_free_map);
  }
}

void ExpectSameIndexes(const TableDef& want, const TableDef& got) {
  ASSERT_EQ(want.real_indexes.size(), got.real_indexes.size());
  for (size_t i = 0; i < want.real_indexes.size(); ++i) {
    const RealIndexDef& a = want.real_indexes[i];
    const RealIndexDef& b = got.real_indexes[i];
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (size_t k = 0; k < a.columns.size(); ++k) {
      EXPECT_EQ(a.columns[k].column_number, b.columns[k].column_number);
      EXPECT_EQ(a.columns[k].ascending, b.columns[k].ascending);
    }
    EXPECT_EQ(a.usage_map, b.usage_map);
    EXPECT_EQ(a.root_page, b.root_page);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.count_a, b.count_a);
    EXPECT_EQ(a.count_b, b.count_b);
  }
  ASSERT_EQ(want.logical_indexes.size(), got.logical_indexes.size());
  for (size_t i = 0; i < want.logical_indexes.size(); ++i) {
    const LogicalIndexDef& a = want.logical_indexes[i];
    const LogicalIndexDef& b = got.logical_indexes[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.real_index, b.real_index);
    EXPECT_EQ(a.foreign_key_side, b.foreign_key_side);
    EXPECT_EQ(a.foreign_index, b.foreign_index);
    EXPECT_EQ(a.foreign_table, b.foreign_table);
    EXPECT_EQ(a.cascade_updates, b.cascade_updates);
    EXPECT_EQ(a.cascade_deletes, b.cascade_deletes);
    EXPECT_EQ(a.index_type, b.index_type);
  }
}

void ExpectSameTableDef(const TableDef& want, const TableDef& got) {
  EXPECT_EQ(want.row_count, got.row_count);
  EXPECT_EQ(want.last_autonumber, got.last_autonumber);
  EXPECT_EQ(want.table_type, got.table_type);
  EXPECT_EQ(want.max_cols, got.max_cols);
  EXPECT_EQ(want.num_var_cols, got.num_var_cols);
  EXPECT_EQ(want.num_cols, got.num_cols);
  EXPECT_EQ(want.owned_map, got.owned_map);
  EXPECT_EQ(want.free_map, got.free_map);
  ExpectSameColumns(want, got);
  ExpectSameIndexes(want, got);
}

// Puts page images into a copy of a file at their page numbers, growing it.
void PlacePages(const Format& f, std::vector<uint8_t>* file, std::span<const uint32_t> numbers,
                const std::vector<Page>& pages) {
  for (size_t i = 0; i < numbers.size(); ++i) {
    size_t at = size_t(numbers[i]) * f.page_size;
    if (file->size() < at + f.page_size) file->resize(at + f.page_size, 0);
    std::copy(pages[i].begin(), pages[i].end(), file->begin() + at);
  }
}

class TdefRoundTrip : public ::testing::TestWithParam<const char*> {};

// Every table of the Access-made files, system tables included: written
// again from what the reader made of it, it reads back the same, at the same
// length.
TEST_P(TdefRoundTrip, EveryTableOfAnAccessFileReadsBackTheSame) {
  std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no shared fixtures";
  std::string path = dir + "/" + GetParam();
  std::vector<uint8_t> original = testing::ReadWholeFile(path);
  ASSERT_FALSE(original.empty());
  MemoryEnv env;
  env.SetContents("a.mdb", original);
  auto pager = Pager::Open(&env, "a.mdb", OpenMode::kReadOnly);
  ASSERT_TRUE(pager.ok()) << pager.status().message();
  const Format& f = (*pager)->format();
  auto catalog = ReadCatalog(**pager);
  ASSERT_TRUE(catalog.ok()) << catalog.status().message();

  std::vector<uint8_t> rewritten = original;
  std::vector<TableDef> tables;
  for (const CatalogEntry& e : *catalog) {
    if (!e.is_table()) continue;
    auto t = ReadTableDef(**pager, uint32_t(e.id));
    ASSERT_TRUE(t.ok()) << t.status().message();
    auto buffer = EncodeTableDef(f, *t);
    ASSERT_TRUE(buffer.ok()) << buffer.status().message();
    EXPECT_EQ(buffer->size(), t->length) << "table " << std::string(e.name.begin(), e.name.end());
    ASSERT_EQ(TdefPageCount(f, buffer->size()), t->pages.size());
    PlacePages(f, &rewritten, t->pages, SplitTdefIntoPages(f, *buffer, t->pages).value());
    tables.push_back(std::move(*t));
  }
  ASSERT_GE(tables.size(), 4u);

  MemoryEnv env2;
  env2.SetContents("b.mdb", rewritten);
  auto pager2 = Pager::Open(&env2, "b.mdb", OpenMode::kReadOnly);
  ASSERT_TRUE(pager2.ok());
  for (const TableDef& want : tables) {
    SCOPED_TRACE("tdef page " + std::to_string(want.tdef_page));
    auto got = ReadTableDef(**pager2, want.tdef_page);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got->pages, want.pages);
    ExpectSameTableDef(want, *got);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TdefRoundTrip,
                         ::testing::Values("jet4/adox2000.mdb", "jet4/indexes2000.mdb", "jet4/numeric2000.mdb",
                                           "jet4/sample2000.mdb", "jet3/types97.mdb", "jet3/indexes97.mdb"));

// A table with many columns of long names: the definition runs over several
// pages, chained, the last one ending the chain, Jet 4 pages telling their
// free space.
TEST(TdefWriter, LongDefinitionSpansContinuationPages) {
  std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no shared fixtures";
  for (const char* name : {"jet4/adox2000.mdb", "jet3/types97.mdb"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = testing::ReadWholeFile(dir + "/" + name);
    ASSERT_FALSE(file.empty());
    bool jet3 = file[0x14] == 0;
    const Format& f = Format::For(jet3 ? JetVersion::kJet3 : JetVersion::kJet4);
    TableDef t;
    t.table_type = 'N';
    uint16_t offset = 0;
    for (uint16_t i = 0; i < 200; ++i) {
      ColumnDef c;
      c.type = i % 3 == 0 ? ColumnType::kText : (i % 3 == 1 ? ColumnType::kLong : ColumnType::kMemo);
      c.number = i;
      c.name = u"Colonne numéro " + std::u16string(1, char16_t(u'A' + i % 26)) + u" du tableau " +
               std::u16string(1, char16_t(u'0' + i % 10));
      if (c.type == ColumnType::kLong) {
        c.flags = 0x03;
        c.fixed_offset = offset;
        offset += 4;
        c.length = 4;
      } else {
        c.flags = 0x02;
        c.var_index = t.num_var_cols++;
        c.length = c.type == ColumnType::kText ? 100 : 0;
        if (c.type == ColumnType::kMemo) {
          c.lval_owned_map = RowLocation{40, 3};
          c.lval_free_map = RowLocation{40, 4};
        }
      }
      c.code_page = jet3 ? 1252 : 0;
      t.columns.push_back(c);
    }
    t.max_cols = t.num_cols = 200;
    t.owned_map = {40, 0};
    t.free_map = {40, 1};
    RealIndexDef r;
    r.columns = {{1, true}, {0, false}};
    r.usage_map = {40, 2};
    r.root_page = 41;
    r.flags = jet3 ? 0x09 : 0x89;
    r.count_b = 7;
    t.real_indexes.push_back(r);
    LogicalIndexDef l;
    l.name = u"PrimaryKey";
    l.index_type = 1;
    l.cascade_updates = l.cascade_deletes = 4;
    t.logical_indexes.push_back(l);

    auto buffer = EncodeTableDef(f, t);
    ASSERT_TRUE(buffer.ok()) << buffer.status().message();
    uint32_t count = TdefPageCount(f, buffer->size());
    ASSERT_GE(count, 2u);
    std::vector<uint32_t> numbers;
    uint32_t first = uint32_t(file.size() / f.page_size);
    for (uint32_t i = 0; i < count; ++i) numbers.push_back(first + count - 1 - i);  // chained backwards
    std::vector<Page> pages = SplitTdefIntoPages(f, *buffer, numbers).value();
    if (f.jet4()) {
      EXPECT_EQ(PageFreeSpace(Bytes(pages[0])), 0) << "a full page has no free space";
    } else {
      EXPECT_EQ(pages.back()[2], 'V');
    }
    EXPECT_EQ(PageOwner(Bytes(pages.back())), 0u) << "the last page has no next";
    PlacePages(f, &file, numbers, pages);

    MemoryEnv env;
    env.SetContents("t.mdb", file);
    auto pager = Pager::Open(&env, "t.mdb", OpenMode::kReadOnly);
    ASSERT_TRUE(pager.ok());
    auto got = ReadTableDef(**pager, numbers[0]);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got->pages, numbers);
    EXPECT_EQ(got->length, buffer->size());
    t.num_cols = 200;
    ExpectSameTableDef(t, *got);
  }
}

// A definition exactly filling its pages and one byte more: the page count
// steps at the exact limit, every byte lands on a page, and a split over one
// page too few or too many is refused instead of cutting the definition.
TEST(TdefWriter, PagesAreCountedAtTheirExactLimit) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    const Format& f = Format::For(version);
    const size_t ps = f.page_size, more = f.page_size - 8;
    struct Case {
      size_t length;
      uint32_t pages;
    } cases[] = {{ps, 1}, {ps + 1, 2}, {ps + more, 2}, {ps + more + 1, 3}};
    for (const Case& c : cases) {
      SCOPED_TRACE("Jet " + std::to_string(version == JetVersion::kJet3 ? 3 : 4) + ", " + std::to_string(c.length) + " bytes");
      std::vector<uint8_t> buffer(c.length);
      for (size_t i = 8; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7 + 1);
      ASSERT_EQ(TdefPageCount(f, buffer.size()), c.pages);
      std::vector<uint32_t> numbers;
      for (uint32_t i = 0; i <= c.pages; ++i) numbers.push_back(10 + i);
      EXPECT_FALSE(SplitTdefIntoPages(f, buffer, std::span(numbers).first(c.pages - 1)).ok());
      EXPECT_FALSE(SplitTdefIntoPages(f, buffer, numbers).ok()) << "one page too many";
      auto pages = SplitTdefIntoPages(f, buffer, std::span(numbers).first(c.pages));
      ASSERT_TRUE(pages.ok()) << pages.status().message();
      const size_t head = kPageHeadSize;
      std::vector<uint8_t> joined(pages->front().begin() + head, pages->front().end());
      for (size_t i = 1; i < pages->size(); ++i) joined.insert(joined.end(), (*pages)[i].begin() + head, (*pages)[i].end());
      joined.resize(buffer.size() - head);
      EXPECT_TRUE(std::equal(joined.begin(), joined.end(), buffer.begin() + head));
      if (f.jet4()) EXPECT_EQ(PageFreeSpace(Bytes(pages->back())), c.length == ps || c.length == ps + more ? 0 : ps - 9 - 8);
    }
  }
}

TEST(TdefWriter, RefusesWhatCannotBeStored) {
  TableDef empty;
  empty.table_type = 'N';
  EXPECT_FALSE(EncodeTableDef(kJet4Format, empty).ok()) << "no column";

  TableDef t;
  t.table_type = 'N';
  t.max_cols = 1;
  ColumnDef c;
  c.name = u"Prix €";
  c.type = ColumnType::kLong;
  t.columns.push_back(c);
  EXPECT_TRUE(EncodeTableDef(kJet3Format, t).ok()) << "€ is in code page 1252";
  t.columns[0].name = u"Ω";
  EXPECT_FALSE(EncodeTableDef(kJet3Format, t).ok()) << "Ω has no byte in code page 1252";
  EXPECT_TRUE(EncodeTableDef(kJet4Format, t).ok());

  RealIndexDef r;  // no column
  t.real_indexes.push_back(r);
  EXPECT_FALSE(EncodeTableDef(kJet4Format, t).ok());
}

}  // namespace
}  // namespace zorpa::jet
