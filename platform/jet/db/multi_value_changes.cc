#include "platform/jet/db/multi_value_changes.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/db/complex_cell_rows.h"
#include "platform/jet/db/rows_with_key.h"
#include "platform/jet/rows/column_value.h"

namespace zorpa::jet {
namespace {

struct Cell {
  ComplexCell complex;
  int value = -1;  // the Value column of the hidden table
};

Result<Cell> CellOf(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                    std::u16string_view column) {
  Cell cell;
  ZORPA_ASSIGN_OR_RETURN(cell.complex, FindComplexCell(db, changes, table, where, column,
                                                       ComplexKind::kMultipleValues, "à valeurs multiples"));
  cell.value = cell.complex.flat->ColumnPosition(cell.complex.column.values_column);
  if (cell.value < 0)
    return Status::Corrupt("la table cachée " + Quoted(cell.complex.flat->name) + " n'a pas de colonne Value");
  return cell;
}

// Whether two values of the hidden table's Value column are the same value,
// as its unique index tells them.
Result<bool> SameValue(Database& db, const Cell& cell, const Value& a, const Value& b) {
  std::vector<Value> left(cell.complex.flat->columns.size()), right(cell.complex.flat->columns.size());
  left[size_t(cell.value)] = a;
  right[size_t(cell.value)] = b;
  ZORPA_ASSIGN_OR_RETURN(auto ka, MatchKeyOf(db.version(), *cell.complex.flat, {cell.value}, left));
  ZORPA_ASSIGN_OR_RETURN(auto kb, MatchKeyOf(db.version(), *cell.complex.flat, {cell.value}, right));
  return ka && kb && *ka == *kb;
}

}  // namespace

Status AddMultiValue(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                     std::u16string_view column, const Value& value) {
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  if (value.is_null())
    return Status::InvalidArgument("une valeur NULL ne s'ajoute pas à la colonne " + cell.complex.shown);
  ZORPA_ASSIGN_OR_RETURN(std::vector<CellRow> rows, RowsOfCell(db, changes, cell.complex));
  for (const CellRow& r : rows) {
    ZORPA_ASSIGN_OR_RETURN(bool same, SameValue(db, cell, r.values[size_t(cell.value)], value));
    if (same)
      return Status::Constraint("la colonne " + cell.complex.shown + " de la ligne tient déjà la valeur " +
                                DescribeValue(value), 3022);
  }
  std::vector<Value> values = NewCellRow(cell.complex);
  values[size_t(cell.value)] = value;
  return changes.Insert(*cell.complex.flat, std::move(values)).status();
}

Result<int64_t> RemoveMultiValues(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                                  std::u16string_view column, const std::optional<Value>& value) {
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  ZORPA_ASSIGN_OR_RETURN(std::vector<CellRow> rows, RowsOfCell(db, changes, cell.complex));
  int64_t removed = 0;
  for (const CellRow& r : rows) {
    if (value) {
      ZORPA_ASSIGN_OR_RETURN(bool same, SameValue(db, cell, r.values[size_t(cell.value)], *value));
      if (!same) continue;
    }
    ZORPA_RETURN_IF_ERROR(changes.Delete(*cell.complex.flat, r.where));
    ++removed;
  }
  return removed;
}

Result<std::optional<ColumnDef>> MultiValueElement(Database& db, const TableDef& table, std::u16string_view column) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db, table));
  const ComplexColumn* c = FindComplexColumn(complex, table.name, column);
  if (!c || c->kind != ComplexKind::kMultipleValues) return std::optional<ColumnDef>();
  ZORPA_ASSIGN_OR_RETURN(TableDef flat, db.OpenTable(c->flat_table));
  const int value = flat.ColumnPosition(c->values_column);
  if (value < 0) return Status::Corrupt("la table cachée " + Quoted(flat.name) + " n'a pas de colonne Value");
  return std::optional<ColumnDef>(flat.columns[size_t(value)]);
}

}  // namespace zorpa::jet
