/*
 * Edits rows inside an in-memory data page while keeping the rows packed against the end of the
 * page and the slot table growing up towards them. Inserting reuses the first deleted slot through
 * the replace path, or else appends a new slot; deleting is a replacement by an empty row. Each
 * edit checks the slot table and the room before it touches a byte, so a refused edit leaves the
 * page as it was. Room is worked out from the slot table, and the free-space field is rewritten
 * from it after each change.
 */
#include "platform/jet/format/data_page_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zorpa::jet {
namespace {

uint16_t Count(const Format& f, const Page& p) { return SlotCount(f, Bytes(p)); }
SlotEntry Entry(const Format& f, const Page& p, uint16_t s) { return ReadSlotEntry(f, Bytes(p), s); }
uint16_t Start(const Format& f, const Page& p, uint16_t s) { return Entry(f, p, s).start; }
uint16_t End(const Format& f, const Page& p, uint16_t s) { return s == 0 ? uint16_t(f.page_size) : Start(f, p, s - 1); }

// The lowest byte used by rows (the page size when there are none).
uint16_t LowestRowStart(const Format& f, const Page& p) {
  uint16_t n = Count(f, p);
  // Rows are stored downwards in slot order, so the last slot has the lowest start, even if it is
  // deleted and empty.
  return n == 0 ? uint16_t(f.page_size) : Start(f, p, uint16_t(n - 1));
}

// The subtraction has no floor at zero: call it only when the rows lie above the slot table.
void UpdateFreeSpace(const Format& f, Page* p) {
  SetPageFreeSpace(p->data(), uint16_t(LowestRowStart(f, *p) - SlotTableEnd(f, Count(f, *p))));
}

// Rows must follow one another down from the end of the page, below the
// slot table: any other layout would have a change overwrite a row.
Status CheckSlotTable(const Format& f, const Page& p) {
  uint16_t n = Count(f, p);
  // Comes before the loop so that the entries read there lie inside the page.
  if (SlotTableEnd(f, n) > f.page_size) return Status::Corrupt("table des lignes plus grande que la page");
  for (uint16_t i = 0; i < n; ++i)
    if (Start(f, p, i) > End(f, p, i) || Start(f, p, i) < SlotTableEnd(f, n))
      return Status::Corrupt("lignes de la page non contiguës : modification refusée");
  return Status::Ok();
}

Status CheckSlot(const Format& f, const Page& p, uint16_t s) {
  if (s >= Count(f, p)) return Status::Corrupt("la ligne " + std::to_string(s) + " n'existe pas sur la page");
  return CheckSlotTable(f, p);
}

// Moves the rows stored below `slot` by `delta` bytes (negative: downwards)
// and fixes their offsets.
void SlideRowsBelow(const Format& f, Page* p, uint16_t slot, int delta) {
  uint16_t n = Count(f, *p);
  if (slot + 1 >= n) return;
  uint16_t low = LowestRowStart(f, *p);
  uint16_t high = Start(f, *p, slot);
  // The old and new ranges may overlap, hence memmove. With low 3000, high 3500 and delta -100,
  // 500 bytes move to 2900.
  std::memmove(p->data() + low + delta, p->data() + low, size_t(high - low));
  for (uint16_t i = uint16_t(slot + 1); i < n; ++i) {
    SlotEntry e = Entry(f, *p, i);
    e.start = uint16_t(e.start + delta);
    WriteSlotEntry(f, p->data(), i, e);
  }
}

}  // namespace

void InitDataPage(const Format& f, uint32_t owner, Page* page) {
  std::fill(page->begin(), page->end(), 0);
  StartPage(page->data(), kPageData);
  SetPageOwner(page->data(), owner);
  // The fill has left the slot count at 0, so the free space runs from the end of an empty table.
  SetPageFreeSpace(page->data(), uint16_t(f.page_size - SlotTableEnd(f, 0)));
}

uint16_t DataPageFreeSpace(const Format& f, const Page& page) {
  uint32_t table_end = SlotTableEnd(f, Count(f, page));
  uint16_t low = LowestRowStart(f, page);
  return low > table_end ? uint16_t(low - table_end) : 0;
}

bool DataPageHasFreeSlot(const Format& f, const Page& page) { return Count(f, page) < kMaxSlotsPerPage; }

Result<uint16_t> AppendRowToPage(const Format& f, Page* page, Bytes row, uint16_t flags) {
  ZORPA_RETURN_IF_ERROR(CheckSlotTable(f, *page));
  if (!DataPageHasFreeSlot(f, *page) || DataPageFreeSpace(f, *page) < SpaceForNewRow(uint32_t(row.size())))
    return Status::Constraint("plus de place sur la page");
  uint16_t n = Count(f, *page);
  uint16_t start = uint16_t(LowestRowStart(f, *page) - row.size());
  std::copy(row.begin(), row.end(), page->begin() + start);
  // The count must be raised before UpdateFreeSpace, which finds the lowest row through the last
  // slot.
  SetSlotCount(f, page->data(), uint16_t(n + 1));
  WriteSlotEntry(f, page->data(), n, SlotEntry{flags, start});
  UpdateFreeSpace(f, page);
  return n;
}

namespace {

// The first deleted slot, or -1.
int FirstDeletedSlot(const Format& f, const Page& page) {
  const uint16_t n = SlotCount(f, page);
  for (uint16_t s = 0; s < n; ++s)
    if ((ReadSlotEntry(f, page, s).flags & kSlotDeleted) == kSlotDeleted) return s;
  return -1;
}

}  // namespace

bool DataPageHasRoomWorthListing(const Format& f, const Page& page) { return DataPageHasRoomFor(f, page, f.page_size / 4); }

// Mirrors the choice PutRowInPage makes: only the first deleted slot is considered, even if a
// later one would offer more room.
bool DataPageHasRoomFor(const Format& f, const Page& page, uint32_t length) {
  if (f.data_header_size + 2u * SlotCount(f, page) > f.page_size) return false;
  const uint32_t free = DataPageFreeSpace(f, page);
  const int deleted = FirstDeletedSlot(f, page);
  if (deleted >= 0) {
    const uint32_t had = uint32_t(End(f, page, uint16_t(deleted)) - Start(f, page, uint16_t(deleted)));
    // The slot entry already exists, so only row bytes count: with 50 free and 30 still held by
    // the deleted slot, a row of 80 fits.
    return length <= free + had;
  }
  return DataPageHasFreeSlot(f, page) && free >= SpaceForNewRow(length);
}

Result<uint16_t> PutRowInPage(const Format& f, Page* page, Bytes row, uint16_t flags) {
  ZORPA_RETURN_IF_ERROR(CheckSlotTable(f, *page));
  const int deleted = FirstDeletedSlot(f, *page);
  if (deleted < 0) return AppendRowToPage(f, page, row, flags);
  ZORPA_RETURN_IF_ERROR(ReplaceRowInPage(f, page, uint16_t(deleted), row, flags));
  return uint16_t(deleted);
}

bool DataPageIsEmpty(const Format& f, const Page& page) {
  const uint16_t n = SlotCount(f, page);
  for (uint16_t s = 0; s < n; ++s)
    if ((ReadSlotEntry(f, page, s).flags & kSlotDeleted) != kSlotDeleted) return false;
  return true;
}

// `row` must not point into this page, since the slide moves bytes before the row is copied.
Status ReplaceRowInPage(const Format& f, Page* page, uint16_t slot, Bytes row, uint16_t flags) {
  ZORPA_RETURN_IF_ERROR(CheckSlot(f, *page, slot));
  int old_length = End(f, *page, slot) - Start(f, *page, slot);
  int delta = int(row.size()) - old_length;
  if (delta > int(DataPageFreeSpace(f, *page))) return Status::Constraint("plus de place sur la page");
  // A longer row pushes the lower ones down. If the row at 3900 to 4000 grows to 140 bytes, delta
  // is 40, the rows below drop by 40 and the new start is 3860.
  SlideRowsBelow(f, page, slot, -delta);
  uint16_t start = uint16_t(End(f, *page, slot) - row.size());
  std::copy(row.begin(), row.end(), page->begin() + start);
  WriteSlotEntry(f, page->data(), slot, SlotEntry{flags, start});
  UpdateFreeSpace(f, page);
  return Status::Ok();
}

// The slot stays in the table with no bytes, so the other rows keep their slot numbers and
// PutRowInPage can reuse it.
Status DeleteRowFromPage(const Format& f, Page* page, uint16_t slot) {
  return ReplaceRowInPage(f, page, slot, Bytes(), kSlotDeleted);
}

Result<SlotView> ReadSlot(const Format& f, const Page& page, uint16_t slot) {
  ZORPA_RETURN_IF_ERROR(CheckSlot(f, page, slot));
  SlotView v;
  v.flags = Entry(f, page, slot).flags;
  v.row = Bytes(page).subspan(Start(f, page, slot), size_t(End(f, page, slot) - Start(f, page, slot)));
  return v;
}

}  // namespace zorpa::jet
