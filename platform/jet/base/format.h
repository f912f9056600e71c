// The layout constants that differ between Jet 3 (Access 97) and Jet 4
// (Access 2000-2003). Everything version-dependent is read from here.
#pragma once

#include <cstdint>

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

// Row slot flags (see the format notes on deletion and overflow).
inline constexpr uint16_t kSlotOffsetMask = 0x1FFF;
inline constexpr uint16_t kSlotMovedAway = 0x4000;  // overflow header: data elsewhere
inline constexpr uint16_t kSlotSkip = 0x8000;       // not returned by a scan
inline constexpr uint16_t kSlotDeleted = 0xC000;

// Owner field of long-value pages: the bytes "LVAL".
inline constexpr uint32_t kLvalOwner = 0x4C41564C;

}  // namespace zorpa::jet
