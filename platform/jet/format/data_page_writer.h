// Changing the rows of a data page in place. Rows stay contiguous in slot
// order from the end of the page (their lengths are implicit), so growing,
// shrinking or removing one row slides the rows stored below it and fixes
// their offsets, as Access does; slot numbers never change.
#pragma once

#include <cstdint>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/format.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/format/data_page.h"

namespace zorpa::jet {

// An empty data page of `owner` (a tdef page, or kLvalOwner).
void InitDataPage(const Format& format, uint32_t owner, Page* page);

// Bytes a new row of `length` needs on the page (the row and its slot).
inline uint32_t SpaceForNewRow(uint32_t length) { return length + 2; }

// Free bytes on the page, and whether one more slot is allowed.
uint16_t DataPageFreeSpace(const Format& format, const Page& page);
bool DataPageHasFreeSlot(const Format& format, const Page& page);

// Adds a row in a new slot and returns the slot; fails when it does not fit.
Result<uint16_t> AppendRowToPage(const Format& format, Page* page, Bytes row, uint16_t flags = 0);

// Whether a row of `length` fits on the page, in a deleted slot taken again
// or in a new one (which takes two more bytes).
bool DataPageHasRoomFor(const Format& format, const Page& page, uint32_t length);
// Whether the page has room enough that its table's map of the pages with
// room must name it: a quarter of the page for a row. A page with less may
// rightly be left out (a writer drops a page that the row it just wrote
// would not fit again).
bool DataPageHasRoomWorthListing(const Format& format, const Page& page);
// Adds a row and returns its slot: the first deleted slot when there is one
// (its number serves again, so that a page whose rows come and go never runs
// out of slots), else a new one. Fails when it does not fit.
Result<uint16_t> PutRowInPage(const Format& format, Page* page, Bytes row, uint16_t flags = 0);
// Whether every slot of the page is deleted (true for a page without slots).
bool DataPageIsEmpty(const Format& format, const Page& page);

// Replaces a row's bytes (any new length that fits) and its flags.
Status ReplaceRowInPage(const Format& format, Page* page, uint16_t slot, Bytes row, uint16_t flags);

// Marks a row deleted (both flag bits) and gives its bytes back to the page.
Status DeleteRowFromPage(const Format& format, Page* page, uint16_t slot);

// The flags and bytes of a slot of a page being changed.
struct SlotView {
  uint16_t flags = 0;
  Bytes row;
};
Result<SlotView> ReadSlot(const Format& format, const Page& page, uint16_t slot);

}  // namespace zorpa::jet
