/*
 * Runs the parts of a derived table or UNION in order and gathers their rows in one list held in
 * memory. After each part but the first, columns of mixed kinds are turned to text, then
 * duplicates are dropped if that part's join asks for it. The finished list is described as a
 * table, its column types read from the values, and shared as constant rows.
 */
#include "platform/jet/query/derived_table.h"

#include <set>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/query/row_encoding.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {
namespace {

// Text has no case of its own and becomes a Memo, as does any other kind not listed.
ColumnType TypeOf(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kBoolean: return ColumnType::kBoolean;
    case Value::Kind::kInteger: return ColumnType::kLong;
    case Value::Kind::kCurrency: return ColumnType::kCurrency;
    case Value::Kind::kSingle: return ColumnType::kSingle;
    case Value::Kind::kDouble: return ColumnType::kDouble;
    case Value::Kind::kDateTime: return ColumnType::kDateTime;
    case Value::Kind::kBinary: return ColumnType::kBinary;
    case Value::Kind::kGuid: return ColumnType::kGuid;
    case Value::Kind::kDecimal: return ColumnType::kDecimal;
    default: return ColumnType::kMemo;
  }
}

// Keeps the first of each run of rows equal for Jet, in the order they came.
Status DropDuplicates(std::vector<std::vector<Value>>* rows, const TextCollator& collator) {
  // `seen` covers the whole list, so equal rows need not be neighbours; `less` refers to
  // `comparable`, which must outlive the set.
  ComparableValues comparable(collator);
  auto less = [&](const std::string& a, const std::string& b) { return comparable.Compare(a, b) < 0; };
  std::set<std::string, decltype(less)> seen(less);
  std::vector<std::vector<Value>> kept;
  std::string key;
  for (std::vector<Value>& row : *rows) {
    key.clear();
    comparable.Encode(row, &key);
    // The row is moved only once its key is in the set; with Lyon kept, a later LYON is dropped.
    if (seen.insert(key).second) kept.push_back(std::move(row));
  }
  *rows = std::move(kept);
  return comparable.failure();
}

// A column where one part gives texts and another numbers, dates or other
// values holds texts, as in Jet: each value as « & » writes it. Compared as
// they came, a text and a number are of no one order, and the UNION's
// duplicates could not be found.
Status TextWhereKindsMix(std::vector<std::vector<Value>>* rows, size_t columns) {
  // One pass finds the kinds, a second rewrites. Integers 1 and 2 followed by Ana become the texts
  // 1 and 2, so a text '1' from a later part counts as a duplicate. NULL is of neither kind and
  // stays NULL.
  for (size_t i = 0; i < columns; ++i) {
    bool text = false, other = false;
    for (const std::vector<Value>& row : *rows) {
      if (i >= row.size() || row[i].is_null()) continue;
      (row[i].kind() == Value::Kind::kText ? text : other) = true;
    }
    // Numbers of different kinds, with no text among them, are left as they are.
    if (!text || !other) continue;
    for (std::vector<Value>& row : *rows) {
      if (i >= row.size() || row[i].is_null() || row[i].kind() == Value::Kind::kText) continue;
      ZORPA_ASSIGN_OR_RETURN(std::u16string written, ValueAsText(row[i]));
      row[i] = Value::Text(std::move(written));
    }
  }
  return Status::Ok();
}

}  // namespace

TableDef TableOfResult(const QueryResult& result, const std::u16string& name) {
  TableDef table;
  table.name = name;
  for (size_t i = 0; i < result.columns.size(); ++i) {
    ColumnDef c;
    c.name = result.columns[i];
    // The number is the column's position, which is also where its value stands in each row.
    c.number = uint16_t(i);
    c.type = ColumnType::kMemo;
    // Rows are read only until the first value that is not NULL; with none, or no rows, the Memo
    // set above stays.
    for (const std::vector<Value>& row : result.rows)
      if (i < row.size() && !row[i].is_null()) {
        c.type = TypeOf(row[i].kind());
        break;
      }
    table.columns.push_back(std::move(c));
  }
  return table;
}

Result<DerivedTable> RunDerivedTable(Database& db, const FromSource& derived, const std::u16string& name,
                                     const std::vector<std::u16string>& parameters, double now) {
  const JetCollator collator(db.version(), db.HeaderTextRule());
  QueryResult all;
  for (size_t i = 0; i < derived.parts.size(); ++i) {
    ZORPA_ASSIGN_OR_RETURN(QueryResult part, RunQuery(db, *derived.parts[i], parameters, now));
    if (i == 0) {
      all.columns = std::move(part.columns);
    } else if (part.columns.size() != all.columns.size()) {
      // Refused before the part's rows are added, so the list only ever holds rows of one width.
      return Status::InvalidArgument("les SELECT de l'UNION donnent " + std::to_string(all.columns.size()) + " et " +
                                         std::to_string(part.columns.size()) + " colonnes : il en faut autant",
                                     errors::kUnionColumnCount);
    }
    all.rows.insert(all.rows.end(), std::make_move_iterator(part.rows.begin()),
                    std::make_move_iterator(part.rows.end()));
    // Done for UNION ALL too, and before the duplicates are sought, which needs values that
    // compare.
    if (i > 0) ZORPA_RETURN_IF_ERROR(TextWhereKindsMix(&all.rows, all.columns.size()));
    // Works on all the rows so far: in a UNION ALL b UNION c, those a and b share are dropped as
    // well.
    if (i > 0 && !derived.union_all[i]) ZORPA_RETURN_IF_ERROR(DropDuplicates(&all.rows, collator));
  }
  DerivedTable table;
  // Must come before the rows are moved out below, as the types are read from them.
  table.table = TableOfResult(all, name);
  table.rows = std::make_shared<const std::vector<std::vector<Value>>>(std::move(all.rows));
  return table;
}

}  // namespace zorpa::jet
