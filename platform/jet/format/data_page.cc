/*
 * Turns the bytes of a data page into checked slots and rows, answering Corrupt where the layout
 * does not hold. Parsing checks the size, the page type and the extent of the slot table once; the
 * bounds of a row are checked only when its slot is asked for. ReadRowAt runs the whole path, from
 * a row pointer to the row's bytes.
 */
#include "platform/jet/format/data_page.h"

#include <string>

namespace zorpa::jet {
namespace {
std::string Where(uint32_t page) { return "page " + std::to_string(page); }
}  // namespace

Result<DataPage> DataPage::Parse(const Format& format, uint32_t page_number, PageRef page) {
  ZORPA_ASSIGN_OR_RETURN(DataPage dp, ParseInPlace(format, page_number, Bytes(*page)));
  // The view built above points into this page, so dp keeps the reference beside it.
  dp.page_ = std::move(page);
  return dp;
}

Result<DataPage> DataPage::ParseInPlace(const Format& format, uint32_t page_number, Bytes b) {
  if (b.size() != format.page_size) return Status::Corrupt(Where(page_number) + " : page incomplète");
  if (PageType(b) != kPageData) return Status::Corrupt(Where(page_number) + " : une page de données était attendue");
  uint16_t slots = SlotCount(format, b);
  if (SlotTableEnd(format, slots) > format.page_size)
    return Status::Corrupt(Where(page_number) + " : table des lignes plus grande que la page");
  return DataPage(format, page_number, b, nullptr, slots);
}

Result<SlotInfo> DataPage::Slot(uint16_t slot) const {
  if (slot >= slot_count_)
    return Status::Corrupt(Where(page_number_) + " : la ligne " + std::to_string(slot) + " n'existe pas");
  Bytes b = bytes();
  const SlotEntry entry = ReadSlotEntry(*format_, b, slot);
  SlotInfo s;
  s.flags = entry.flags;
  s.start = entry.start;
  // With starts 4000 and 3900 on a 4096-byte page, row 0 covers 4000 to 4095 and row 1 covers 3900
  // to 3999.
  s.end = slot == 0 ? uint16_t(format_->page_size) : ReadSlotEntry(*format_, b, uint16_t(slot - 1)).start;
  if (s.start < SlotTableEnd(*format_, slot_count_) || s.end > format_->page_size || s.start > s.end) {
    if (s.deleted()) {  // a deleted slot's bytes are never read; keep it harmless
      s.start = s.end = uint16_t(format_->page_size);
      return s;
    }
    return Status::Corrupt(Where(page_number_) + " : la ligne " + std::to_string(slot) + " déborde de la page");
  }
  return s;
}

// `*holder` is set only once the slot has passed its checks; on an error it keeps its former
// value.
Result<Bytes> ReadRowAt(Pager& pager, RowLocation where, PageRef* holder) {
  ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(where.page));
  ZORPA_ASSIGN_OR_RETURN(DataPage dp, DataPage::Parse(pager.format(), where.page, page));
  ZORPA_ASSIGN_OR_RETURN(SlotInfo s, dp.Slot(where.slot));
  *holder = page;
  return Bytes(*page).subspan(s.start, s.length());
}

}  // namespace zorpa::jet
