#include "platform/jet/index/leaf_page_builder.h"

#include <algorithm>

namespace zorpa::jet {

Result<Page> BuildLeafPage(const Format& f, uint32_t tdef_page, std::vector<IndexEntry> entries) {
  IndexPage leaf;
  leaf.entries = std::move(entries);
  std::sort(leaf.entries.begin(), leaf.entries.end(),
            [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; });
  Page page(f.page_size, 0);
  Status s = EncodeIndexPage(f, tdef_page, leaf, &page, IndexPrefix::kNone);
  if (!s.ok()) return Status::InvalidArgument("les entrées d'index ne tiennent pas sur une page (" + s.message() + ")");
  return page;
}

}  // namespace zorpa::jet
