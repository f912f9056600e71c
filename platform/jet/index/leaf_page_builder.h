// A whole index leaf page made at once from its entries: what a new database
// or a new table needs for the roots of its indexes, before any B-tree
// maintenance comes into play.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/index/index_page.h"
#include "platform/jet/file/pager.h"

namespace zorpa::jet {

// A leaf of the index of table `tdef_page` holding `entries` (sorted here, in
// the order of key ‖ row), without prefix compression and with no neighbours.
// Fails when they do not fit on one page.
Result<Page> BuildLeafPage(const Format& format, uint32_t tdef_page, std::vector<IndexEntry> entries);

}  // namespace zorpa::jet
