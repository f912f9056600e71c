#include "platform/jet/format/data_page_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zorpa::jet {
namespace {

constexpr uint16_t kMaxSlots = 255;

uint16_t SlotCount(const Format& f, const Page& p) { return U16(Bytes(p), f.data_row_count_offset); }
uint16_t RawSlot(const Format& f, const Page& p, uint16_t s) { return U16(Bytes(p), f.data_header_size + 2u * s); }
void SetRawSlot(const Format& f, Page* p, uint16_t s, uint16_t v) { PutU16(p->data() + f.data_header_size + 2u * s, v); }
uint16_t Start(const Format& f, const Page& p, uint16_t s) { return RawSlot(f, p, s) & kSlotOffsetMask; }
uint16_t End(const Format& f, const Page& p, uint16_t s) { return s == 0 ? uint16_t(f.page_size) : Start(f, p, s - 1); }

// The lowest byte used by rows (the page size when there are none).
uint16_t LowestRowStart(const Format& f, const Page& p) {
  uint16_t n = SlotCount(f, p);
  return n == 0 ? uint16_t(f.page_size) : Start(f, p, uint16_t(n - 1));
}

void UpdateFreeSpace(const Format& f, Page* p) {
  uint32_t table_end = f.data_header_size + 2u * SlotCount(f, *p);
  PutU16(p->data() + 2, uint16_t(LowestRowStart(f, *p) - table_end));
}

// Rows must follow one another down from the end of the page, below the
// slot table: any other layout would have a change overwrite a row.
Status CheckSlotTable(const Format& f, const Page& p) {
  uint16_t n = SlotCount(f, p);
  if (f.data_header_size + 2u * n > f.page_size) return Status::Corrupt("table des lignes plus grande que la page");
  for (uint16_t i = 0; i < n; ++i)
    if (Start(f, p, i) > End(f, p, i) || Start(f, p, i) < f.data_header_size + 2u * n)
      return Status::Corrupt("lignes de la page non contiguës : modification refusée");
  return Status::Ok();
}

Status CheckSlot(const Format& f, const Page& p, uint16_t s) {
  if (s >= SlotCount(f, p)) return Status::Corrupt("la ligne " + std::to_string(s) + " n'existe pas sur la page");
  return CheckSlotTable(f, p);
}

// Moves the rows stored below `slot` by `delta` bytes (negative: downwards)
// and fixes their offsets.
void SlideRowsBelow(const Format& f, Page* p, uint16_t slot, int delta) {
  uint16_t n = SlotCount(f, *p);
  if (slot + 1 >= n) return;
  uint16_t low = LowestRowStart(f, *p);
  uint16_t high = Start(f, *p, slot);
  std::memmove(p->data() + low + delta, p->data() + low, size_t(high - low));
  for (uint16_t i = uint16_t(slot + 1); i < n; ++i) {
    uint16_t raw = RawSlot(f, *p, i);
    uint16_t start = uint16_t((raw & kSlotOffsetMask) + delta);
    SetRawSlot(f, p, i, uint16_t((raw & ~kSlotOffsetMask) | start));
  }
}

}  // namespace

void InitDataPage(const Format& f, uint32_t owner, Page* page) {
  std::fill(page->begin(), page->end(), 0);
  (*page)[0] = kPageData;
  (*page)[1] = 0x01;
  PutU32(page->data() + 4, owner);
  PutU16(page->data() + 2, uint16_t(f.page_size - f.data_header_size));
}

uint16_t DataPageFreeSpace(const Format& f, const Page& page) {
  uint32_t table_end = f.data_header_size + 2u * SlotCount(f, page);
  uint16_t low = LowestRowStart(f, page);
  return low > table_end ? uint16_t(low - table_end) : 0;
}

bool DataPageHasFreeSlot(const Format& f, const Page& page) { return SlotCount(f, page) < kMaxSlots; }

Result<uint16_t> AppendRowToPage(const Format& f, Page* page, Bytes row, uint16_t flags) {
  ZORPA_RETURN_IF_ERROR(CheckSlotTable(f, *page));
  if (!DataPageHasFreeSlot(f, *page) || DataPageFreeSpace(f, *page) < SpaceForNewRow(uint32_t(row.size())))
    return Status::Constraint("plus de place sur la page");
  uint16_t n = SlotCount(f, *page);
  uint16_t start = uint16_t(LowestRowStart(f, *page) - row.size());
  std::copy(row.begin(), row.end(), page->begin() + start);
  PutU16(page->data() + f.data_row_count_offset, uint16_t(n + 1));
  SetRawSlot(f, page, n, uint16_t(start | flags));
  UpdateFreeSpace(f, page);
  return n;
}

Status ReplaceRowInPage(const Format& f, Page* page, uint16_t slot, Bytes row, uint16_t flags) {
  ZORPA_RETURN_IF_ERROR(CheckSlot(f, *page, slot));
  int old_length = End(f, *page, slot) - Start(f, *page, slot);
  int delta = int(row.size()) - old_length;
  if (delta > int(DataPageFreeSpace(f, *page))) return Status::Constraint("plus de place sur la page");
  SlideRowsBelow(f, page, slot, -delta);
  uint16_t start = uint16_t(End(f, *page, slot) - row.size());
  std::copy(row.begin(), row.end(), page->begin() + start);
  SetRawSlot(f, page, slot, uint16_t(start | flags));
  UpdateFreeSpace(f, page);
  return Status::Ok();
}

Status DeleteRowFromPage(const Format& f, Page* page, uint16_t slot) {
  return ReplaceRowInPage(f, page, slot, Bytes(), kSlotDeleted);
}

Result<SlotView> ReadSlot(const Format& f, const Page& page, uint16_t slot) {
  ZORPA_RETURN_IF_ERROR(CheckSlot(f, page, slot));
  SlotView v;
  v.flags = RawSlot(f, page, slot) & uint16_t(~kSlotOffsetMask);
  v.row = Bytes(page).subspan(Start(f, page, slot), size_t(End(f, page, slot) - Start(f, page, slot)));
  return v;
}

}  // namespace zorpa::jet
