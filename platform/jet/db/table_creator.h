// Creating a user table in an open database: its definition, its usage-map
// page, the empty roots of its indexes, its catalog row and its permissions,
// all inside the pager's current write (the caller commits).
#pragma once

#include <string>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/db/database.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

struct NewColumn {
  std::u16string name;
  ColumnType type = ColumnType::kText;
  // Text: characters (1..255); Binary: bytes (1..255). Ignored otherwise.
  uint16_t size = 50;
  // A Long whose values the engine hands out (1, 2, 3 ...).
  bool autonumber = false;
  // Decimal (Jet 4 only): digits in all, 1..28, and after the point, 0..precision.
  uint8_t precision = 18;
  uint8_t scale = 0;
  // .accdb files: a calculated column, `type` its result's; its formula is
  // its Expression property, written once the table is there.
  bool calculated = false;
};

enum class IndexKind { kPrimaryKey, kUnique, kPlain };

struct NewIndex {
  std::u16string name;               // "PrimaryKey" by custom for the primary key
  std::vector<std::u16string> columns;  // ascending, up to 10
  IndexKind kind = IndexKind::kPlain;
  std::vector<std::u16string> descending = {};  // those of `columns` sorted the other way
  bool ignore_nulls = false;  // rows whose columns are all NULL get no entry
  bool required = false;      // no NULL in any of its columns
};

struct NewTable {
  std::u16string name;
  std::vector<NewColumn> columns;
  std::vector<NewIndex> indexes;
};

// The columns' storage as Jet lays out a new table: numbers in order, fixed
// offsets one after the other, variable slots with Memo/OLE last, and the
// flags Access writes. Checks names, sizes and indexes first.
Result<TableDef> PlanTableDef(const Format& format, const NewTable& design);

// The real index `real_number` and the logical index `logical_number` of
// `index` over the columns of `table`, its name and columns checked.
struct PlannedIndex {
  RealIndexDef real;
  LogicalIndexDef logical;
};
Result<PlannedIndex> PlanIndex(const Format& format, const TableDef& table, const NewIndex& index,
                               uint32_t real_number, uint32_t logical_number);

// Lays out the pages of `table` as a new table's, empty: its definition
// (from `first_page`, taken already, or from pages allocated when 0), its
// usage-map page with every map empty, and an empty leaf as each index's
// root; `table` gets their numbers. The map page is the table's own unless
// `map_page` names one (non-zero) to share while it has room; it then
// receives the page the last map went to. Only tables never dropped (the
// system ones) should share: a dropped table's map rows leave deleted slots
// that some readers misread the next row by. The catalog is left alone.
// Needs pager.in_write().
Status BuildEmptyTablePages(Pager& pager, TableDef& table, uint32_t first_page = 0, uint32_t* map_page = nullptr);

// Creates the table. Needs db.pager().in_write(). Refuses a name already
// used (letter case aside) and any column or index it cannot store, with a
// French message, before changing anything. Returns the new definition as
// the database now reads it.
Result<TableDef> CreateTable(Database& db, const NewTable& design);

// A name Access takes for a table, a column, an index or a query: 1 to 64
// characters, none of . ! ` [ ] nor a control character, no leading space,
// and within the code page on Jet 3. `what` names it in the refusal ("la table").
Status CheckObjectName(const Format& f, std::u16string_view name, const std::string& what);

// A new object's row in MSysObjects (in the Tables container, where Access
// keeps its tables and its queries) and its rights in MSysACEs, as a new
// table gets them: owned by MSysDb's owner, full rights for every SID the
// Tables container names. Inside a write.
Status AddCatalogObject(Database& db, int32_t id, std::u16string_view name, int16_t type, int32_t flags);

}  // namespace zorpa::jet
