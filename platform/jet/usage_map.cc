#include "platform/jet/usage_map.h"

#include <string>

namespace zorpa::jet {
namespace {

void CollectBits(Bytes bitmap, uint32_t first_page, uint32_t limit, std::vector<uint32_t>* out) {
  for (size_t byte = 0; byte < bitmap.size(); ++byte) {
    uint8_t v = bitmap[byte];
    if (v == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(v & (1u << bit))) continue;
      uint64_t page = uint64_t(first_page) + byte * 8 + uint64_t(bit);
      if (page < limit) out->push_back(uint32_t(page));
    }
  }
}

}  // namespace

Result<UsageMap> ReadUsageMap(Pager& pager, RowLocation where, bool keep_beyond_file) {
  PageRef holder;
  Result<Bytes> row = ReadRowAt(pager, where, &holder);
  if (!row.ok()) return row.status().WithContext("carte d'utilisation");
  Bytes r = *row;
  if (r.empty()) return Status::Corrupt("carte d'utilisation vide en page " + std::to_string(where.page));
  UsageMap map;
  map.where = where;
  uint32_t limit = keep_beyond_file ? UINT32_MAX : pager.page_count();
  if (r[0] == 0) {
    if (r.size() < 5) return Status::Corrupt("carte d'utilisation tronquée en page " + std::to_string(where.page));
    map.kind = UsageMap::Kind::kInline;
    map.start_page = U32(r, 1);
    map.covered_pages = uint32_t((r.size() - 5) * 8);
    CollectBits(r.subspan(5), map.start_page, limit, &map.pages);
    return map;
  }
  if (r[0] != 1) return Status::Corrupt("type de carte d'utilisation inconnu en page " + std::to_string(where.page));
  map.kind = UsageMap::Kind::kReference;
  const uint32_t per_page = (pager.page_size() - 4) * 8;
  size_t count = (r.size() - 1) / 4;
  map.covered_pages = uint32_t(count * per_page);
  for (size_t i = 0; i < count; ++i) {
    uint32_t bitmap_page = U32(r, 1 + 4 * i);
    if (bitmap_page == 0) continue;
    map.bitmap_pages.push_back(bitmap_page);
    ZORPA_ASSIGN_OR_RETURN(PageRef p, pager.Read(bitmap_page));
    if ((*p)[0] != kPageUsageBitmap)
      return Status::Corrupt("page " + std::to_string(bitmap_page) + " : page de carte d'utilisation attendue");
    CollectBits(Bytes(*p).subspan(4), uint32_t(i * per_page), limit, &map.pages);
  }
  return map;
}

}  // namespace zorpa::jet
