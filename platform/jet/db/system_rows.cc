#include "platform/jet/db/system_rows.h"

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {

Result<std::vector<RowLocation>> RowsWhere(Database& db, const TableDef& table, std::u16string_view column,
                                           const Value& value) {
  std::vector<RowLocation> rows;
  int pos = table.ColumnPosition(column);
  if (pos < 0) return rows;
  TableScan scan(db.pager(), table);
  std::vector<Value> values;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(db.Going());
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), table, scan.row(), &values));
    const Value& v = values[size_t(pos)];
    bool same = v.kind() == Value::Kind::kText && value.kind() == Value::Kind::kText
                    ? SameNameIgnoringCase(v.text(), value.text())
                    : v == value;
    if (same) rows.push_back(scan.location());
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return rows;
}

Status RemoveCatalogObject(Database& db, const CatalogEntry& entry) {
  Pager& pager = db.pager();
  ZORPA_ASSIGN_OR_RETURN(CatalogEntry aces_entry, FindTableEntry(pager, u"MSysACEs"));
  ZORPA_ASSIGN_OR_RETURN(TableDef aces, db.OpenTable(aces_entry));
  ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> rights, RowsWhere(db, aces, u"ObjectId", Value::Integer(entry.id)));
  TableWriter permissions(db, aces);
  for (RowLocation r : rights) ZORPA_RETURN_IF_ERROR(permissions.Delete(r));
  ZORPA_ASSIGN_OR_RETURN(TableDef objects, ReadTableDef(pager, kCatalogTdefPage));
  objects.name = u"MSysObjects";
  TableWriter catalog(db, objects);
  return catalog.Delete(entry.where);
}

}  // namespace zorpa::jet
