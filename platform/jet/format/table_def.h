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
};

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

  bool fixed() const { return (flags & 0x01) != 0; }
  bool autonumber() const { return (flags & 0x04) != 0; }
  bool guid_autonumber() const { return (flags & 0x40) != 0; }
  bool compressed_unicode() const { return (extra_flags & 0x01) != 0; }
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

// Reads and checks the definition whose first page is `tdef_page`.
Result<TableDef> ReadTableDef(Pager& pager, uint32_t tdef_page);

}  // namespace zorpa::jet
