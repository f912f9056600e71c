#include "platform/jet/page_allocation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/jet/data_page_writer.h"
#include "platform/jet/usage_map.h"

namespace zorpa::jet {
namespace {

constexpr RowLocation kGlobalMap{1, 0};

// The bytes of a map row inside a page being changed.
struct MapRow {
  Page* page = nullptr;
  size_t start = 0;
  size_t length = 0;
  uint8_t* data() { return page->data() + start; }
};

Result<MapRow> ModifyMapRow(Pager& pager, RowLocation where) {
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(where.page));
  if ((*page)[0] != kPageData) return Status::Corrupt("page " + std::to_string(where.page) + " : une page de données était attendue");
  ZORPA_ASSIGN_OR_RETURN(SlotView slot, ReadSlot(pager.format(), *page, where.slot));
  if (slot.row.size() < 5) return Status::Corrupt("carte d'utilisation trop courte en page " + std::to_string(where.page));
  return MapRow{page, size_t(slot.row.data() - page->data()), slot.row.size()};
}

void SetBit(uint8_t* bitmap, uint32_t bit, bool value) {
  if (value) bitmap[bit / 8] |= uint8_t(1u << (bit % 8));
  else bitmap[bit / 8] &= uint8_t(~(1u << (bit % 8)));
}


// Lengthens row 0 of page 1 so that the global map covers `needed` pages; the
// new bits say "free", as they must for pages beyond the end of the file.
Status GrowGlobalMap(Pager& pager, uint32_t needed) {
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(1));
  const Format& f = pager.format();
  Bytes b(*page);
  uint16_t slots = U16(b, f.data_row_count_offset);
  if (slots < 1) return Status::Corrupt("page 1 : carte globale absente");
  std::vector<std::vector<uint8_t>> rows;
  uint32_t end = f.page_size;
  for (uint16_t s = 0; s < slots; ++s) {
    uint32_t start = U16(b, f.data_header_size + 2u * s) & kSlotOffsetMask;
    if (start > end) return Status::Corrupt("page 1 : lignes incohérentes");
    rows.emplace_back(b.begin() + start, b.begin() + end);
    end = start;
  }
  std::vector<uint8_t>& global = rows[0];
  if (global.size() < 5 || global[0] != 0) return Status::NotSupported("carte globale des pages de forme inconnue");
  uint32_t start_page = U32(Bytes(global), 1);
  size_t bytes_needed = 5 + (size_t(needed - start_page) + 7) / 8;
  bytes_needed = (bytes_needed + 63) / 64 * 64 + 5;  // grow by whole blocks, as Access does
  size_t others = f.data_header_size + 2u * slots;
  for (size_t r = 1; r < rows.size(); ++r) others += rows[r].size();
  if (others + 5 + 8 > f.page_size) return Status::Corrupt("page 1 : plus de place pour la carte globale");
  const size_t room = f.page_size - others;
  const size_t exact = 5 + (size_t(needed - start_page) + 7) / 8;
  if (bytes_needed <= room || exact <= room) {
    global.resize(std::max(global.size(), std::min(bytes_needed, room)), 0xFF);
  } else {
    // Page 1 is full: the map's window slides forward, as other writers do;
    // pages before its start count as used (free ones there are given up).
    const uint32_t covered = uint32_t((room - 5) * 8);
    const uint32_t new_start = (needed - covered + 7) / 8 * 8;
    const uint32_t old_covered = uint32_t((global.size() - 5) * 8);
    std::vector<uint8_t> slid(room, 0);
    PutU32(slid.data() + 1, new_start);
    for (uint32_t k = 0; k < covered; ++k) {
      uint32_t page = new_start + k;
      bool free = page < start_page + old_covered ? (global[5 + (page - start_page) / 8] >> ((page - start_page) % 8)) & 1 : true;
      if (free) slid[5 + k / 8] |= uint8_t(1u << (k % 8));
    }
    global = std::move(slid);
  }
  std::vector<uint8_t> rebuilt(f.page_size, 0);
  std::copy(b.begin(), b.begin() + f.data_header_size, rebuilt.begin());
  uint32_t at = f.page_size;
  for (uint16_t s = 0; s < slots; ++s) {
    at -= uint32_t(rows[s].size());
    std::copy(rows[s].begin(), rows[s].end(), rebuilt.begin() + at);
    PutU16(rebuilt.data() + f.data_header_size + 2u * s, uint16_t(at));
  }
  PutU16(rebuilt.data() + 2, uint16_t(at - (f.data_header_size + 2u * slots)));
  *page = std::move(rebuilt);
  return Status::Ok();
}

Status SetGlobalBit(Pager& pager, uint32_t page_number, bool free) {
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, kGlobalMap));
  if (row.data()[0] != 0) return Status::NotSupported("carte globale des pages de forme inconnue");
  uint32_t start = U32(Bytes(row.data(), row.length), 1);
  uint32_t covered = uint32_t((row.length - 5) * 8);
  if (page_number < start) {
    // Before the map's window every page counts as used: a page given back there stays lost.
    if (free) return Status::Ok();
    return Status::Corrupt("page " + std::to_string(page_number) + " avant le début de la carte globale");
  }
  if (page_number - start >= covered) {
    ZORPA_RETURN_IF_ERROR(GrowGlobalMap(pager, page_number + 1));
    ZORPA_ASSIGN_OR_RETURN(row, ModifyMapRow(pager, kGlobalMap));
    start = U32(Bytes(row.data(), row.length), 1);  // a full page 1 slides the window
  }
  SetBit(row.data() + 5, page_number - start, free);
  return Status::Ok();
}

// Turns an inline map into a reference map holding the same pages.
Status ConvertToReferenceMap(Pager& pager, RowLocation where) {
  ZORPA_ASSIGN_OR_RETURN(UsageMap old, ReadUsageMap(pager, where));
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  std::fill(row.data(), row.data() + row.length, 0);
  row.data()[0] = 1;
  for (uint32_t p : old.pages) ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, where, p, true));
  return Status::Ok();
}

Status SetInReferenceMap(Pager& pager, RowLocation where, uint32_t page_number, bool in_map) {
  const uint32_t per_page = (pager.page_size() - 4) * 8;
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  size_t index = page_number / per_page;
  if (1 + 4 * (index + 1) > row.length)
    return Status::NotSupported("la carte d'utilisation ne peut pas décrire la page " + std::to_string(page_number));
  uint32_t bitmap_page = U32(Bytes(row.data(), row.length), 1 + 4 * index);
  if (bitmap_page == 0) {
    if (!in_map) return Status::Ok();
    ZORPA_ASSIGN_OR_RETURN(bitmap_page, AllocatePage(pager));
    ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(bitmap_page));
    (*bitmap)[0] = kPageUsageBitmap;
    (*bitmap)[1] = 0x01;
    ZORPA_ASSIGN_OR_RETURN(row, ModifyMapRow(pager, where));  // the allocation may have moved nothing, but be safe
    PutU32(row.data() + 1 + 4 * index, bitmap_page);
  }
  ZORPA_ASSIGN_OR_RETURN(Page * bitmap, pager.Modify(bitmap_page));
  if ((*bitmap)[0] != kPageUsageBitmap)
    return Status::Corrupt("page " + std::to_string(bitmap_page) + " : page de carte d'utilisation attendue");
  SetBit(bitmap->data() + 4, page_number % per_page, in_map);
  return Status::Ok();
}

}  // namespace

// A page inside the file that the global map says is free, or 0.
Result<uint32_t> FindFreePage(Pager& pager) {
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, kGlobalMap));
  if (row.data()[0] != 0) return 0u;
  const uint32_t start = U32(Bytes(row.data(), row.length), 1);
  const uint8_t* bitmap = row.data() + 5;
  const size_t bytes = row.length - 5;
  for (size_t i = 0; i < bytes; ++i) {
    if (bitmap[i] == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      uint64_t page = uint64_t(start) + i * 8 + uint64_t(bit);
      if (!(bitmap[i] & (1u << bit)) || page < 2) continue;
      if (page >= pager.page_count()) return 0u;  // only pages past the end are left
      return uint32_t(page);
    }
  }
  return 0u;
}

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
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(page_number));
  std::fill(page->begin(), page->begin() + 4, 0);
  return SetGlobalBit(pager, page_number, /*free=*/true);
}

Status SetPageInUsageMap(Pager& pager, RowLocation where, uint32_t page_number, bool in_map) {
  ZORPA_ASSIGN_OR_RETURN(MapRow row, ModifyMapRow(pager, where));
  if (row.data()[0] == 1) return SetInReferenceMap(pager, where, page_number, in_map);
  if (row.data()[0] != 0) return Status::Corrupt("type de carte d'utilisation inconnu en page " + std::to_string(where.page));
  uint32_t start = U32(Bytes(row.data(), row.length), 1);
  uint32_t covered = uint32_t((row.length - 5) * 8);
  if (page_number >= start && page_number - start < covered) {
    SetBit(row.data() + 5, page_number - start, in_map);
    return Status::Ok();
  }
  if (!in_map) return Status::Ok();
  // An empty inline map can simply move its window.
  bool empty = true;
  for (size_t i = 5; i < row.length; ++i) empty &= row.data()[i] == 0;
  if (empty) {
    uint32_t new_start = page_number / 8 * 8;
    PutU32(row.data() + 1, new_start);
    SetBit(row.data() + 5, page_number - new_start, true);
    return Status::Ok();
  }
  ZORPA_RETURN_IF_ERROR(ConvertToReferenceMap(pager, where));
  return SetInReferenceMap(pager, where, page_number, true);
}

}  // namespace zorpa::jet
