// Adding and removing the values of a multiple-values cell, as Access does:
// each value is a row of the column's hidden table (its foreign key the
// row's complex id, its Value the value, cast to the element type), and a
// cell holds a value once. The calls run inside the pager's current write,
// through `changes`; the caller commits.
#pragma once

#include <optional>
#include <string>

#include "platform/jet/db/row_changes.h"

namespace zorpa::jet {

// Adds `value` to the cell of `column` in the row at `where`; refused when
// the cell holds it already, or when it is NULL or not of the element type.
Status AddMultiValue(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                     std::u16string_view column, const Value& value);

// Removes from the cell the values equal to `value` (letter case aside, as
// the hidden table's index compares them), or every value when none is
// given; gives how many went.
Result<int64_t> RemoveMultiValues(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                                  std::u16string_view column, const std::optional<Value>& value);

// The element type of the multiple-values column `column` of `table`, or
// none when it is not one.
Result<std::optional<ColumnDef>> MultiValueElement(Database& db, const TableDef& table, std::u16string_view column);

}  // namespace zorpa::jet
