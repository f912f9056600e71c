// Finding the rows of a table whose values in some of its columns are given
// ones, as relationships need them: the children of a parent, the parent of
// a child. An index over exactly those columns, in an order the engine
// knows, is sought (Access gives every enforced foreign key one, and the
// referenced key is the primary key or a unique index); otherwise the table
// is read through. Either way values match as Jet matches them, texts letter
// case aside, and a NULL among them matches nothing, as a NULL foreign key
// points nowhere.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/db/database.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

class TableWriter;

// Rows of any table, each by (tdef page, page, slot).
using RowSet = std::set<std::tuple<uint32_t, uint32_t, uint16_t>>;
inline std::tuple<uint32_t, uint32_t, uint16_t> RowKey(const TableDef& table, RowLocation where) {
  return {table.tdef_page, where.page, where.slot};
}

// The values' key over `positions` (values in the table's column order), as
// an ascending index would hold it, for telling whether two rows' values
// match; none when one of them is NULL.
Result<std::optional<std::vector<uint8_t>>> MatchKeyOf(JetVersion version, const TableDef& table,
                                                      const std::vector<int>& positions,
                                                      const std::vector<Value>& values);

struct KeySearch {
  std::vector<int> positions;  // the columns compared
  std::vector<Value> values;   // in the table's column order; only `positions` are read
  size_t at_most = SIZE_MAX;
  const RowSet* except = nullptr;  // rows left out
  // The table's writer, if any. While it holds index entries back (a
  // batch), the indexes do not have every row yet: the rows are read
  // instead, unless the one row sought is known by its key in a unique
  // index, which a batch keeps apart for its rows.
  const TableWriter* writer = nullptr;
};

// The rows of `table` that match, in the index's order or the table's.
Result<std::vector<RowLocation>> FindRowsWithKey(Database& db, const TableDef& table, const KeySearch& search);

}  // namespace zorpa::jet
