#include "platform/jet/format/page_allocation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

constexpr RowLocation kGlobalMap{1, 0};

// The bytes of a map row inside a page being changed.
struct MapRow {
  Page* page = nullptr;
  size_t start = 0;
  size_t length = 0;
  uint8_t* data() { return page->data() + start; }
  Bytes bytes() const { return Bytes(page->data() + start, length); }
};

Result<MapRow> ModifyMapRow(Pager& pager, RowLocation where) {
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(where.page));
  if (PageType(Bytes(*page)) != kPageData) return Status::Corrupt("page " + std::to_string(where.page) + " : une page de données était attendue");
  ZORPA_ASSIGN_OR_RETURN(SlotView slot, ReadSlot(pager.format(), *page, where.slot));
  if (slot.row.size() < kInlineMapHeaderSize) return Status::Corrupt("carte d'utilisation trop courte en page " + std::to_string(where.page));
  return MapRow{page, size_t(slot.row.data() - page->data()), slot.row.size()};
}

Status NotBitmapPage(uint32_t page) {
  return Status::Corrupt("page " + std::to_string(page) + " : page de carte d'utilisation attendue");
}

// The global map's row for a change, and how it reads. A type-1 row with an
// inline body gets type 0, the byte Access writes over that same layout, so
// that it never reads two ways again.
Result<MapRow> ModifyGlobalMap(Pager& pager, UsageMap::Kind* kind) {
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, kGlobalMap));
  ZORPA_ASSIGN_OR_RETURN(*kind, GlobalMapLayout(pager, row.bytes()));
  if (*kind == UsageMap::Kind::kInline) row.data()[kMapTypeOffset] = kInlineMapType;
  return row;
}

// Puts a new row 0 on page 1 in place of the old one, the second map kept.
Status ReplaceGlobalMapRow(Pager& pager, const std::vector<uint8_t>& row) {
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(1));
  Status s = ReplaceRowInPage(pager.format(), page, kGlobalMap.slot, Bytes(row), 0);
  if (!s.ok()) return Status::Corrupt("page 1 : la carte globale des pages n'y tient pas (" + s.message() + ")");
  return Status::Ok();
}

Status SetGlobalBit(Pager& pager, uint32_t page_number, bool free);

// A bitmap page for range `range` of a global reference map: its pages inside
// the file (itself included) in use, those beyond free, as the range read
// without it.
Result<uint32_t> NewGlobalBitmapPage(Pager& pager, size_t range) {
  const uint32_t per_page = PagesPerBitmapPage(pager.format());
  {
    ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, kGlobalMap));
    if (range >= MapReferenceCount(row.length))
      return Status::NotSupported("la carte globale des pages ne peut pas nommer une page de carte de plus");
  }
  ZORPA_ASSIGN_OR_RETURN(uint32_t number, pager.AppendPage());
  ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(number));
  InitBitmapPage(bitmap);
  const uint64_t first = uint64_t(range) * per_page;
  for (uint32_t k = 0; k < per_page; ++k)
    if (first + k >= pager.page_count()) SetMapBit(BitmapPageBits(bitmap->data()), k, true);
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, kGlobalMap));
  SetMapReference(row.data(), range, number);
  if (number / per_page != range) ZORPA_RETURN_IF_ERROR(SetGlobalBit(pager, number, /*free=*/false));
  return number;
}

Status SetGlobalReferenceBit(Pager& pager, uint32_t page_number, bool free) {
  const uint32_t per_page = PagesPerBitmapPage(pager.format());
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, kGlobalMap));
  const size_t range = page_number / per_page;
  if (range >= MapReferenceCount(row.length))
    return Status::NotSupported("la carte globale des pages ne peut pas décrire la page " + std::to_string(page_number));
  uint32_t bitmap_page = MapReference(row.bytes(), range);
  if (bitmap_page == 0) {
    // Without a bitmap page the range's pages inside the file are in use.
    if (!free && page_number < pager.page_count()) return Status::Ok();
    ZORPA_ASSIGN_OR_RETURN(bitmap_page, NewGlobalBitmapPage(pager, range));
  }
  ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(bitmap_page));
  if (!IsBitmapPage(Bytes(*bitmap))) return NotBitmapPage(bitmap_page);
  SetMapBit(BitmapPageBits(bitmap->data()), page_number % per_page, free);
  return Status::Ok();
}

// Page 1 cannot hold a longer inline map: the global map becomes a reference
// map of the standard row length, with a bitmap page for each range the file
// reaches. Pages before the inline map's window stay in use; pages inside the
// file past its end are the ones being taken now.
Status ConvertGlobalMapToReference(Pager& pager, const std::vector<uint8_t>& old) {
  const Format& f = pager.format();
  const uint32_t per_page = PagesPerBitmapPage(f);
  const uint32_t old_start = InlineMapStart(Bytes(old));
  const uint32_t old_covered = InlineMapCoverage(old.size());
  const Bytes old_bits = InlineMapBits(Bytes(old));
  const uint32_t count_before = pager.page_count();
  const size_t max_ranges = MapReferenceCount(StandardMapRowLength(f));
  std::vector<uint32_t> bitmaps;
  while (uint64_t(bitmaps.size()) * per_page < pager.page_count()) {
    if (bitmaps.size() == max_ranges) return Status::NotSupported("fichier trop grand pour la carte globale des pages");
    ZORPA_ASSIGN_OR_RETURN(uint32_t number, pager.AppendPage());
    bitmaps.push_back(number);
  }
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(bitmaps[i]));
    InitBitmapPage(bitmap);
    for (uint32_t k = 0; k < per_page; ++k) {
      const uint64_t page = uint64_t(i) * per_page + k;
      bool free;
      if (page >= pager.page_count()) free = true;
      else if (page >= count_before || page < old_start || page - old_start >= old_covered) free = false;
      else free = MapBit(old_bits, uint32_t(page - old_start));
      if (free) SetMapBit(BitmapPageBits(bitmap->data()), k, true);
    }
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, NewReferenceMapRow(f, bitmaps));
  return ReplaceGlobalMapRow(pager, row);
}

// Lengthens the inline global map so that it covers `needed` pages (the new
// bits say "free", as they must for pages beyond the end of the file), or
// turns it into a reference map once page 1 has no room left.
Status GrowGlobalMap(Pager& pager, uint32_t needed) {
  const Format& f = pager.format();
  ZORPA_ASSIGN_OR_RETURN(MapRow current, ModifyMapRow(pager, kGlobalMap));
  std::vector<uint8_t> global(current.bytes().begin(), current.bytes().end());
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(1));
  const uint32_t start_page = InlineMapStart(Bytes(global));
  const size_t exact = kInlineMapHeaderSize + (size_t(needed - start_page) + 7) / 8;
  const size_t blocks = (exact - kInlineMapHeaderSize + 63) / 64 * 64 + kInlineMapHeaderSize;  // whole blocks, as Access grows it
  const size_t room = global.size() + DataPageFreeSpace(f, *page);
  if (exact > room) return ConvertGlobalMapToReference(pager, global);
  global.resize(std::min(blocks, room), 0xFF);
  return ReplaceGlobalMapRow(pager, global);
}

Status SetGlobalBit(Pager& pager, uint32_t page_number, bool free) {
  UsageMap::Kind kind;
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyGlobalMap(pager, &kind));
  if (kind == UsageMap::Kind::kReference) return SetGlobalReferenceBit(pager, page_number, free);
  uint32_t start = InlineMapStart(row.bytes());
  uint32_t covered = InlineMapCoverage(row.length);
  if (page_number < start) {
    // Before the map's window every page counts as used: a page given back there stays lost.
    if (free) return Status::Ok();
    return Status::Corrupt("page " + std::to_string(page_number) + " avant le début de la carte globale");
  }
  if (page_number - start >= covered) {
    ZORPA_RETURN_IF_ERROR(GrowGlobalMap(pager, page_number + 1));
    return SetGlobalBit(pager, page_number, free);
  }
  SetMapBit(InlineMapBits(row.data()), page_number - start, free);
  return Status::Ok();
}

// Turns an inline map into a reference map holding the same pages.
Status ConvertToReferenceMap(Pager& pager, RowLocation where) {
  ZORPA_ASSIGN_OR_RETURN(UsageMap old, ReadUsageMap(pager, where, /*keep_beyond_file=*/true));
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  std::fill(row.data(), row.data() + row.length, 0);
  row.data()[kMapTypeOffset] = kReferenceMapType;
  for (uint32_t p : old.pages) ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, where, p, true));
  return Status::Ok();
}

Status SetInReferenceMap(Pager& pager, RowLocation where, uint32_t page_number, bool in_map) {
  const uint32_t per_page = PagesPerBitmapPage(pager.format());
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  size_t index = page_number / per_page;
  if (index >= MapReferenceCount(row.length))
    return Status::NotSupported("la carte d'utilisation ne peut pas décrire la page " + std::to_string(page_number));
  uint32_t bitmap_page = MapReference(row.bytes(), index);
  if (bitmap_page == 0) {
    if (!in_map) return Status::Ok();
    ZORPA_ASSIGN_OR_RETURN(bitmap_page, AllocatePage(pager));
    ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(bitmap_page));
    InitBitmapPage(bitmap);
    ZORPA_ASSIGN_OR_RETURN(row, ModifyMapRow(pager, where));  // the allocation may have moved nothing, but be safe
    SetMapReference(row.data(), index, bitmap_page);
  }
  ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(bitmap_page));
  if (!IsBitmapPage(Bytes(*bitmap))) return NotBitmapPage(bitmap_page);
  SetMapBit(BitmapPageBits(bitmap->data()), page_number % per_page, in_map);
  return Status::Ok();
}

// How many free pages one allocation looks at before it grows the file.
constexpr int kFreePagesLookedAt = 64;

// A page the global map calls free may still hold a table's rows when the
// file contradicts itself, and pages another program freed keep their old
// bytes: only a page that no longer looks like one in use is taken again.
// Ours are freed with their type bytes cleared.
Result<bool> Reusable(Pager& pager, uint32_t page) {
  ZORPA_ASSIGN_OR_RETURN(PageRef bytes, pager.Read(page));
  return !LooksInUse(Bytes(*bytes));
}

// The first reusable page whose bit is set in `bitmap`, among pages in
// [2, page count); 0 when there is none. `budget` counts the pages looked at.
Result<uint32_t> FirstFreeIn(Pager& pager, Bytes bitmap, uint64_t first_page, int* budget) {
  for (size_t i = 0; i < bitmap.size(); ++i) {
    if (bitmap[i] == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      uint64_t page = first_page + i * 8 + uint64_t(bit);
      if (!(bitmap[i] & (1u << bit)) || page < 2) continue;
      if (page >= pager.page_count() || *budget <= 0) return 0u;  // past the end only pages beyond the file are left
      --*budget;
      ZORPA_ASSIGN_OR_RETURN(bool reusable, Reusable(pager, uint32_t(page)));
      if (reusable) return uint32_t(page);
    }
  }
  return 0u;
}

// A page inside the file that the global map says is free, or 0.
Result<uint32_t> FindFreePage(Pager& pager) {
  UsageMap::Kind kind;
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyGlobalMap(pager, &kind));
  int budget = kFreePagesLookedAt;
  const std::vector<uint8_t> map(row.bytes().begin(), row.bytes().end());
  if (kind == UsageMap::Kind::kInline)
    return FirstFreeIn(pager, InlineMapBits(Bytes(map)), InlineMapStart(Bytes(map)), &budget);
  const uint32_t per_page = PagesPerBitmapPage(pager.format());
  for (size_t range = 0; range < MapReferenceCount(map.size()); ++range) {
    uint32_t bitmap_page = MapReference(Bytes(map), range);
    if (bitmap_page == 0) continue;
    if (uint64_t(range) * per_page >= pager.page_count()) break;
    ZORPA_ASSIGN_OR_RETURN(PageRef bitmap, pager.Read(bitmap_page));
    if (!IsBitmapPage(Bytes(*bitmap))) return NotBitmapPage(bitmap_page);
    ZORPA_ASSIGN_OR_RETURN(uint32_t page, FirstFreeIn(pager, BitmapPageBits(Bytes(*bitmap)),
                                                      uint64_t(range) * per_page, &budget));
    if (page != 0) return page;
  }
  return 0u;
}

}  // namespace

Result<uint32_t> AllocatePage(Pager& pager) {
  // Pages given back earlier are taken again before the file grows.
  ZORPA_ASSIGN_OR_RETURN(uint32_t page, FindFreePage(pager));
  if (page != 0) {
    ZORPA_ASSIGN_OR_RETURN(Page * bytes, pager.Modify(page));
    std::fill(bytes->begin(), bytes->end(), 0);
  } else {
    ZORPA_ASSIGN_OR_RETURN(page, pager.AppendPage());
  }
  ZORPA_RETURN_IF_ERROR(SetGlobalBit(pager, page, /*free=*/false));
  return page;
}

Status FreePage(Pager& pager, uint32_t page_number) {
  if (page_number < 2) return Status::InvalidArgument("les pages 0 et 1 ne se libèrent pas");
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(page_number));
  std::fill(page->begin(), page->begin() + kPageClearedOnFree, 0);
  return SetGlobalBit(pager, page_number, /*free=*/true);
}

Status FreeUsageMap(Pager& pager, RowLocation where) {
  const Format& f = pager.format();
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  std::vector<uint32_t> bitmaps;
  if (MapType(row.bytes()) == kReferenceMapType)
    for (size_t range = 0; range < MapReferenceCount(row.length); ++range)
      if (uint32_t b = MapReference(row.bytes(), range); b > 1 && b < pager.page_count()) bitmaps.push_back(b);
  ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(f, row.page, where.slot));
  for (uint32_t b : bitmaps) {
    ZORPA_ASSIGN_OR_RETURN(PageRef bitmap, pager.Read(b));
    if (IsBitmapPage(Bytes(*bitmap))) ZORPA_RETURN_IF_ERROR(FreePage(pager, b));
  }
  // A page of some table's rows stays that table's, empty or not.
  ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(where.page));
  if (where.page > 1 && PageOwner(Bytes(*page)) == kMapPageOwner && DataPageIsEmpty(f, *page))
    return FreePage(pager, where.page);
  return Status::Ok();
}

Status SetPageInUsageMap(Pager& pager, RowLocation where, uint32_t page_number, bool in_map) {
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  if (MapType(row.bytes()) == kReferenceMapType) return SetInReferenceMap(pager, where, page_number, in_map);
  if (MapType(row.bytes()) != kInlineMapType)
    return Status::Corrupt("type de carte d'utilisation inconnu en page " + std::to_string(where.page));
  uint32_t start = InlineMapStart(row.bytes());
  uint32_t covered = InlineMapCoverage(row.length);
  if (page_number >= start && page_number - start < covered) {
    SetMapBit(InlineMapBits(row.data()), page_number - start, in_map);
    return Status::Ok();
  }
  if (!in_map) return Status::Ok();
  // An empty inline map can simply move its window.
  const Bytes bits = InlineMapBits(row.bytes());
  if (std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; })) {
    uint32_t new_start = page_number / 8 * 8;
    SetInlineMapStart(row.data(), new_start);
    SetMapBit(InlineMapBits(row.data()), page_number - new_start, true);
    return Status::Ok();
  }
  ZORPA_RETURN_IF_ERROR(ConvertToReferenceMap(pager, where));
  return SetInReferenceMap(pager, where, page_number, true);
}

}  // namespace zorpa::jet
