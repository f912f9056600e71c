#include "platform/jet/format/usage_map.h"

#include <algorithm>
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

Status NotBitmapPage(uint32_t page) {
  return Status::Corrupt("page " + std::to_string(page) + " : page de carte d'utilisation attendue");
}

Status Unknown(RowLocation where) {
  return Status::Corrupt("type de carte d'utilisation inconnu en page " + std::to_string(where.page));
}

Result<UsageMap> DecodeMap(Pager& pager, RowLocation where, Bytes r, UsageMap::Kind kind, bool keep_beyond_file) {
  if (r.empty()) return Status::Corrupt("carte d'utilisation vide en page " + std::to_string(where.page));
  UsageMap map;
  map.where = where;
  map.kind = kind;
  uint32_t limit = keep_beyond_file ? UINT32_MAX : pager.page_count();
  if (kind == UsageMap::Kind::kInline) {
    if (r.size() < kInlineMapHeaderSize)
      return Status::Corrupt("carte d'utilisation tronquée en page " + std::to_string(where.page));
    map.start_page = InlineMapStart(r);
    map.covered_pages = InlineMapCoverage(r.size());
    CollectBits(InlineMapBits(r), map.start_page, limit, &map.pages);
    return map;
  }
  map.pages_per_bitmap = PagesPerBitmapPage(pager.format());
  size_t count = MapReferenceCount(r.size());
  map.covered_pages = uint32_t(count * map.pages_per_bitmap);
  for (size_t i = 0; i < count; ++i) {
    uint32_t bitmap_page = MapReference(r, i);
    map.references.push_back(bitmap_page);
    if (bitmap_page == 0) continue;
    if (bitmap_page < 2) return Status::Corrupt("page " + std::to_string(bitmap_page) + " donnée comme page de carte d'utilisation");
    map.bitmap_pages.push_back(bitmap_page);
    ZORPA_ASSIGN_OR_RETURN(PageRef p, pager.Read(bitmap_page));
    if (!IsBitmapPage(Bytes(*p))) return NotBitmapPage(bitmap_page);
    CollectBits(BitmapPageBits(Bytes(*p)), uint32_t(i * map.pages_per_bitmap), limit, &map.pages);
  }
  return map;
}

}  // namespace

std::vector<uint8_t> NewInlineMapRow(const Format& f, uint32_t start, size_t length) {
  std::vector<uint8_t> row(length == 0 ? StandardMapRowLength(f) : std::max(length, kInlineMapHeaderSize), 0);
  row[kMapTypeOffset] = kInlineMapType;
  SetInlineMapStart(row.data(), start / 8 * 8);
  return row;
}

Result<std::vector<uint8_t>> NewReferenceMapRow(const Format& f, std::span<const uint32_t> bitmap_pages) {
  std::vector<uint8_t> row(StandardMapRowLength(f), 0);
  if (bitmap_pages.size() > MapReferenceCount(row.size()))
    return Status::NotSupported("une carte d'utilisation ne peut pas nommer " + std::to_string(bitmap_pages.size()) +
                                " pages de carte");
  row[kMapTypeOffset] = kReferenceMapType;
  for (size_t i = 0; i < bitmap_pages.size(); ++i) SetMapReference(row.data(), i, bitmap_pages[i]);
  return row;
}

void InitBitmapPage(Page* page) {
  std::fill(page->begin(), page->end(), 0);
  StartPage(page->data(), kPageUsageBitmap);
}

bool UsageMap::Describes(uint32_t page) const {
  if (kind == Kind::kInline) return page >= start_page && page - start_page < covered_pages;
  size_t range = pages_per_bitmap ? page / pages_per_bitmap : references.size();
  return range < references.size() && references[range] != 0;
}

bool UsageMap::MarksFree(uint32_t page, uint32_t page_count) const {
  if (!Describes(page)) return page >= page_count;
  return std::binary_search(pages.begin(), pages.end(), page);
}

Result<UsageMap> ReadUsageMap(Pager& pager, RowLocation where, bool keep_beyond_file) {
  PageRef holder;
  Result<Bytes> row = ReadRowAt(pager, where, &holder);
  if (!row.ok()) return row.status().WithContext("carte d'utilisation");
  Bytes r = *row;
  if (r.empty()) return Status::Corrupt("carte d'utilisation vide en page " + std::to_string(where.page));
  if (MapType(r) != kInlineMapType && MapType(r) != kReferenceMapType) return Unknown(where);
  return DecodeMap(pager, where, r, UsageMap::Kind(MapType(r)), keep_beyond_file);
}

Result<UsageMap::Kind> GlobalMapLayout(Pager& pager, Bytes row) {
  if (row.empty()) return Status::Corrupt("page 1 : carte globale des pages vide");
  if (MapType(row) == kInlineMapType) return UsageMap::Kind::kInline;
  if (MapType(row) != kReferenceMapType)
    return Status::Corrupt("page 1 : carte globale des pages de type inconnu (" + std::to_string(MapType(row)) + ")");
  for (size_t range = 0; range < MapReferenceCount(row.size()); ++range) {
    uint32_t p = MapReference(row, range);
    if (p == 0) continue;
    if (p < 2 || p >= pager.page_count()) return UsageMap::Kind::kInline;
    ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(p));
    if (!IsBitmapPage(Bytes(*page))) return UsageMap::Kind::kInline;
  }
  return UsageMap::Kind::kReference;
}

Result<UsageMap> ReadGlobalMap(Pager& pager) {
  constexpr RowLocation kWhere{1, 0};
  PageRef holder;
  Result<Bytes> row = ReadRowAt(pager, kWhere, &holder);
  if (!row.ok()) return row.status().WithContext("carte globale des pages");
  ZORPA_ASSIGN_OR_RETURN(UsageMap::Kind kind, GlobalMapLayout(pager, *row));
  ZORPA_ASSIGN_OR_RETURN(UsageMap map, DecodeMap(pager, kWhere, *row, kind, /*keep_beyond_file=*/true));
  if (kind == UsageMap::Kind::kInline && map.start_page > pager.page_count())
    return Status::Corrupt("page 1 : la carte globale des pages commence après la fin du fichier");
  return map;
}

}  // namespace zorpa::jet
