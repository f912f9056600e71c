// A data page: a slot table at the top, rows stored from the end downwards.
// Row lengths are implicit: row i ends where row i-1 starts.
#pragma once

#include <cstdint>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/format.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Where a row lives: the page and the slot. Index entries and bookmarks use it.
struct RowLocation {
  uint32_t page = 0;
  uint16_t slot = 0;
  bool operator==(const RowLocation&) const = default;
  auto operator<=>(const RowLocation&) const = default;
};

// The 4-byte row pointers of table definitions, usage maps, long values and
// moved rows: slot byte, then page (24 bits, little-endian). (Index entries
// store theirs the other way round: see index_page.h.)
inline constexpr size_t kRowPointerBytes = 4;
inline RowLocation DecodeRowPointer(Bytes b, size_t off) { return RowLocation{U24(b, off + 1), U8(b, off)}; }
// `where` must fit: a slot below 256 (a data page has at most 255) and a page
// below 2^24 (a file of 2 GB has 2^19 pages).
inline void EncodeRowPointer(uint8_t* p, RowLocation where) {
  p[0] = uint8_t(where.slot);
  PutU24(p + 1, where.page);
}

// The slot table of a data page: a u16 count at format.data_row_count_offset,
// then from format.data_header_size one u16 entry per slot, its low 13 bits
// the offset of the row's first byte in the page and its high bits the
// kSlot* flags of format.h. Row k ends where row k-1 starts (row 0 at the end
// of the page). These assume a whole data page.
inline constexpr uint16_t kMaxSlotsPerPage = 255;
struct SlotEntry {
  uint16_t flags = 0;
  uint16_t start = 0;
};
inline uint16_t SlotCount(const Format& f, Bytes page) { return U16(page, f.data_row_count_offset); }
inline void SetSlotCount(const Format& f, uint8_t* page, uint16_t n) { PutU16(page + f.data_row_count_offset, n); }
inline size_t SlotEntryOffset(const Format& f, uint16_t slot) { return f.data_header_size + 2u * size_t(slot); }
// The first byte after a table of `count` entries: where rows may start.
inline uint32_t SlotTableEnd(const Format& f, uint32_t count) { return f.data_header_size + 2u * count; }
inline SlotEntry DecodeSlotEntry(uint16_t raw) {
  return SlotEntry{uint16_t(raw & ~kSlotOffsetMask), uint16_t(raw & kSlotOffsetMask)};
}
inline uint16_t EncodeSlotEntry(SlotEntry e) { return uint16_t((e.flags & ~kSlotOffsetMask) | (e.start & kSlotOffsetMask)); }
inline SlotEntry ReadSlotEntry(const Format& f, Bytes page, uint16_t slot) {
  return DecodeSlotEntry(U16(page, SlotEntryOffset(f, slot)));
}
// `e.start` must be below the page size (every page size holds in 13 bits).
inline void WriteSlotEntry(const Format& f, uint8_t* page, uint16_t slot, SlotEntry e) {
  PutU16(page + SlotEntryOffset(f, slot), EncodeSlotEntry(e));
}

struct SlotInfo {
  uint16_t flags = 0;   // kSlotMovedAway / kSlotSkip bits
  uint16_t start = 0;
  uint16_t end = 0;     // one past the last byte
  bool deleted() const { return (flags & kSlotDeleted) == kSlotDeleted; }
  bool moved_away() const { return (flags & kSlotMovedAway) != 0 && !deleted(); }
  bool overflow_target() const { return (flags & kSlotSkip) != 0 && !deleted(); }
  uint16_t length() const { return uint16_t(end - start); }
};

class DataPage {
 public:
  // Checks the page type and slot table. `owner` is the tdef page expected in the
  // owner field, or 0 to accept any owner.
  static Result<DataPage> Parse(const Format& format, uint32_t page_number, PageRef page);
  // The same over bytes the caller keeps alive while the DataPage is used;
  // page() is then null.
  static Result<DataPage> ParseInPlace(const Format& format, uint32_t page_number, Bytes page);

  uint32_t page_number() const { return page_number_; }
  uint32_t owner() const { return PageOwner(bytes()); }
  uint16_t free_space() const { return PageFreeSpace(bytes()); }
  uint16_t slot_count() const { return slot_count_; }
  // Slot geometry, checked against the page.
  Result<SlotInfo> Slot(uint16_t slot) const;
  Bytes bytes() const { return bytes_; }
  Bytes Row(const SlotInfo& s) const { return bytes().subspan(s.start, s.length()); }
  const PageRef& page() const { return page_; }

 private:
  DataPage(const Format& f, uint32_t n, Bytes b, PageRef p, uint16_t slots)
      : format_(&f), page_number_(n), bytes_(b), page_(std::move(p)), slot_count_(slots) {}
  const Format* format_;
  uint32_t page_number_;
  Bytes bytes_;
  PageRef page_;
  uint16_t slot_count_;
};

// Reads one row given its pointer: the row's bytes stay valid while `holder` lives.
Result<Bytes> ReadRowAt(Pager& pager, RowLocation where, PageRef* holder);

}  // namespace zorpa::jet
