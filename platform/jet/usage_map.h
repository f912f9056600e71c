// Usage maps: which pages belong to a table, an index or a long-value column,
// and (the global map on page 1) which pages are free.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/data_page.h"
#include "platform/jet/pager.h"

namespace zorpa::jet {

struct UsageMap {
  enum class Kind : uint8_t { kInline = 0, kReference = 1 };
  Kind kind = Kind::kInline;
  uint32_t start_page = 0;          // inline maps
  std::vector<uint32_t> pages;      // pages whose bit is set, ascending
  uint32_t covered_pages = 0;       // how many pages the map can describe from start_page
  std::vector<uint32_t> bitmap_pages;  // reference maps: their bitmap pages
  RowLocation where;                // the map's own row
};

// Reads the map stored in the row at `where`. Pages listed beyond the end of
// the file are kept out of `pages` unless keep_beyond_file (the global map
// marks them free).
Result<UsageMap> ReadUsageMap(Pager& pager, RowLocation where, bool keep_beyond_file = false);

}  // namespace zorpa::jet
