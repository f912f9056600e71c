// The rows of a complex cell in its column's hidden table: what adding or
// removing attachments and multiple values shares. The cell is found through
// MSysComplexColumns and the row's id; its rows by their foreign key, through
// the hidden table's index on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/row_changes.h"

namespace zorpa::jet {

struct ComplexCell {
  ComplexColumn column;
  TableDef* flat = nullptr;  // kept by the RowChanges it came from
  int foreign_key = -1;      // its position in `flat`
  int64_t id = 0;            // the row's
  std::string shown;         // « Fiches ».« Photo », for messages
};

// The cell of `column` in the row at `where`, a column of kind `kind`;
// refused, with `kind_name` (« Pièce jointe »), when the table has no such
// column of that kind.
Result<ComplexCell> FindComplexCell(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                                    std::u16string_view column, ComplexKind kind, const char* kind_name);

// The cell's rows in the hidden table, with their values.
struct CellRow {
  RowLocation where;
  std::vector<Value> values;
};
Result<std::vector<CellRow>> RowsOfCell(Database& db, RowChanges& changes, const ComplexCell& cell);

// The row of the hidden table for a new value of the cell: its foreign key
// set, every other column NULL (the AutoNumber takes its next number).
std::vector<Value> NewCellRow(const ComplexCell& cell);

}  // namespace zorpa::jet
