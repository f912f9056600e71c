#include "platform/jet/testing/index_pages.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/header_page.h"
#include "platform/jet/index/index_page.h"

namespace zorpa::jet::testing {

std::vector<uint8_t> LeafEntry(const std::vector<uint8_t>& key, RowLocation row) {
  std::vector<uint8_t> e = key;
  e.resize(key.size() + kIndexRowPointerSize);
  EncodeIndexRowPointer(e.data() + key.size(), row);
  return e;
}

std::vector<uint8_t> NodeEntry(const std::vector<uint8_t>& key, RowLocation row, uint32_t child) {
  std::vector<uint8_t> e = LeafEntry(key, row);
  e.resize(e.size() + kIndexChildPointerSize);
  EncodeIndexChild(e.data() + e.size() - kIndexChildPointerSize, child);
  return e;
}

std::vector<uint8_t> BuildIndexPage(const Format& format, const IndexPageSpec& design) {
  std::vector<uint8_t> page(format.page_size, 0);
  IndexPageHead head;
  head.leaf = design.leaf;
  head.owner_tdef = design.owner;
  head.prev = design.prev;
  head.next = design.next;
  head.tail = design.tail;
  head.prefix_length = design.prefix_length;
  size_t at = 0;
  for (size_t i = 0; i < design.entries.size(); ++i) {
    const std::vector<uint8_t>& e = design.entries[i];
    size_t skip = i == 0 ? 0 : std::min<size_t>(design.prefix_length, e.size());
    std::copy(e.begin() + long(skip), e.end(), IndexEntryArea(format, page.data()) + at);
    at += e.size() - skip;
    MarkIndexEntryEnd(format, page.data(), at);
  }
  head.free_space = IndexPageFreeSpace(format, at);
  // A design whose prefix the field cannot hold is a fault of the test itself.
  if (!WriteIndexPageHead(format, head, page).ok()) page.clear();
  return page;
}

std::vector<uint8_t> BareDatabaseFile(JetVersion version, uint32_t page_count) {
  const Format& format = Format::For(version);
  std::vector<uint8_t> file(size_t(format.page_size) * page_count, 0);
  WriteHeaderIdentity(version, std::span<uint8_t>(file.data(), format.page_size));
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
