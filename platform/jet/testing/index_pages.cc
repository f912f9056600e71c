#include "platform/jet/testing/index_pages.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/header_page.h"

namespace zorpa::jet::testing {

std::vector<uint8_t> LeafEntry(const std::vector<uint8_t>& key, RowLocation row) {
  std::vector<uint8_t> e = key;
  e.resize(key.size() + 4);
  PutU24BE(e.data() + key.size(), row.page);
  e[key.size() + 3] = uint8_t(row.slot);
  return e;
}

std::vector<uint8_t> NodeEntry(const std::vector<uint8_t>& key, RowLocation row, uint32_t child) {
  std::vector<uint8_t> e = LeafEntry(key, row);
  e.resize(e.size() + 4);
  PutU32BE(e.data() + e.size() - 4, child);
  return e;
}

std::vector<uint8_t> BuildIndexPage(const Format& format, const IndexPageSpec& design) {
  std::vector<uint8_t> page(format.page_size, 0);
  page[0] = design.leaf ? kPageIndexLeaf : kPageIndexNode;
  page[1] = 0x01;
  PutU32(&page[4], design.owner);
  PutU32(&page[format.index_prev_offset], design.prev);
  PutU32(&page[format.index_next_offset], design.next);
  PutU32(&page[format.index_tail_offset], design.tail);
  if (format.index_prefix_size == 1) {
    page[format.index_prefix_offset] = uint8_t(design.prefix_length);
  } else {
    PutU16(&page[format.index_prefix_offset], uint16_t(design.prefix_length));
  }
  page[format.index_level_offset] = design.leaf ? 0 : 1;
  size_t at = 0;
  for (size_t i = 0; i < design.entries.size(); ++i) {
    const std::vector<uint8_t>& e = design.entries[i];
    size_t skip = i == 0 ? 0 : std::min<size_t>(design.prefix_length, e.size());
    std::copy(e.begin() + long(skip), e.end(), page.begin() + long(format.index_entries_offset + at));
    at += e.size() - skip;
    page[format.index_bitmap_offset + at / 8] |= uint8_t(1u << (at % 8));
  }
  PutU16(&page[2], uint16_t(format.page_size - format.index_entries_offset - at));
  return page;
}

std::vector<uint8_t> BareDatabaseFile(JetVersion version, uint32_t page_count) {
  const Format& format = Format::For(version);
  std::vector<uint8_t> file(size_t(format.page_size) * page_count, 0);
  std::memcpy(&file[4], "Standard Jet DB", 16);
  PutU32(&file[0x14], version == JetVersion::kJet3 ? 0 : 1);
  // The header is stored masked; masking zeros gives a file with no password.
  ToggleHeaderMask(version, std::span<uint8_t>(file.data(), format.page_size));
  return file;
}

void PutPage(std::vector<uint8_t>* file, const Format& format, uint32_t number, const std::vector<uint8_t>& page) {
  size_t offset = size_t(number) * format.page_size;
  if (file->size() < offset + format.page_size) file->resize(offset + format.page_size);
  std::copy(page.begin(), page.end(), file->begin() + long(offset));
}

}  // namespace zorpa::jet::testing
