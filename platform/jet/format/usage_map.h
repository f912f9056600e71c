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
#include <span>
#include <vector>

#include "platform/jet/format/data_page.h"
#include "platform/jet/file/pager.h"

namespace zorpa::jet {

// ---- The bytes of map rows and bitmap pages. Every reader and writer of
// maps (the reader below, page allocation, the makers of new files and
// tables) goes through these. Offsets are within the row; the functions
// taking a row assume its length was checked (kInlineMapHeaderSize at least,
// or a reference inside it).
inline constexpr size_t kMapTypeOffset = 0;
inline constexpr uint8_t kInlineMapType = 0;
inline constexpr uint8_t kReferenceMapType = 1;
inline constexpr size_t kInlineMapStartOffset = 1;
inline constexpr size_t kInlineMapHeaderSize = 5;  // type and start page; the bitmap follows
inline constexpr size_t kMapReferencesOffset = 1;
inline constexpr size_t kMapReferenceSize = 4;
inline constexpr size_t kBitmapPageHeaderSize = 4;
inline uint32_t PagesPerBitmapPage(const Format& f) { return (f.page_size - uint32_t(kBitmapPageHeaderSize)) * 8; }
// The owner field of a data page that holds usage-map rows only.
inline constexpr uint32_t kMapPageOwner = 0;
// The row length Access gives table, index and column maps, and ours reference maps.
inline size_t StandardMapRowLength(const Format& f) { return f.jet3() ? 133 : 69; }

inline uint8_t MapType(Bytes row) { return row[kMapTypeOffset]; }
inline uint32_t InlineMapStart(Bytes row) { return U32(row, kInlineMapStartOffset); }
inline void SetInlineMapStart(uint8_t* row, uint32_t start) { PutU32(row + kInlineMapStartOffset, start); }
// How many pages an inline row of `row_length` bytes has a bit for.
inline uint32_t InlineMapCoverage(size_t row_length) { return uint32_t((row_length - kInlineMapHeaderSize) * 8); }
inline Bytes InlineMapBits(Bytes row) { return row.subspan(kInlineMapHeaderSize); }
inline uint8_t* InlineMapBits(uint8_t* row) { return row + kInlineMapHeaderSize; }
// How many bitmap pages a reference row of `row_length` bytes can name.
inline size_t MapReferenceCount(size_t row_length) {
  return row_length < kMapReferencesOffset ? 0 : (row_length - kMapReferencesOffset) / kMapReferenceSize;
}
inline size_t MapReferenceOffset(size_t range) { return kMapReferencesOffset + kMapReferenceSize * range; }
inline uint32_t MapReference(Bytes row, size_t range) { return U32(row, MapReferenceOffset(range)); }
inline void SetMapReference(uint8_t* row, size_t range, uint32_t page) { PutU32(row + MapReferenceOffset(range), page); }

// Bit k of a bitmap (inline or on a bitmap page): bit k % 8 of byte k / 8.
inline bool MapBit(Bytes bits, uint32_t k) { return (bits[k / 8] >> (k % 8)) & 1; }
inline void SetMapBit(uint8_t* bits, uint32_t k, bool value) {
  if (value) bits[k / 8] |= uint8_t(1u << (k % 8));
  else bits[k / 8] &= uint8_t(~(1u << (k % 8)));
}

// A new inline row of `length` bytes (the standard length when 0) with its
// window at `start` (rounded down to a multiple of 8) and no bit set.
std::vector<uint8_t> NewInlineMapRow(const Format& f, uint32_t start, size_t length = 0);
// A new reference row of the standard length naming `bitmap_pages` for its
// first ranges; fails, making nothing, when they are more than it holds.
Result<std::vector<uint8_t>> NewReferenceMapRow(const Format& f, std::span<const uint32_t> bitmap_pages);

// A bitmap page: its head, then the bitmap.
inline bool IsBitmapPage(Bytes page) { return PageType(page) == kPageUsageBitmap; }
inline Bytes BitmapPageBits(Bytes page) { return page.subspan(kBitmapPageHeaderSize); }
inline uint8_t* BitmapPageBits(uint8_t* page) { return page + kBitmapPageHeaderSize; }
// Clears `page` to an empty bitmap page (no bit set).
void InitBitmapPage(Page* page);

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
