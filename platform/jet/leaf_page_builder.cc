#include "platform/jet/leaf_page_builder.h"

#include <algorithm>

#include "platform/jet/byte_reader.h"

namespace zorpa::jet {

Result<Page> BuildLeafPage(const Format& f, uint32_t tdef_page, std::vector<IndexEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; });
  Page page(f.page_size, 0);
  page[0] = kPageIndexLeaf;
  page[1] = 0x01;
  PutU32(page.data() + 4, tdef_page);
  uint32_t at = 0;  // from the start of the entries area
  for (const IndexEntry& e : entries) {
    uint32_t size = uint32_t(e.key.size()) + 4;
    if (at + size > f.index_usable_area)
      return Status::InvalidArgument("les entrées d'index ne tiennent pas sur une page");
    uint8_t* p = page.data() + f.index_entries_offset + at;
    std::copy(e.key.begin(), e.key.end(), p);
    PutU24BE(p + e.key.size(), e.row.page);
    p[e.key.size() + 3] = uint8_t(e.row.slot);
    at += size;
    // The entry-end bitmap: one bit at the offset just past each entry.
    page[f.index_bitmap_offset + at / 8] |= uint8_t(1u << (at % 8));
  }
  PutU16(page.data() + 2, uint16_t(f.page_size - (f.index_entries_offset + at)));
  return page;
}

}  // namespace zorpa::jet
