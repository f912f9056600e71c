// The layout constants that differ between Jet 3 (Access 97) and Jet 4
// (Access 2000-2003). Everything version-dependent is read from here.
#pragma once

#include <cstdint>

#include "platform/jet/base/byte_reader.h"

namespace zorpa::jet {

enum class JetVersion { kJet3, kJet4 };

struct Format {
  JetVersion version;
  uint32_t page_size;
  // Data pages.
  uint32_t data_header_size;       // bytes before the slot table
  uint32_t data_row_count_offset;  // u16 number of slots
  // Table definitions.
  uint32_t tdef_row_count_offset;
  uint32_t tdef_autonumber_offset;
  uint32_t tdef_table_type_offset;
  uint32_t tdef_max_cols_offset;
  uint32_t tdef_num_var_cols_offset;
  uint32_t tdef_num_cols_offset;
  uint32_t tdef_num_logical_idx_offset;
  uint32_t tdef_num_real_idx_offset;
  uint32_t tdef_owned_map_offset;
  uint32_t tdef_free_map_offset;
  uint32_t tdef_header_size;
  uint32_t real_idx_count_block_size;
  uint32_t column_descriptor_size;
  uint32_t real_idx_descriptor_size;
  uint32_t logical_idx_descriptor_size;
  // Index pages.
  uint32_t index_prev_offset;
  uint32_t index_next_offset;
  uint32_t index_tail_offset;
  uint32_t index_prefix_offset;
  uint32_t index_prefix_size;      // 1 byte in Jet 3, 2 in Jet 4
  uint32_t index_level_offset;
  uint32_t index_bitmap_offset;
  uint32_t index_entries_offset;
  uint32_t index_usable_area;      // bytes of entries a page may hold
  // Header page.
  uint32_t header_mask_length;
  uint32_t max_text_bytes;         // TEXT/BINARY maximum length in the tdef
  uint32_t lval_chunk_data;        // data bytes of a full long-value chain row
  uint32_t max_row_size;

  bool jet3() const { return version == JetVersion::kJet3; }
  bool jet4() const { return version == JetVersion::kJet4; }
  static const Format& For(JetVersion v);
};

inline constexpr Format kJet3Format = {
    JetVersion::kJet3, 2048,
    10, 8,
    12, 16, 20, 21, 23, 25, 27, 31, 35, 39, 43, 8, 18, 39, 20,
    8, 12, 16, 20, 1, 21, 22, 0xF8, 1800,
    126, 255, 2032, 2012,
};

inline constexpr Format kJet4Format = {
    JetVersion::kJet4, 4096,
    14, 12,
    16, 20, 40, 41, 43, 45, 47, 51, 55, 59, 63, 12, 25, 52, 28,
    12, 16, 20, 24, 2, 26, 27, 0x1E0, 3616,
    128, 510, 4072, 4060,
};

inline const Format& Format::For(JetVersion v) { return v == JetVersion::kJet3 ? kJet3Format : kJet4Format; }

// Page type bytes.
inline constexpr uint8_t kPageData = 0x01;
inline constexpr uint8_t kPageTableDef = 0x02;
inline constexpr uint8_t kPageIndexNode = 0x03;
inline constexpr uint8_t kPageIndexLeaf = 0x04;
inline constexpr uint8_t kPageUsageBitmap = 0x05;

// The head every page in use starts with, whatever its type:
//
//   0  type byte (above)
//   1  0x01
//   2  u16: free bytes on data, index and Jet 4 table-definition pages
//   4  u32: data and index pages, the tdef page of their table (kLvalOwner
//      for long-value pages); table-definition pages, the next page of the
//      definition (0 for the last)
//
// Usage bitmap pages have only the first four bytes (05 01 00 00). Freed
// pages have bytes 0-3 cleared, so that they no longer look in use.
inline constexpr size_t kPageTypeOffset = 0;
inline constexpr size_t kPageMarkOffset = 1;
inline constexpr uint8_t kPageMark = 0x01;
inline constexpr size_t kPageFreeSpaceOffset = 2;
inline constexpr size_t kPageOwnerOffset = 4;
inline constexpr size_t kPageHeadSize = 8;  // also where a tdef continuation page's bytes start

// These assume a whole page (at least kPageHeadSize bytes).
inline uint8_t PageType(Bytes page) { return page[kPageTypeOffset]; }
inline bool HasPageMark(Bytes page) { return page[kPageMarkOffset] == kPageMark; }
inline bool IsPageOfType(Bytes page, uint8_t type) { return PageType(page) == type && HasPageMark(page); }
// Whether the bytes look like a page in service: a known type and the mark.
inline bool LooksInUse(Bytes page) {
  return PageType(page) >= kPageData && PageType(page) <= kPageUsageBitmap && HasPageMark(page);
}
inline uint16_t PageFreeSpace(Bytes page) { return U16(page, kPageFreeSpaceOffset); }
inline uint32_t PageOwner(Bytes page) { return U32(page, kPageOwnerOffset); }

inline void StartPage(uint8_t* page, uint8_t type) {
  page[kPageTypeOffset] = type;
  page[kPageMarkOffset] = kPageMark;
}
inline void SetPageFreeSpace(uint8_t* page, uint16_t free_space) { PutU16(page + kPageFreeSpaceOffset, free_space); }
inline void SetPageOwner(uint8_t* page, uint32_t owner) { PutU32(page + kPageOwnerOffset, owner); }
// What freeing a page clears: its type, mark and free-space bytes.
inline constexpr size_t kPageClearedOnFree = 4;

// Row slot flags (see the format notes on deletion and overflow).
inline constexpr uint16_t kSlotOffsetMask = 0x1FFF;
inline constexpr uint16_t kSlotMovedAway = 0x4000;  // overflow header: data elsewhere
inline constexpr uint16_t kSlotSkip = 0x8000;       // not returned by a scan
inline constexpr uint16_t kSlotDeleted = 0xC000;

// Owner field of long-value pages: the bytes "LVAL".
inline constexpr uint32_t kLvalOwner = 0x4C41564C;

}  // namespace zorpa::jet
