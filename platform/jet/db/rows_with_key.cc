#include "platform/jet/db/rows_with_key.h"

#include <algorithm>

#include "platform/jet/db/table_writer.h"

#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

// An index over exactly the columns at `positions`, in any order, whose keys
// the engine can make; null when the table has none.
const RealIndexDef* IndexOver(const HeaderPage& header, const TableDef& table, const std::vector<int>& positions) {
  for (const RealIndexDef& index : table.real_indexes) {
    if (index.columns.size() != positions.size()) continue;
    bool same = true;
    for (const IndexColumnRef& ref : index.columns) {
      const int position = table.ColumnPosition(ref.column_number);
      // A Memo's key holds only its first characters: equal keys, different texts.
      same &= std::find(positions.begin(), positions.end(), position) != positions.end() &&
              table.columns[size_t(position)].type != ColumnType::kMemo;
    }
    if (same && CheckIndexSortOrder(header, table, index).ok()) return &index;
  }
  return nullptr;
}

// The keys `search` has in `index`: under the index's position rule and,
// when the values give another one, under the other rule, since an engine
// other than this one may have stored them so.
Result<std::vector<std::vector<uint8_t>>> KeysIn(Database& db, const TableDef& table, const RealIndexDef& index,
                                                 const KeySearch& search) {
  std::vector<KeyColumnSpec> specs;
  std::vector<Value> values;
  for (const IndexColumnRef& ref : index.columns) {
    const int position = table.ColumnPosition(ref.column_number);
    specs.push_back(KeyColumnSpec{table.columns[size_t(position)].type, ref.ascending});
    values.push_back(search.values[size_t(position)]);
  }
  TextKeyOptions options = IndexKeyOptions(db.pager().header(), table, index, db.HeaderTextRule());
  // Values read from a row may hold what Access accepted and this engine would not write.
  options.unconfirmed_allowed = true;
  ZORPA_ASSIGN_OR_RETURN(EntryKeys keys, EncodeEntryKeys(db.version(), specs, values, options));
  std::vector<std::vector<uint8_t>> out{std::move(keys.key)};
  if (keys.other_rule) out.push_back(std::move(*keys.other_rule));
  return out;
}

bool Excluded(const KeySearch& search, const TableDef& table, RowLocation where) {
  return search.except && search.except->count(RowKey(table, where)) > 0;
}

Result<std::vector<RowLocation>> SeekRows(Database& db, const TableDef& table, const RealIndexDef& index,
                                          const std::vector<std::vector<uint8_t>>& keys, const KeySearch& search) {
  std::vector<RowLocation> found;
  // One row and none left out: the search a unique check makes, through the kept pages.
  if (search.at_most == 1 && !search.except) {
    for (const std::vector<uint8_t>& key : keys) {
      ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> row,
                             FindEqualKey(db.pager(), table, index, key, std::nullopt, &db.index_pages()));
      if (row) return std::vector<RowLocation>{*row};
    }
    return found;
  }
  IndexCursor cursor(db.pager(), table, index);
  for (const std::vector<uint8_t>& key : keys) {
    ZORPA_RETURN_IF_ERROR(cursor.Seek(key));
    while (cursor.Valid() && cursor.entry().key == key) {
      const RowLocation where = cursor.entry().row;
      if (!Excluded(search, table, where)) {
        found.push_back(where);
        if (found.size() >= search.at_most) return found;
      }
      ZORPA_RETURN_IF_ERROR(cursor.Next());
    }
  }
  return found;
}

Result<std::vector<RowLocation>> ScanRows(Database& db, const TableDef& table, const std::vector<uint8_t>& key,
                                          const KeySearch& search) {
  std::vector<bool> wanted(table.columns.size(), false);
  for (int p : search.positions) wanted[size_t(p)] = true;
  std::vector<RowLocation> found;
  std::vector<Value> values;
  TableScan scan(db.pager(), table);
  while (scan.Next()) {
    const RowLocation where = scan.location();
    if (Excluded(search, table, where)) continue;
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), table, scan.row(), &values, &wanted));
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> k,
                           MatchKeyOf(db.version(), table, search.positions, values));
    if (k && *k == key) {
      found.push_back(where);
      if (found.size() >= search.at_most) break;
    }
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return found;
}

}  // namespace

Result<std::optional<std::vector<uint8_t>>> MatchKeyOf(JetVersion version, const TableDef& table,
                                                      const std::vector<int>& positions,
                                                      const std::vector<Value>& values) {
  std::vector<KeyColumnSpec> specs;
  std::vector<Value> key_values;
  for (int p : positions) {
    if (values[size_t(p)].is_null()) return std::optional<std::vector<uint8_t>>();
    specs.push_back(KeyColumnSpec{table.columns[size_t(p)].type, true});
    key_values.push_back(values[size_t(p)]);
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> key, EncodeIndexKey(version, specs, key_values));
  return std::optional<std::vector<uint8_t>>(std::move(key));
}

Result<std::vector<RowLocation>> FindRowsWithKey(Database& db, const TableDef& table, const KeySearch& search) {
  // A value with no key (a character this engine cannot key) matches no row.
  Result<std::optional<std::vector<uint8_t>>> key = MatchKeyOf(db.version(), table, search.positions, search.values);
  if (!key.ok() || !*key || search.at_most == 0) return std::vector<RowLocation>{};
  const RealIndexDef* index = IndexOver(db.pager().header(), table, search.positions);
  if (!index) return ScanRows(db, table, **key, search);
  const bool complete = !search.writer || search.writer->indexes_complete();
  const bool batch_knows = !complete && search.writer->in_batch() && index->unique() && search.at_most == 1 &&
                           !search.except;
  if (!complete && !batch_knows) return ScanRows(db, table, **key, search);
  ZORPA_ASSIGN_OR_RETURN(std::vector<std::vector<uint8_t>> keys, KeysIn(db, table, *index, search));
  ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> found, SeekRows(db, table, *index, keys, search));
  if (batch_knows && found.empty())
    for (const std::vector<uint8_t>& k : keys)
      if (std::optional<RowLocation> row = search.writer->BatchRowWithKey(size_t(index - table.real_indexes.data()), k))
        return std::vector<RowLocation>{*row};
  return found;
}

}  // namespace zorpa::jet
