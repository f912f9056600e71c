// Rows on data pages at the exact limit of the page and one byte past it, in
// both versions: what fits is written, what does not is refused with the
// page left byte for byte as it was.
#include "platform/jet/format/data_page_writer.h"

#include <gtest/gtest.h>

#include "platform/jet/rows/row_codec.h"
#include "platform/jet/db/table_creator.h"

namespace zorpa::jet {
namespace {

class DataPageLimits : public ::testing::TestWithParam<JetVersion> {
 protected:
  const Format& f() const { return Format::For(GetParam()); }
  Page NewPage() const {
    Page page(f().page_size);
    InitDataPage(f(), 7, &page);
    return page;
  }
  static std::vector<uint8_t> Bytes(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }
};

TEST_P(DataPageLimits, ARowFillsTheRoomExactlyAndNotOneByteMore) {
  const uint32_t room = f().page_size - f().data_header_size;
  {
    Page page = NewPage();
    ASSERT_EQ(DataPageFreeSpace(f(), page), room);
    const Page before = page;
    auto refused = AppendRowToPage(f(), &page, Bytes(room - 1, 0xAB));
    ASSERT_FALSE(refused.ok()) << "the row and its slot need one byte more than the page has";
    EXPECT_EQ(refused.status().code(), Code::kConstraint);
    EXPECT_EQ(page, before);
    auto slot = AppendRowToPage(f(), &page, Bytes(room - 2, 0xAB));
    ASSERT_TRUE(slot.ok()) << slot.status().message();
    EXPECT_EQ(DataPageFreeSpace(f(), page), 0);
    EXPECT_EQ(PageFreeSpace(jet::Bytes(page)), 0) << "the header says so too";
    auto view = ReadSlot(f(), page, *slot);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view->row.size(), room - 2);
    const Page full = page;
    EXPECT_FALSE(AppendRowToPage(f(), &page, {}).ok()) << "not even an empty row: its slot takes two bytes";
    EXPECT_EQ(page, full);
  }
  {
    // A row grows in place by exactly the free room; the row below it keeps its bytes.
    Page page = NewPage();
    ASSERT_TRUE(AppendRowToPage(f(), &page, Bytes(100, 1)).ok());
    ASSERT_TRUE(AppendRowToPage(f(), &page, Bytes(50, 2)).ok());
    const uint16_t free = DataPageFreeSpace(f(), page);
    const Page before = page;
    EXPECT_FALSE(ReplaceRowInPage(f(), &page, 0, Bytes(100 + free + 1, 3), 0).ok());
    EXPECT_EQ(page, before);
    ASSERT_TRUE(ReplaceRowInPage(f(), &page, 0, Bytes(100 + free, 3), 0).ok());
    EXPECT_EQ(DataPageFreeSpace(f(), page), 0);
    EXPECT_EQ(ReadSlot(f(), page, 0)->row.size(), 100u + free);
    jet::Bytes below = ReadSlot(f(), page, 1)->row;
    EXPECT_EQ(std::vector<uint8_t>(below.begin(), below.end()), Bytes(50, 2));
  }
}

TEST_P(DataPageLimits, NoMoreThan255SlotsWhateverRoomIsLeft) {
  Page page = NewPage();
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(AppendRowToPage(f(), &page, Bytes(1, uint8_t(i))).ok()) << i;
  ASSERT_GT(DataPageFreeSpace(f(), page), 3);
  const Page before = page;
  EXPECT_FALSE(AppendRowToPage(f(), &page, Bytes(1, 0)).ok());
  EXPECT_EQ(page, before);
}

// A deleted slot is taken again before a new one: on a page whose 255 slots
// are all used, one deleted row makes room for the next, in its slot, with
// the rows around it kept; the row may fill the room exactly since no new
// slot is needed.
TEST_P(DataPageLimits, ADeletedSlotServesAgain) {
  Page page = NewPage();
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(AppendRowToPage(f(), &page, Bytes(4, uint8_t(i))).ok()) << i;
  ASSERT_TRUE(DeleteRowFromPage(f(), &page, 7).ok());
  ASSERT_TRUE(DeleteRowFromPage(f(), &page, 200).ok());
  const uint16_t free = DataPageFreeSpace(f(), page);
  EXPECT_TRUE(DataPageHasRoomFor(f(), page, free));
  EXPECT_FALSE(DataPageHasRoomFor(f(), page, free + 1u));
  const Page before = page;
  EXPECT_FALSE(PutRowInPage(f(), &page, Bytes(free + 1u, 9)).ok());
  EXPECT_EQ(page, before);
  auto slot = PutRowInPage(f(), &page, Bytes(free, 9), kSlotSkip);
  ASSERT_TRUE(slot.ok()) << slot.status().message();
  EXPECT_EQ(*slot, 7);
  EXPECT_EQ(ReadSlot(f(), page, 7)->flags, kSlotSkip);
  EXPECT_EQ(ReadSlot(f(), page, 7)->row.size(), free);
  for (uint16_t s : {uint16_t(6), uint16_t(8), uint16_t(254)}) {
    jet::Bytes row = ReadSlot(f(), page, s)->row;
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.end()), Bytes(4, uint8_t(s))) << s;
  }
  EXPECT_FALSE(DataPageIsEmpty(f(), page));
  EXPECT_EQ(*PutRowInPage(f(), &page, {}), 200) << "the next deleted slot";
  EXPECT_FALSE(PutRowInPage(f(), &page, {}).ok()) << "no slot left";

  Page emptied = NewPage();
  ASSERT_TRUE(AppendRowToPage(f(), &emptied, Bytes(10, 1)).ok());
  ASSERT_TRUE(AppendRowToPage(f(), &emptied, Bytes(10, 2)).ok());
  ASSERT_TRUE(DeleteRowFromPage(f(), &emptied, 1).ok());
  EXPECT_FALSE(DataPageIsEmpty(f(), emptied));
  ASSERT_TRUE(DeleteRowFromPage(f(), &emptied, 0).ok());
  EXPECT_TRUE(DataPageIsEmpty(f(), emptied));
}

// Slot offsets that contradict each other (a row said to start above the row
// stored before it) would have the new row written over an old one.
TEST_P(DataPageLimits, ContradictorySlotsRefuseEveryChange) {
  Page page = NewPage();
  ASSERT_TRUE(AppendRowToPage(f(), &page, Bytes(40, 1)).ok());
  ASSERT_TRUE(AppendRowToPage(f(), &page, Bytes(40, 2)).ok());
  WriteSlotEntry(f(), page.data(), 1, SlotEntry{0, uint16_t(f().page_size - 20)});  // row 1 inside row 0
  const Page before = page;
  auto appended = AppendRowToPage(f(), &page, Bytes(10, 3));
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.status().code(), Code::kCorrupt);
  EXPECT_FALSE(ReplaceRowInPage(f(), &page, 0, Bytes(30, 3), 0).ok());
  EXPECT_FALSE(DeleteRowFromPage(f(), &page, 1).ok());
  EXPECT_EQ(page, before);
}

// A row of exactly the largest size a data page takes, and one byte more.
TEST_P(DataPageLimits, TheLargestRowIsEncodedAndOneByteMoreIsRefused) {
  NewTable design{u"t", {}, {}};
  for (int i = 0; i < 16; ++i) design.columns.push_back({u"c" + std::u16string(1, char16_t(u'a' + i)), ColumnType::kBinary, 255});
  auto table = PlanTableDef(f(), design);
  ASSERT_TRUE(table.ok()) << table.status().message();
  auto encode = [&](size_t total) {
    std::vector<FieldBytes> fields(table->columns.size());
    for (FieldBytes& field : fields) {
      size_t n = std::min<size_t>(total, 255);
      field.present = true;
      field.bytes.assign(n, 0x5A);
      total -= n;
    }
    return EncodeRow(f(), *table, fields);
  };
  size_t exact = 0;
  while (true) {
    auto row = encode(exact);
    ASSERT_TRUE(row.ok()) << "no size reaches the limit exactly: " << row.status().message();
    if (row->size() == f().max_row_size) break;
    ASSERT_LT(row->size(), f().max_row_size);
    ++exact;
  }
  auto refused = encode(exact + 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().code(), Code::kConstraint);
  EXPECT_NE(refused.status().message().find("trop grand"), std::string::npos);
  // The largest row still fits an empty page.
  Page page = NewPage();
  EXPECT_TRUE(AppendRowToPage(f(), &page, *encode(exact)).ok());
}

INSTANTIATE_TEST_SUITE_P(BothVersions, DataPageLimits, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

}  // namespace
}  // namespace zorpa::jet
