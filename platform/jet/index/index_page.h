// One page of an index B-tree (type 0x03 node, 0x04 leaf), decoded: the
// entry-end bitmap turned into entries, the shared prefix put back in front of
// each, and each entry split into its key, its row pointer and (on node pages)
// its child page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/format/data_page.h"
#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct IndexEntry {
  std::vector<uint8_t> key;   // the key bytes (without the row pointer or child pointer)
  RowLocation row;            // stored as 3-byte big-endian page + 1-byte slot
  uint32_t child = 0;         // node pages: the 4-byte big-endian child page
};

struct IndexPage {
  uint32_t number = 0;
  bool leaf = true;
  uint32_t owner_tdef = 0;
  uint32_t prev = 0, next = 0;  // neighbours on the same level, 0 = none
  uint32_t tail = 0;            // node pages: right-most child, which has no entry
  uint32_t prefix_length = 0;
  uint16_t free_space = 0;      // as stored
  uint32_t entries_end = 0;     // offset in the page just after the last entry
  std::vector<IndexEntry> entries;
};

// ---- The bytes of an index page. Below the page head (format.h) come the
// neighbours, the right-most child, the shared prefix's length, the level
// mark, the entry-end bitmap (bit k set: an entry ends k bytes into the entry
// area) and the entry area (offsets in Format). Each entry is stored as
// key ‖ row pointer (‖ child page, on node pages), the first whole, every
// other one without the prefix its bytes share with the first. Every reader
// and writer of index pages (the codec below, the tree, the parallel scan,
// the tests' page builder) goes through these.

inline constexpr size_t kIndexRowPointerSize = 4;    // page (3 bytes) then slot, big-endian
inline constexpr size_t kIndexChildPointerSize = 4;  // big-endian

inline RowLocation DecodeIndexRowPointer(Bytes b, size_t off) { return RowLocation{U24BE(b, off), U8(b, off + 3)}; }
// As with EncodeRowPointer, `where` must fit: slot below 256, page below 2^24.
inline void EncodeIndexRowPointer(uint8_t* p, RowLocation where) {
  PutU24BE(p, where.page);
  p[3] = uint8_t(where.slot);
}
inline uint32_t DecodeIndexChild(Bytes b, size_t off) { return U32BE(b, off); }
inline void EncodeIndexChild(uint8_t* p, uint32_t child) { PutU32BE(p, child); }

// The fields of an index page before its bitmap.
struct IndexPageHead {
  bool leaf = true;
  uint32_t owner_tdef = 0;
  uint32_t prev = 0, next = 0;  // neighbours on the same level, 0 = none
  uint32_t tail = 0;            // node pages: right-most child
  uint32_t prefix_length = 0;
  uint16_t free_space = 0;
};

// The longest shared prefix the page's field holds (one byte in Jet 3).
inline uint32_t MaxIndexPrefix(const Format& f) { return f.index_prefix_size == 1 ? 0xFF : 0xFFFF; }
// Whether the bytes are an index page (type 0x03 or 0x04) of the format's size.
bool IsIndexPage(const Format& f, Bytes page);
// Reads the head of a page IsIndexPage accepts.
IndexPageHead ReadIndexPageHead(const Format& f, Bytes page);
// A page's next neighbour, or 0 when `page` is too short to have one.
inline uint32_t IndexPageNext(const Format& f, Bytes page) {
  return InRange(page, f.index_next_offset, 4) ? U32(page, f.index_next_offset) : 0;
}
// Writes the head into a page buffer; the bitmap and entries are left as
// they are. Fails, writing nothing, when the buffer is no page of the format
// or the prefix does not fit its field.
Status WriteIndexPageHead(const Format& f, const IndexPageHead& head, std::span<uint8_t> page);
// The entry area, and the bitmap bit that says an entry ends `end` bytes into it.
inline uint8_t* IndexEntryArea(const Format& f, uint8_t* page) { return page + f.index_entries_offset; }
inline const uint8_t* IndexEntryArea(const Format& f, const uint8_t* page) { return page + f.index_entries_offset; }
inline void MarkIndexEntryEnd(const Format& f, uint8_t* page, size_t end) {
  page[f.index_bitmap_offset + end / 8] |= uint8_t(1u << (end % 8));
}
// The free space a page shows once `used` bytes of its entry area are taken.
inline uint16_t IndexPageFreeSpace(const Format& f, size_t used) { return uint16_t(f.page_size - f.index_entries_offset - used); }

// Unsigned byte order of `key ‖ page ‖ slot` (the row pointer as the entry
// stores it): the order entries follow within an index.
int CompareEntries(const IndexEntry& a, const IndexEntry& b);
// Unsigned byte order of the key parts only.
int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b);

// How the entries after the first are stored: without the shared prefix (as
// compact as the page allows), or whole (P = 0, as the Jet engine lays out the
// index roots of a new database).
enum class IndexPrefix { kShared, kNone };

// Bytes of one entry stored whole: key ‖ row pointer, and the child page on node pages.
size_t IndexEntrySize(const IndexEntry& entry, bool leaf);

// The longest key an index entry may have: the last key of a leaf goes up to
// the node page above it with its row pointer and the child page, and that
// node entry must fit a page by itself (3608 bytes in Jet 4, 1792 in Jet 3).
inline size_t MaxIndexKeyLength(const Format& f) {
  return f.index_usable_area - kIndexRowPointerSize - kIndexChildPointerSize;
}
// Ok when a key of `length` bytes fits an entry; else says both lengths.
Status CheckIndexKeyLength(const Format& f, size_t length);

// The shared prefix a page holding `entries` (in order) is written with: the
// bytes that the key ‖ row pointer of its first and last entries have in
// common, as many as the page's prefix field holds; 0 for fewer than two
// entries. Every entry between them starts with the same bytes.
uint32_t SharedPrefixLength(const Format& format, std::span<const IndexEntry> entries);

// Bytes `entries` take in a page's entry area once written with their shared
// prefix: the first whole, every other one without the prefix.
size_t EncodedEntriesSize(const Format& format, std::span<const IndexEntry> entries, bool leaf,
                          IndexPrefix prefix = IndexPrefix::kShared);

// Whether `entries` fit in the entry area of one page (format.index_usable_area bytes).
bool IndexEntriesFit(const Format& format, std::span<const IndexEntry> entries, bool leaf);

// Lays `page` out into `out` (a whole page buffer): header, neighbours, tail,
// shared prefix, entry-end bitmap, the entries, free space; the bytes after
// the last entry are cleared. Checks first that the entries fit and that the
// buffer has the page's size: when they do not, nothing is written and the
// status says why (the write that wanted the page must be rolled back).
Status EncodeIndexPage(const Format& format, uint32_t tdef_page, const IndexPage& page, std::vector<uint8_t>* out,
                       IndexPrefix prefix = IndexPrefix::kShared);

// Changes the neighbour links (previous and next page on the same level) of
// the index page laid out in `bytes`, and no other byte: a page another
// writer packed keeps its own layout when only its neighbours change.
Status SetIndexPageLinks(const Format& format, std::vector<uint8_t>* bytes, uint32_t prev, uint32_t next);

// Parses and checks one index page: every offset bounds-checked, entry sizes
// consistent with the bitmap, the prefix applied, the entries in strictly
// increasing order of key ‖ row. Corrupt, naming the page, otherwise.
Result<IndexPage> ParseIndexPage(const Format& format, uint32_t page_number, Bytes page);
// The same into `out`, whose entries' buffers are used again: a reader going
// through many pages parses each without allocating. On a failure `out`
// holds nothing to be used.
Status ParseIndexPageInto(const Format& format, uint32_t page_number, Bytes page, IndexPage* out);

}  // namespace zorpa::jet
