#include "platform/jet/db/complex_columns.h"

#include <map>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

struct Positions {
  int column = -1, template_id = -1, flat_id = -1, table_id = -1, complex_id = -1;
  bool complete() const { return column >= 0 && template_id >= 0 && flat_id >= 0 && table_id >= 0 && complex_id >= 0; }
};

Positions Find(const TableDef& t) {
  return Positions{t.ColumnPosition(u"ColumnName"), t.ColumnPosition(u"ComplexTypeObjectID"),
                   t.ColumnPosition(u"FlatTableID"), t.ColumnPosition(u"ConceptualTableID"),
                   t.ColumnPosition(u"ComplexID")};
}

int32_t IdOf(const Value& v) { return v.kind() == Value::Kind::kInteger ? int32_t(v.integer()) : 0; }

// The flat table's foreign key is named after the column, "_attach-data"
// for « attach-data »; Access cuts names to 64 characters.
const ColumnDef* ForeignKeyOf(const TableDef& flat, std::u16string_view column) {
  std::u16string name = u"_" + std::u16string(column);
  if (name.size() > 64) name.resize(64);
  return flat.FindColumn(name);
}

// The kind follows from the flat table's value columns: all but the foreign
// key and its own AutoNumber.
void ClassifyByValues(const TableDef& flat, ComplexColumn* c) {
  std::vector<const ColumnDef*> values;
  for (const ColumnDef& col : flat.columns)
    if (!col.autonumber() && !SameNameIgnoringCase(col.name, c->foreign_key)) values.push_back(&col);
  if (flat.FindColumn(u"FileData") && flat.FindColumn(u"FileName")) {
    c->kind = ComplexKind::kAttachment;
  } else if (values.size() == 1 && SameNameIgnoringCase(values[0]->name, u"Value")) {
    c->kind = ComplexKind::kMultipleValues;
    c->value_type = values[0]->type;
    c->values_column = values[0]->name;
  } else if (values.size() == 2) {
    const ColumnDef* memo = values[0]->type == ColumnType::kMemo ? values[0] : values[1];
    const ColumnDef* date = values[0]->type == ColumnType::kDateTime ? values[0] : values[1];
    if (memo->type == ColumnType::kMemo && date->type == ColumnType::kDateTime) {
      c->kind = ComplexKind::kVersionHistory;
      c->values_column = memo->name;
      c->history_date_column = date->name;
    }
  }
}

Status Resolve(Database& db, const std::map<int32_t, std::u16string>& names, ComplexColumn* c) {
  if (auto t = names.find(c->table_id); t != names.end()) c->table = t->second;
  auto f = names.find(c->flat_table_id);
  if (f == names.end()) return Status::Ok();
  Result<TableDef> flat = db.OpenTable(f->second);
  if (!flat.ok()) return flat.status().WithContext("colonne complexe " + Quoted(c->column));
  c->flat_table = f->second;
  if (const ColumnDef* fk = ForeignKeyOf(*flat, c->column)) c->foreign_key = fk->name;
  ClassifyByValues(*flat, c);
  return Status::Ok();
}

}  // namespace

Result<std::vector<ComplexColumn>> ReadComplexColumns(Database& db) {
  Result<TableDef> table = db.OpenTable(kComplexColumnsTable);
  if (!table.ok()) {
    if (table.status().code() == Code::kNotFound) return std::vector<ComplexColumn>{};
    return table.status();
  }
  const Positions p = Find(*table);
  if (!p.complete()) return Status::Corrupt("la table MSysComplexColumns n'a pas les colonnes attendues");
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> catalog, ReadCatalog(db.pager()));
  std::map<int32_t, std::u16string> names;
  for (const CatalogEntry& e : catalog)
    if (e.is_table()) names.emplace(e.id, e.name);

  std::vector<ComplexColumn> out;
  TableScan scan(db.pager(), *table);
  std::vector<Value> values;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), *table, scan.row(), &values));
    ComplexColumn c;
    const Value& name = values[size_t(p.column)];
    if (name.kind() == Value::Kind::kText) c.column = name.text();
    c.complex_id = IdOf(values[size_t(p.complex_id)]);
    c.table_id = IdOf(values[size_t(p.table_id)]);
    c.flat_table_id = IdOf(values[size_t(p.flat_id)]);
    c.template_id = IdOf(values[size_t(p.template_id)]);
    ZORPA_RETURN_IF_ERROR(Resolve(db, names, &c));
    out.push_back(std::move(c));
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return out;
}

Result<std::vector<ComplexColumn>> ReadComplexColumns(Database& db, const TableDef& table) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> all, ReadComplexColumns(db));
  std::vector<ComplexColumn> mine;
  for (ComplexColumn& c : all)
    if (uint32_t(c.table_id) == table.tdef_page) mine.push_back(std::move(c));
  return mine;
}

const ComplexColumn* FindComplexColumn(const std::vector<ComplexColumn>& all, std::u16string_view table,
                                       std::u16string_view column) {
  for (const ComplexColumn& c : all)
    if (c.complete() && SameNameIgnoringCase(c.table, table) && SameNameIgnoringCase(c.column, column)) return &c;
  return nullptr;
}

std::string ComplexKindName(const ComplexColumn& column) {
  switch (column.kind) {
    case ComplexKind::kAttachment: return "Pièce jointe";
    case ComplexKind::kMultipleValues:
      return "Valeurs multiples (" + std::string(ColumnTypeName(column.value_type.value_or(ColumnType::kText))) + ")";
    case ComplexKind::kVersionHistory: return "Historique des versions de " + Quoted(column.values_column);
    case ComplexKind::kUnknown: break;
  }
  return "Complexe";
}

std::vector<Relationship> ComplexColumnsAsRelationships(const std::vector<ComplexColumn>& all) {
  std::vector<Relationship> out;
  for (const ComplexColumn& c : all) {
    if (!c.complete()) continue;
    Relationship r;
    r.name = c.flat_table;
    r.child_table = c.flat_table;
    r.child_columns = {c.foreign_key};
    r.parent_table = c.table;
    r.parent_columns = {c.column};
    r.flags = kRelationCascadeDeletes;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace zorpa::jet
