// Taking pages for a table, an index or a long value, and giving them back:
// the global map on page 1 (a set bit is a free page) and the per-owner usage
// maps (a set bit is a page of that owner) are kept right inside the write.
#pragma once

#include <cstdint>

#include "platform/jet/format/data_page.h"
#include "platform/jet/file/pager.h"

namespace zorpa::jet {

// A new page at the end of the file, marked used in the global map. Its bytes
// are zero; the caller writes its header. Needs pager.in_write().
Result<uint32_t> AllocatePage(Pager& pager);

// Marks a page free in the global map and clears its type byte, so that no
// scan mistakes it for a live page.
Status FreePage(Pager& pager, uint32_t page);

// Gives back a usage map: the bitmap pages a reference map names, then its
// row, and the row's page once no row is left on it, when that page holds
// maps only (owner kMapPageOwner). Needs pager.in_write().
Status FreeUsageMap(Pager& pager, RowLocation map);

// Sets or clears a page's bit in the usage map stored in the row at `map`.
// An inline map whose window does not reach the page becomes a reference map
// (its bitmap pages allocated as needed), as Access does for large tables.
Status SetPageInUsageMap(Pager& pager, RowLocation map, uint32_t page, bool in_map);

}  // namespace zorpa::jet
