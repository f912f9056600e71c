// Usage maps: which pages belong to a table, an index or a long-value column,
// and (the global map on page 1) which pages are free.
//
// A map is a row on a data page; its first byte is its type.
//
//   type 0, inline     | 00 | start page u32 | bitmap: bit k (LSB first) is page start + k |
//   type 1, reference  | 01 | u32 × n: bitmap pages, 0 = none yet |
//   bitmap page        | 05 01 00 00 | bitmap: bit k is page i·B + k, i = its place in the row |
//
// with B = (page size − 4) · 8 pages per bitmap page (16 352 in Jet 3,
// 32 736 in Jet 4).
//
// The global map (page 1, row 0) has a set bit for a free page. Its type 1 has
// two readings. With bitmap pages it is a reference map; a range without a
// bitmap page has its pages inside the file in use and those beyond free. A
// type byte 1 over a body that is no list of bitmap pages (pointers beyond the
// file or to pages of another type) is the inline layout under another type
// byte: Access-made files show such a row, start page 0 and a bitmap that
// matches the file page for page.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/format/data_page.h"
#include "platform/jet/file/pager.h"

namespace zorpa::jet {

inline constexpr size_t kInlineMapHeaderSize = 5;
inline constexpr size_t kBitmapPageHeaderSize = 4;
inline uint32_t PagesPerBitmapPage(const Format& f) { return (f.page_size - uint32_t(kBitmapPageHeaderSize)) * 8; }
// The row length Access gives table, index and column maps, and ours reference maps.
inline size_t StandardMapRowLength(const Format& f) { return f.jet3() ? 133 : 69; }

struct UsageMap {
  enum class Kind : uint8_t { kInline = 0, kReference = 1 };
  Kind kind = Kind::kInline;
  uint32_t start_page = 0;          // inline maps
  std::vector<uint32_t> pages;      // pages whose bit is set, ascending
  uint32_t covered_pages = 0;       // how many pages the map can describe from start_page
  std::vector<uint32_t> bitmap_pages;  // reference maps: their bitmap pages
  std::vector<uint32_t> references;    // reference maps: per range, its bitmap page or 0
  uint32_t pages_per_bitmap = 0;       // reference maps
  RowLocation where;                // the map's own row

  // Whether the map has a bit for the page.
  bool Describes(uint32_t page) const;
  // For the global map: whether the page is free. Pages the map has no bit
  // for are in use inside the file, free beyond it.
  bool MarksFree(uint32_t page, uint32_t page_count) const;
};

// Reads the map stored in the row at `where`. Pages listed beyond the end of
// the file are kept out of `pages` unless keep_beyond_file (the global map
// marks them free).
Result<UsageMap> ReadUsageMap(Pager& pager, RowLocation where, bool keep_beyond_file = false);

// The global map of page 1, row 0, read as the header above says; `pages` are
// its free pages, those beyond the file included.
Result<UsageMap> ReadGlobalMap(Pager& pager);

// How the global map's row reads: kInline also for a type-1 row whose body is
// no list of bitmap pages. Fails for any other type byte.
Result<UsageMap::Kind> GlobalMapLayout(Pager& pager, Bytes row);

}  // namespace zorpa::jet
