// Hand-made index pages and a bare database file to hold them, for tests of
// index reading that must not depend on Access-made files: well-formed trees
// built here, then damaged byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/format/data_page.h"
#include "platform/jet/base/format.h"

namespace zorpa::jet::testing {

struct IndexPageSpec {
  bool leaf = true;
  uint32_t owner = 0;
  uint32_t prev = 0, next = 0, tail = 0;
  // Bytes left out of every entry after the first (they must equal the first entry's).
  uint32_t prefix_length = 0;
  std::vector<std::vector<uint8_t>> entries;  // whole entries, see LeafEntry / NodeEntry
};

// key ‖ page (3 bytes, big-endian) ‖ slot
std::vector<uint8_t> LeafEntry(const std::vector<uint8_t>& key, RowLocation row);
// key ‖ page ‖ slot ‖ child page (4 bytes, big-endian)
std::vector<uint8_t> NodeEntry(const std::vector<uint8_t>& key, RowLocation row, uint32_t child);

// One page laid out as Access lays it out: header, entry-end bitmap, entries
// with the shared prefix left out, free space counted.
std::vector<uint8_t> BuildIndexPage(const Format& format, const IndexPageSpec& design);

// A file of `page_count` pages that the pager opens: a valid header page,
// then zeroed pages for a test to fill.
std::vector<uint8_t> BareDatabaseFile(JetVersion version, uint32_t page_count);

// Puts `page` in place as page `number` of `file`.
void PutPage(std::vector<uint8_t>* file, const Format& format, uint32_t number, const std::vector<uint8_t>& page);

}  // namespace zorpa::jet::testing
