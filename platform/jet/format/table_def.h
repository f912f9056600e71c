// Table definitions (tdef pages): the columns, the indexes and the usage maps
// of one table, as stored, with enough kept to rewrite them later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/format/data_page.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// Properties kept with the table in the catalog, for one column.
struct ColumnProperties {
  bool required = false;
  bool allow_zero_length = true;
  std::optional<std::u16string> default_value;
  std::optional<std::u16string> validation_rule;
  std::optional<std::u16string> validation_text;
  std::optional<std::u16string> format;
  std::optional<std::u16string> description;
  std::optional<std::u16string> expression;  // a calculated column's formula, as stored (English)
};

// Bits of a column descriptor's flags byte, and of its extra-flags byte (Jet 4).
inline constexpr uint8_t kColumnFixed = 0x01;             // stored in the fixed area
inline constexpr uint8_t kColumnUpdatable = 0x02;          // on every column Access writes
inline constexpr uint8_t kColumnAutoNumber = 0x04;         // a Long numbered 1, 2, 3 ...
inline constexpr uint8_t kColumnGuidAutoNumber = 0x40;     // a GUID drawn at random
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;  // extra flags: Text and Memo may be compressed
inline constexpr uint8_t kColumnCalculated = 0xC0;         // extra flags (ACE): the value is worked out by a formula

struct ColumnDef {
  ColumnType type = ColumnType::kText;
  uint16_t number = 0;        // bit in the null mask; never reused
  uint16_t var_index = 0;     // slot in the var-offset table (variable columns)
  uint16_t fixed_offset = 0;  // place in the fixed area (fixed columns)
  uint16_t length = 0;        // bytes (fixed size, or maximum for Text/Binary)
  uint8_t flags = 0;
  uint8_t extra_flags = 0;
  uint16_t sort_order = 0x0409;
  uint16_t code_page = 0;
  uint8_t sort_version = 0;
  uint8_t precision = 0;      // Decimal
  uint8_t scale = 0;          // Decimal
  std::u16string name;
  // Memo/OLE: their long-value pages' maps.
  std::optional<RowLocation> lval_owned_map;
  std::optional<RowLocation> lval_free_map;
  ColumnProperties properties;
  size_t descriptor_offset = 0;  // in the tdef buffer
  // A calculated column's result type, from its ResultType property: the
  // descriptor's type is not always it (a Single result in a Decimal column).
  std::optional<ColumnType> result_type;

  // The flag bits as Access reads them: each counts only on the types it is
  // made for. Files converted from older versions carry some on other types
  // (the GUID AutoNumber bit on Text, Date, Currency or Integer columns, the
  // AutoNumber bit on an Integer), where Access and the other readers ignore
  // them; `flags` and `extra_flags` keep the bytes as stored, to be written
  // back as they were.
  bool fixed() const { return (flags & kColumnFixed) != 0 && !IsLongValue(type); }
  bool autonumber() const { return (flags & kColumnAutoNumber) != 0 && type == ColumnType::kLong; }
  bool guid_autonumber() const { return (flags & kColumnGuidAutoNumber) != 0 && type == ColumnType::kGuid; }
  // The column's type is its result's; the row holds the result wrapped
  // (row_codec.h, CalculatedResult), the formula is the Expression property.
  // A Memo result is typed Text of length 0 in the descriptor and read as
  // a Memo (StoredTypeCode gives back the code as stored).
  bool calculated() const { return (extra_flags & kColumnCalculated) == kColumnCalculated; }
  // The type its values are stored in.
  ColumnType value_type() const { return calculated() && result_type ? *result_type : type; }
  uint8_t StoredTypeCode() const {
    return uint8_t(calculated() && type == ColumnType::kMemo && length == 0 ? ColumnType::kText : type);
  }
  bool compressed_unicode() const {
    return (extra_flags & kColumnCompressedUnicode) != 0 && (type == ColumnType::kText || type == ColumnType::kMemo);
  }
  // Bytes the column takes in the row's fixed area (fixed columns).
  size_t fixed_size() const {
    int size = FixedSizeOf(type);
    return size > 0 ? size_t(size) : length;
  }
  // Maximum characters of a Text column in this file's version.
  int max_chars(JetVersion v) const { return v == JetVersion::kJet4 ? length / 2 : length; }
};

struct IndexColumnRef {
  uint16_t column_number = 0;
  bool ascending = true;
};

struct RealIndexDef {
  uint32_t number = 0;
  std::vector<IndexColumnRef> columns;
  RowLocation usage_map;
  uint32_t root_page = 0;
  uint8_t flags = 0;
  uint32_t count_a = 0;
  uint32_t count_b = 0;
  size_t descriptor_offset = 0;

  bool unique() const { return (flags & 0x01) != 0; }
  bool ignore_nulls() const { return (flags & 0x02) != 0; }
  bool required() const { return (flags & 0x08) != 0; }
};

struct LogicalIndexDef {
  uint32_t number = 0;
  uint32_t real_index = 0;
  uint8_t foreign_key_side = 0;
  int32_t foreign_index = -1;
  uint32_t foreign_table = 0;
  uint8_t cascade_updates = 0;
  uint8_t cascade_deletes = 0;
  uint8_t index_type = 0;  // 1 primary key, 2 foreign key
  std::u16string name;

  bool primary_key() const { return index_type == 1; }
  bool foreign_key() const { return index_type == 2; }
};

struct TableDef {
  std::u16string name;           // from the catalog
  uint32_t tdef_page = 0;
  std::vector<uint32_t> pages;   // the first page and its continuations
  uint32_t length = 0;
  uint32_t row_count = 0;
  uint32_t last_autonumber = 0;
  uint32_t last_complex_id = 0;  // Jet 4 only: see kJet4TdefComplexIdOffset
  uint8_t table_type = 0;        // 'N' user, 'S' system
  uint16_t max_cols = 0;
  uint16_t num_var_cols = 0;
  uint16_t num_cols = 0;
  RowLocation owned_map;
  RowLocation free_map;
  std::vector<ColumnDef> columns;  // by column number, whatever the descriptors' order
  std::vector<RealIndexDef> real_indexes;
  std::vector<LogicalIndexDef> logical_indexes;
  std::vector<uint8_t> buffer;     // the logical tdef buffer as read
  // The table's own ValidationRule and ValidationText (its properties): a
  // rule over the whole row, such as [Fin]>=[Début].
  std::optional<std::u16string> validation_rule;
  std::optional<std::u16string> validation_text;

  // Case-insensitive lookup by name; null when absent.
  const ColumnDef* FindColumn(std::u16string_view name) const;
  ColumnDef* FindColumn(std::u16string_view name);
  const ColumnDef* ColumnByNumber(uint16_t number) const;
  // The position in `columns` of a column number, or -1.
  int ColumnPosition(uint16_t number) const;
  // The position in `columns` of a column found by name, or -1.
  int ColumnPosition(std::u16string_view name) const;
};

// ---- Where each field lies in the descriptors of a definition, per version.
// The reader below and the encoder (tdef_writer.h) both take their offsets
// from here; the header's fields are in Format. A definition is one logical
// buffer: the header, a count block per real index, the column descriptors,
// the column names, the real-index descriptors, the logical-index
// descriptors, their names, then per long-value column its number and the
// row pointers of its two maps, ended by FF FF. Past its first page the
// buffer continues on further pages, after each one's page head.
inline constexpr size_t kTdefLengthOffset = 8;  // u32: the buffer's length
// u32, Jet 4 pages only: the last id a row of the table got for its complex
// cells (.accdb), one id a row shared by all its complex columns. Access
// may leave stale bytes there in an .mdb, where no column reads it.
inline constexpr size_t kJet4TdefComplexIdOffset = 28;
inline constexpr size_t kIndexColumnSlots = 10;  // a real index names 1 to 10 columns
inline constexpr size_t kIndexColumnSlotSize = 3;  // u16 column number (FFFF: none), then 1 if ascending
inline constexpr uint16_t kNoIndexColumn = 0xFFFF;
inline constexpr uint16_t kTdefEnd = 0xFFFF;
inline constexpr size_t kLongValueMapEntrySize = 2 + 2 * kRowPointerBytes;

struct TdefLayout {
  // Column descriptor.
  size_t column_type, column_number, column_var_index, column_sort_order, column_flags, column_fixed_offset,
      column_length;
  size_t column_code_page;     // Jet 3 only
  size_t column_precision, column_scale, column_sort_version, column_extra_flags;  // Jet 4 only
  // Real-index descriptor (Jet 4 puts a constant before the rest).
  size_t real_columns, real_usage_map, real_root, real_flags;
  // Logical-index descriptor (the same).
  size_t logical_number, logical_real_index, logical_foreign_key_side, logical_foreign_index, logical_foreign_table,
      logical_cascade_updates, logical_cascade_deletes, logical_type;
  static const TdefLayout& For(JetVersion v);
};

inline constexpr TdefLayout kJet3Tdef = {
    0, 1, 3, 9, 13, 14, 16,
    11,
    0, 0, 0, 0,
    0, 30, 34, 38,
    0, 4, 8, 9, 13, 17, 18, 19,
};
inline constexpr TdefLayout kJet4Tdef = {
    0, 5, 7, 11, 15, 21, 23,
    0,
    11, 12, 14, 16,
    4, 34, 38, 46,
    4, 8, 12, 13, 17, 21, 22, 23,
};
inline const TdefLayout& TdefLayout::For(JetVersion v) { return v == JetVersion::kJet3 ? kJet3Tdef : kJet4Tdef; }
// Every field lies inside its descriptor: the last of each, with its width.
static_assert(kJet3Tdef.column_length + 2 <= kJet3Format.column_descriptor_size);
static_assert(kJet4Tdef.column_length + 2 <= kJet4Format.column_descriptor_size);
static_assert(kJet3Tdef.real_flags + 1 <= kJet3Format.real_idx_descriptor_size);
static_assert(kJet4Tdef.real_flags + 1 <= kJet4Format.real_idx_descriptor_size);
static_assert(kJet3Tdef.real_columns + kIndexColumnSlots * kIndexColumnSlotSize <= kJet3Tdef.real_usage_map);
static_assert(kJet4Tdef.real_columns + kIndexColumnSlots * kIndexColumnSlotSize <= kJet4Tdef.real_usage_map);
static_assert(kJet3Tdef.logical_type + 1 <= kJet3Format.logical_idx_descriptor_size);
static_assert(kJet4Tdef.logical_type + 1 <= kJet4Format.logical_idx_descriptor_size);

// Reads and checks the definition whose first page is `tdef_page`.
Result<TableDef> ReadTableDef(Pager& pager, uint32_t tdef_page);

// A definition read before, brought up to date when its pages changed only
// in the counters every row change writes (the row count, the last
// AutoNumber, the index entry counts): takes the new ones and gives true.
// False, and `table` left as it was, when anything else changed.
Result<bool> RefreshTableCounters(Pager& pager, TableDef* table);

}  // namespace zorpa::jet
