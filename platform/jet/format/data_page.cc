#include "platform/jet/format/data_page.h"

#include <string>

namespace zorpa::jet {
namespace {
std::string Where(uint32_t page) { return "page " + std::to_string(page); }
}  // namespace

Result<DataPage> DataPage::Parse(const Format& format, uint32_t page_number, PageRef page) {
  Bytes b(*page);
  if (b[0] != kPageData) return Status::Corrupt(Where(page_number) + " : une page de données était attendue");
  uint16_t slots = U16(b, format.data_row_count_offset);
  if (format.data_header_size + 2u * slots > format.page_size)
    return Status::Corrupt(Where(page_number) + " : table des lignes plus grande que la page");
  return DataPage(format, page_number, std::move(page), slots);
}

Result<SlotInfo> DataPage::Slot(uint16_t slot) const {
  if (slot >= slot_count_)
    return Status::Corrupt(Where(page_number_) + " : la ligne " + std::to_string(slot) + " n'existe pas");
  Bytes b = bytes();
  size_t table = format_->data_header_size;
  uint16_t raw = U16(b, table + 2u * slot);
  SlotInfo s;
  s.flags = raw & uint16_t(~kSlotOffsetMask);
  s.start = raw & kSlotOffsetMask;
  s.end = slot == 0 ? uint16_t(format_->page_size) : uint16_t(U16(b, table + 2u * (slot - 1)) & kSlotOffsetMask);
  size_t table_end = table + 2u * slot_count_;
  if (s.start < table_end || s.end > format_->page_size || s.start > s.end) {
    if (s.deleted()) {  // a deleted slot's bytes are never read; keep it harmless
      s.start = s.end = uint16_t(format_->page_size);
      return s;
    }
    return Status::Corrupt(Where(page_number_) + " : la ligne " + std::to_string(slot) + " déborde de la page");
  }
  return s;
}

Result<Bytes> ReadRowAt(Pager& pager, RowLocation where, PageRef* holder) {
  ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(where.page));
  ZORPA_ASSIGN_OR_RETURN(DataPage dp, DataPage::Parse(pager.format(), where.page, page));
  ZORPA_ASSIGN_OR_RETURN(SlotInfo s, dp.Slot(where.slot));
  *holder = page;
  return Bytes(*page).subspan(s.start, s.length());
}

}  // namespace zorpa::jet
