#include "platform/jet/db/complex_columns.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/query/saved_query_definition.h"

#include "platform/jet/db/calculated_columns.h"

#include <algorithm>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/calculated_columns.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/property_writer.h"
#include "platform/jet/db/relationship_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_indexes.h"
#include "platform/jet/db/system_rows.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/format/usage_map.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

// A FOREIGN KEY constraint of `child` as a relationship; Access names an
// unnamed one after its two tables.
Result<std::string> AddForeignKey(Database& db, const std::u16string& child, const TableConstraint& k) {
  const ForeignKeyReference& to = *k.references;
  Relationship r;
  r.child_table = child;
  r.parent_table = to.table;
  for (const IndexColumn& c : k.columns) r.child_columns.push_back(c.name);
  r.parent_columns = to.columns;
  if (to.cascade_updates) r.flags |= kRelationCascadeUpdates;
  if (to.cascade_deletes) r.flags |= kRelationCascadeDeletes;
  r.name = k.name;
  if (r.name.empty()) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> existing, ReadRelationships(db));
    const std::u16string base = to.table + child;
    r.name = base;
    for (int n = 1; std::any_of(existing.begin(), existing.end(),
                                [&](const Relationship& e) { return SameNameIgnoringCase(e.name, r.name); });
         ++n)
      r.name = base + Utf8ToUtf16(std::to_string(n));
  }
  ZORPA_ASSIGN_OR_RETURN(Relationship made, CreateRelationship(db, std::move(r)));
  return "relation " + Quoted(made.name) + " créée";
}


// A relationship of the table by that name, else its index (a primary key or
// a unique constraint is one).
Result<std::string> DropConstraint(Database& db, const TableDef& table, const std::u16string& name) {
  Status dropped = DropRelationship(db, table.name, name);
  if (dropped.ok()) return "relation " + Quoted(name) + " supprimée";
  if (dropped.code() != Code::kNotFound) return dropped;
  for (const LogicalIndexDef& l : table.logical_indexes)
    if (SameNameIgnoringCase(l.name, name)) {
      ZORPA_RETURN_IF_ERROR(DropIndex(db, table.name, l.name));
      return "index " + Quoted(l.name) + " supprimé";
    }
  return Status::NotFound("la table " + Quoted(table.name) + " n'a pas de contrainte " + Quoted(name),
                          errors::kObjectNotFound);
}

// A calculated column's formula and result type are its Expression and
// ResultType properties, as Access keeps them; a formula the writer could
// not work out refuses the table rather than make one no row can enter.
Status SetFormulas(Database& db, const CreateTableStatement& s) {
  bool any = false;
  for (const ColumnDefinition& c : s.columns) {
    if (!c.formula) continue;
    any = true;
    ZORPA_RETURN_IF_ERROR(SetColumnProperties(
        db, s.table, c.name,
        {{u"Expression", uint8_t(ColumnType::kMemo), Value::Text(*c.formula)},
         {u"ResultType", uint8_t(ColumnType::kByte), Value::Integer(int64_t(c.type))}}));
  }
  if (!any) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(TableDef made, db.OpenTable(s.table));
  return CalculatedColumns::Compile(db.version(), made).status();
}

Result<std::string> CreateTableFrom(Database& db, const CreateTableStatement& s) {
  // Such a table would be read as a system one, whose rows no statement changes.
  if (IsSystemTableName(s.table))
    return Status::InvalidArgument("le nom " + Quoted(s.table) +
                                   " est réservé : les noms qui commencent par « MSys » sont ceux des tables système");
  NewTable design;
  design.name = s.table;
  for (const ColumnDefinition& c : s.columns) {
    NewColumn n;
    n.name = c.name;
    n.type = c.type;
    n.autonumber = c.autonumber;
    n.calculated = c.formula.has_value();
    if (n.calculated && c.not_null)
      return Status::InvalidArgument("la colonne calculée " + Quoted(c.name) +
                                     " ne peut pas être NOT NULL : sa valeur est celle de sa formule");
    if (c.type == ColumnType::kDecimal) {
      if (c.precision < 1 || c.precision > 28 || c.scale > c.precision)
        return Status::InvalidArgument("la colonne " + Quoted(c.name) +
                                       " : un Décimal a de 1 à 28 chiffres, dont au plus autant après la virgule");
      n.precision = uint8_t(c.precision);
      n.scale = uint8_t(c.scale);
    }
    if (c.type == ColumnType::kText) n.size = uint16_t(c.size ? c.size : 255);
    else if (c.type == ColumnType::kBinary) n.size = uint16_t(c.size ? c.size : 255);
    if ((c.type == ColumnType::kText || c.type == ColumnType::kBinary) && (c.size < 0 || c.size > 255))
      return Status::InvalidArgument("la colonne " + Quoted(c.name) + " doit avoir une taille de 1 à 255");
    design.columns.push_back(std::move(n));
  }
  bool has_primary = false;
  int unique_number = 0;
  for (const TableConstraint& k : s.constraints) {
    if (k.references) continue;  // once the table is there
    NewIndex index;
    index.kind = k.primary_key ? IndexKind::kPrimaryKey : IndexKind::kUnique;
    if (!k.name.empty()) {
      index.name = k.name;
    } else if (k.primary_key) {
      index.name = u"PrimaryKey";
    } else {
      // Access names an unnamed unique index after its first column.
      index.name = k.columns.front().name;
      if (unique_number++ > 0) index.name += Utf8ToUtf16(std::to_string(unique_number));
    }
    if (k.primary_key) {
      if (has_primary) return Status::InvalidArgument("une table n'a qu'une clé primaire");
      has_primary = true;
    }
    for (const IndexColumn& c : k.columns) {
      index.columns.push_back(c.name);
      if (c.descending) index.descending.push_back(c.name);
    }
    design.indexes.push_back(std::move(index));
  }
  ZORPA_RETURN_IF_ERROR(CreateTable(db, design).status());
  ZORPA_RETURN_IF_ERROR(SetFormulas(db, s));
  // NOT NULL is the column's Required property, as Access keeps it.
  for (const ColumnDefinition& c : s.columns)
    if (c.not_null)
      ZORPA_RETURN_IF_ERROR(SetColumnProperties(
          db, s.table, c.name, {{u"Required", uint8_t(ColumnType::kBoolean), Value::Boolean(true)}}));
  for (const TableConstraint& k : s.constraints)
    if (k.references) ZORPA_RETURN_IF_ERROR(AddForeignKey(db, s.table, k).status());
  return "table " + Quoted(s.table) + " créée";
}

Result<std::string> CreateIndexFrom(Database& db, const CreateIndexStatement& s) {
  NewIndex index;
  index.name = s.index;
  index.kind = s.primary ? IndexKind::kPrimaryKey : (s.unique ? IndexKind::kUnique : IndexKind::kPlain);
  index.required = s.disallow_null;
  index.ignore_nulls = s.ignore_null;
  for (const IndexColumn& c : s.columns) {
    index.columns.push_back(c.name);
    if (c.descending) index.descending.push_back(c.name);
  }
  ZORPA_RETURN_IF_ERROR(AddIndex(db, s.table, index).status());
  return "index " + Quoted(s.index) + " créé";
}


// The catalog row and permissions of a table, and the pages it owns
// (definition, data, indexes, long values) and its usage maps given back to
// the file.
Status FreeTable(Database& db, const CatalogEntry& entry, const TableDef& table) {
  Pager& pager = db.pager();
  // Every page the table owns, read before anything changes.
  std::vector<uint32_t> pages = table.pages;
  std::vector<RowLocation> maps = {table.owned_map};
  for (const RealIndexDef& r : table.real_indexes) maps.push_back(r.usage_map);
  for (const ColumnDef& c : table.columns)
    if (c.lval_owned_map) maps.push_back(*c.lval_owned_map);
  for (RowLocation map : maps) {
    ZORPA_RETURN_IF_ERROR(db.Going());
    ZORPA_ASSIGN_OR_RETURN(UsageMap m, ReadUsageMap(pager, map));
    pages.insert(pages.end(), m.pages.begin(), m.pages.end());
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // The maps' own rows go too, the free-space ones with them: left behind,
  // each table made and dropped would keep a map page in use for nothing.
  std::vector<RowLocation> map_rows = maps;
  map_rows.push_back(table.free_map);
  for (const ColumnDef& c : table.columns)
    if (c.lval_free_map) map_rows.push_back(*c.lval_free_map);
  std::sort(map_rows.begin(), map_rows.end());
  map_rows.erase(std::unique(map_rows.begin(), map_rows.end()), map_rows.end());

  ZORPA_RETURN_IF_ERROR(RemoveCatalogObject(db, entry));
  for (RowLocation map : map_rows) ZORPA_RETURN_IF_ERROR(FreeUsageMap(pager, map));
  for (uint32_t p : pages) {
    ZORPA_RETURN_IF_ERROR(db.Going());
    if (p > 2 && p < pager.page_count()) ZORPA_RETURN_IF_ERROR(FreePage(pager, p));
  }
  return Status::Ok();
}

// The hidden tables of a table's complex columns, and their rows of
// MSysComplexColumns, which nothing names once the table is gone.
Status RemoveComplexColumns(Database& db, const std::vector<ComplexColumn>& columns) {
  if (columns.empty()) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(CatalogEntry complex_entry, FindTableEntry(db.pager(), kComplexColumnsTable));
  ZORPA_ASSIGN_OR_RETURN(TableDef complex_table, db.OpenTable(complex_entry));
  for (const ComplexColumn& c : columns) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> rows,
                           RowsWhere(db, complex_table, u"ComplexID", Value::Integer(c.complex_id)));
    for (RowLocation row : rows) ZORPA_RETURN_IF_ERROR(TableWriter(db, complex_table).Delete(row));
    if (c.flat_table.empty()) continue;
    ZORPA_ASSIGN_OR_RETURN(CatalogEntry flat_entry, FindTableEntry(db.pager(), c.flat_table));
    ZORPA_ASSIGN_OR_RETURN(TableDef flat, db.OpenTable(flat_entry));
    ZORPA_RETURN_IF_ERROR(FreeTable(db, flat_entry, flat));
  }
  return Status::Ok();
}

// DROP TABLE: the catalog row and the permissions go; the table's pages
// (definition, data, indexes, long values) and its usage maps are given back
// to the file.
Result<std::string> DropTable(Database& db, const DropTableStatement& s) {
  Pager& pager = db.pager();
  ZORPA_ASSIGN_OR_RETURN(CatalogEntry entry, FindTableEntry(pager, s.table));
  if (!entry.is_user_table())
    return Status::InvalidArgument("la table " + Quoted(entry.name) + " est une table système : elle reste");
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(entry));
  for (const LogicalIndexDef& l : table.logical_indexes)
    if (l.foreign_key())
      return Status::Constraint("la table " + Quoted(entry.name) + " est liée à une autre par la relation " +
                                Quoted(l.name) + " : supprimez la relation d'abord", 3303);
  // Its attachments and multiple values live in hidden tables that
  // MSysComplexColumns names: they go with it, and so do their rows there.
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db));
  std::vector<ComplexColumn> own;
  for (const ComplexColumn& c : complex) {
    if (uint32_t(c.table_id) == table.tdef_page) own.push_back(c);
    if (uint32_t(c.flat_table_id) == table.tdef_page)
      return Status::InvalidArgument("la table " + Quoted(entry.name) + " tient les valeurs de la colonne " +
                                     Quoted(c.column) + " de la table " + Quoted(c.table) + " : elle reste");
  }
  Result<CatalogEntry> relations_entry = FindTableEntry(pager, u"MSysRelationships");
  if (relations_entry.ok()) {
    ZORPA_ASSIGN_OR_RETURN(TableDef relations, db.OpenTable(*relations_entry));
    for (const char16_t* side : {u"szObject", u"szReferencedObject"}) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> linked, RowsWhere(db, relations, side, Value::Text(entry.name)));
      if (!linked.empty())
        return Status::Constraint("la table " + Quoted(entry.name) +
                                  " a une relation avec une autre table : supprimez la relation d'abord", 3303);
    }
  }

  ZORPA_RETURN_IF_ERROR(RemoveComplexColumns(db, own));
  ZORPA_RETURN_IF_ERROR(FreeTable(db, entry, table));
  return "table " + Quoted(entry.name) + " supprimée";
}

}  // namespace

Result<std::string> RunDefinition(Database& db, const Statement& statement) {
  if (auto* s = std::get_if<CreateTableStatement>(&statement)) return CreateTableFrom(db, *s);
  if (auto* s = std::get_if<CreateIndexStatement>(&statement)) return CreateIndexFrom(db, *s);
  if (auto* s = std::get_if<DropIndexStatement>(&statement)) {
    ZORPA_RETURN_IF_ERROR(DropIndex(db, s->table, s->index));
    return "index " + Quoted(s->index) + " supprimé";
  }
  if (auto* s = std::get_if<DropTableStatement>(&statement)) return DropTable(db, *s);
  if (auto* s = std::get_if<AlterTableStatement>(&statement)) {
    ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(s->table));
    if (s->dropped.empty()) return AddForeignKey(db, table.name, s->constraint);
    return DropConstraint(db, table, s->dropped);
  }
  if (auto* s = std::get_if<CreateQueryStatement>(&statement)) return CreateSavedQuery(db, *s);
  if (auto* s = std::get_if<DropQueryStatement>(&statement)) return DropSavedQuery(db, *s);
  return Status::InvalidArgument("cette instruction ne change pas la structure de la base");
}

}  // namespace zorpa::jet
