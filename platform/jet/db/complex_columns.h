// The complex columns of an .accdb file: attachments, multiple values and the
// version history of an append-only memo. The row holds a 4-byte id; the
// values live in a hidden flat table (f_…), one row per value, whose
// foreign-key column holds that id. MSysComplexColumns names, per complex
// column, its table and its flat table (by catalog Id) and the template it was
// made from (MSysComplexType_…), whose columns tell its kind:
//   attachment      FileData, FileName, FileType, FileFlags, FileTimeStamp, FileURL
//   multiple values Value, of the element type
//   version history the memo's old values, with the date each was replaced
// A file without MSysComplexColumns (every .mdb) has no complex column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/relationships.h"

namespace zorpa::jet {

inline constexpr char16_t kComplexColumnsTable[] = u"MSysComplexColumns";

enum class ComplexKind { kAttachment, kMultipleValues, kVersionHistory, kUnknown };

struct ComplexColumn {
  int32_t complex_id = 0;           // ComplexID, as the column's descriptor holds it
  std::u16string table;             // the table showing the column; empty when its Id names none
  std::u16string column;
  int32_t table_id = 0, flat_table_id = 0, template_id = 0;
  std::u16string flat_table;        // empty when its Id names no table
  std::u16string foreign_key;       // the flat table's column holding the row's id
  ComplexKind kind = ComplexKind::kUnknown;
  std::optional<ColumnType> value_type;  // kMultipleValues: the type of each value (`values_column`)
  std::u16string values_column;     // kMultipleValues: Value; kVersionHistory: the memo's column
  std::u16string history_date_column;  // kVersionHistory: when each value was replaced

  bool complete() const { return !table.empty() && !flat_table.empty() && !foreign_key.empty(); }
};

// Every row of MSysComplexColumns, in storage order, its names resolved
// through the catalog; none when the file has no such table. An entry whose
// table or flat table is missing is kept incomplete, for the checker to tell.
Result<std::vector<ComplexColumn>> ReadComplexColumns(Database& db);

// Those of `table` alone, in the same order.
Result<std::vector<ComplexColumn>> ReadComplexColumns(Database& db, const TableDef& table);

// The complex column `column` of `table` among `all`, or null.
const ComplexColumn* FindComplexColumn(const std::vector<ComplexColumn>& all, std::u16string_view table,
                                       std::u16string_view column);

// Its kind in French as `schema` shows it: « Pièce jointe », « Valeurs
// multiples (Texte) », « Historique des versions de « Notes » ».
std::string ComplexKindName(const ComplexColumn& column);

// Each complete complex column as the relationship it is to its flat table:
// a deleted row takes its values with it, as a cascading delete takes
// children, in the same write and through the same index entries.
std::vector<Relationship> ComplexColumnsAsRelationships(const std::vector<ComplexColumn>& all);

}  // namespace zorpa::jet
