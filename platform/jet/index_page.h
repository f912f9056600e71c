// One page of an index B-tree (type 0x03 node, 0x04 leaf), decoded: the
// entry-end bitmap turned into entries, the shared prefix put back in front of
// each, and each entry split into its key, its row pointer and (on node pages)
// its child page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/byte_reader.h"
#include "platform/jet/data_page.h"
#include "platform/jet/format.h"
#include "platform/jet/status.h"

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

// Unsigned byte order of `key ‖ page ‖ slot` (the row pointer as the entry
// stores it): the order entries follow within an index.
int CompareEntries(const IndexEntry& a, const IndexEntry& b);
// Unsigned byte order of the key parts only.
int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Parses and checks one index page: every offset bounds-checked, entry sizes
// consistent with the bitmap, the prefix applied, the entries in strictly
// increasing order of key ‖ row. Corrupt, naming the page, otherwise.
Result<IndexPage> ParseIndexPage(const Format& format, uint32_t page_number, Bytes page);

}  // namespace zorpa::jet
