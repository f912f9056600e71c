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

// The 4-byte row pointers of usage maps and long values: slot byte, then page (24 bits).
inline RowLocation DecodeRowPointer(Bytes b, size_t off) { return RowLocation{U24(b, off + 1), U8(b, off)}; }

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

  uint32_t page_number() const { return page_number_; }
  uint32_t owner() const { return U32(bytes(), 4); }
  uint16_t free_space() const { return U16(bytes(), 2); }
  uint16_t slot_count() const { return slot_count_; }
  // Slot geometry, checked against the page.
  Result<SlotInfo> Slot(uint16_t slot) const;
  Bytes bytes() const { return Bytes(*page_); }
  Bytes Row(const SlotInfo& s) const { return bytes().subspan(s.start, s.length()); }
  const PageRef& page() const { return page_; }

 private:
  DataPage(const Format& f, uint32_t n, PageRef p, uint16_t slots) : format_(&f), page_number_(n), page_(std::move(p)), slot_count_(slots) {}
  const Format* format_;
  uint32_t page_number_;
  PageRef page_;
  uint16_t slot_count_;
};

// Reads one row given its pointer: the row's bytes stay valid while `holder` lives.
Result<Bytes> ReadRowAt(Pager& pager, RowLocation where, PageRef* holder);

}  // namespace zorpa::jet
