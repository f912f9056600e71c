#include "platform/jet/db/complex_cell_rows.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/db/rows_with_key.h"

namespace zorpa::jet {

Result<ComplexCell> FindComplexCell(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                                    std::u16string_view column, ComplexKind kind, const char* kind_name) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db, table));
  const ComplexColumn* c = FindComplexColumn(complex, table.name, column);
  if (!c || c->kind != kind)
    return Status::InvalidArgument("la table " + Quoted(table.name) + " n'a pas de colonne " + kind_name + " " +
                                   Quoted(column));
  ComplexCell cell;
  cell.column = *c;
  ZORPA_ASSIGN_OR_RETURN(cell.flat, changes.Table(c->flat_table));
  cell.foreign_key = cell.flat->ColumnPosition(c->foreign_key);
  if (cell.foreign_key < 0)
    return Status::Corrupt("la table cachée " + Quoted(c->flat_table) + " n'a pas sa colonne " + Quoted(c->foreign_key));
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> row, changes.Read(table, where));
  const int position = table.ColumnPosition(c->column);
  if (position < 0 || !ComplexIdOf(row[size_t(position)], &cell.id))
    return Status::Corrupt("la ligne n'a pas de numéro pour sa colonne " + Quoted(c->column));
  cell.shown = Quoted(table.name) + "." + Quoted(c->column);
  return cell;
}

Result<std::vector<CellRow>> RowsOfCell(Database& db, RowChanges& changes, const ComplexCell& cell) {
  KeySearch search;
  search.positions = {cell.foreign_key};
  search.values.assign(cell.flat->columns.size(), Value());
  search.values[size_t(cell.foreign_key)] = Value::Integer(cell.id);
  ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> found, FindRowsWithKey(db, *cell.flat, search));
  std::vector<CellRow> rows;
  for (RowLocation r : found) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<Value> values, changes.Read(*cell.flat, r));
    rows.push_back(CellRow{r, std::move(values)});
  }
  return rows;
}

std::vector<Value> NewCellRow(const ComplexCell& cell) {
  std::vector<Value> values(cell.flat->columns.size());
  values[size_t(cell.foreign_key)] = Value::Integer(cell.id);
  return values;
}

}  // namespace zorpa::jet
