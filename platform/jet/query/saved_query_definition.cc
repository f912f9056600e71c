#include "platform/jet/query/saved_query_definition.h"

#include <climits>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/saved_queries.h"
#include "platform/jet/db/saved_query_design.h"
#include "platform/jet/db/system_rows.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"

namespace zorpa::jet {
namespace {

// Attributes whose Flag Access leaves empty.
bool FlagIsEmpty(int attribute) { return attribute == 5 || (attribute >= 8 && attribute <= 11) || attribute == 255; }

std::u16string What(bool procedure) { return procedure ? u"la procédure" : u"la vue"; }

// Queries take Ids of their own, with the high bit set, one after the
// greatest the file holds; tables take their definition's page.
Result<int32_t> NewQueryId(Pager& pager) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> entries, ReadCatalog(pager));
  int32_t greatest = INT32_MIN;
  for (const CatalogEntry& e : entries)
    if (e.id < 0 && e.id > greatest) greatest = e.id;
  if (greatest == -1) return Status::NotSupported("le catalogue n'a plus de numéro libre pour une requête");
  return greatest + 1;
}

Result<const CatalogEntry*> QueryEntry(const std::vector<CatalogEntry>& entries, std::u16string_view name) {
  for (const CatalogEntry& e : entries)
    if (e.type == kSavedQueryType && SameNameIgnoringCase(e.name, name)) return &e;
  return static_cast<const CatalogEntry*>(nullptr);
}

Value OrderBytes(uint32_t order) {
  return Value::Binary({uint8_t(order >> 24), uint8_t(order >> 16), uint8_t(order >> 8), uint8_t(order)});
}

Value TextOrNull(const std::u16string& s) { return s.empty() ? Value::Null() : Value::Text(s); }

Result<TableDef> QueriesTable(Database& db) {
  Result<CatalogEntry> entry = FindTableEntry(db.pager(), u"MSysQueries");
  if (!entry.ok())
    return Status::NotSupported("la base n'a pas de table MSysQueries : elle ne peut pas garder de requête");
  ZORPA_ASSIGN_OR_RETURN(TableDef t, ReadTableDef(db.pager(), uint32_t(entry->id)));
  t.name = entry->name;
  return t;
}

}  // namespace

Result<std::string> CreateSavedQuery(Database& db, const CreateQueryStatement& s) {
  Pager& pager = db.pager();
  ZORPA_RETURN_IF_ERROR(CheckObjectName(pager.format(), s.name, Utf16ToUtf8(What(s.procedure))));
  Result<CatalogEntry> table = FindTableEntry(pager, s.name);
  if (table.ok())
    return Status::Conflict("une table s'appelle déjà " + Quoted(table->name), errors::kTableExists);
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> entries, ReadCatalog(pager));
  ZORPA_ASSIGN_OR_RETURN(const CatalogEntry* same, QueryEntry(entries, s.name));
  if (same) return Status::Conflict("la requête " + Quoted(same->name) + " existe déjà", errors::kTableExists);
  ZORPA_ASSIGN_OR_RETURN(SavedQueryDesign design, DesignOfSql(s.sql));
  ZORPA_ASSIGN_OR_RETURN(TableDef queries, QueriesTable(db));
  ZORPA_ASSIGN_OR_RETURN(int32_t id, NewQueryId(pager));
  ZORPA_RETURN_IF_ERROR(AddCatalogObject(db, id, s.name, kSavedQueryType, design.object_flags()));
  TableWriter writer(db, queries);
  for (const SavedQueryRow& r : design.rows) {
    std::vector<Value> values(queries.columns.size());
    auto set = [&](std::u16string_view column, Value v) {
      int pos = queries.ColumnPosition(column);
      if (pos >= 0) values[size_t(pos)] = std::move(v);
    };
    set(u"ObjectId", Value::Integer(id));
    set(u"Attribute", Value::Integer(r.attribute));
    set(u"Order", OrderBytes(r.order));
    set(u"Name1", TextOrNull(r.name1));
    set(u"Name2", TextOrNull(r.name2));
    set(u"Expression", TextOrNull(r.expression));
    set(u"Flag", FlagIsEmpty(r.attribute) ? Value::Null() : Value::Integer(r.flag));
    ZORPA_RETURN_IF_ERROR(writer.Insert(values).status());
  }
  return Utf16ToUtf8(What(s.procedure)) + " " + Quoted(s.name) + " est créée";
}

Result<std::string> DropSavedQuery(Database& db, const DropQueryStatement& s) {
  Pager& pager = db.pager();
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> entries, ReadCatalog(pager));
  ZORPA_ASSIGN_OR_RETURN(const CatalogEntry* found, QueryEntry(entries, s.name));
  if (!found) return Status::NotFound("la base n'a pas de requête " + Quoted(s.name), errors::kTableNotFound);
  const CatalogEntry entry = *found;
  ZORPA_ASSIGN_OR_RETURN(std::vector<SavedQuery> saved, ReadSavedQueries(db));
  for (const SavedQuery& q : saved) {
    if (q.id != entry.id) continue;
    const bool select = q.kind() == 1;
    if (select == s.procedure)
      return Status::InvalidArgument("la requête " + Quoted(q.name) + " est une requête " + SavedQueryKind(q) +
                                     (select ? " : DROP VIEW la supprime" : " : DROP PROCEDURE la supprime"));
  }
  ZORPA_ASSIGN_OR_RETURN(TableDef queries, QueriesTable(db));
  ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> rows, RowsWhere(db, queries, u"ObjectId", Value::Integer(entry.id)));
  TableWriter query_rows(db, queries);
  for (RowLocation r : rows) ZORPA_RETURN_IF_ERROR(query_rows.Delete(r));
  ZORPA_RETURN_IF_ERROR(RemoveCatalogObject(db, entry));
  return Utf16ToUtf8(What(s.procedure)) + " " + Quoted(entry.name) + " est supprimée";
}

}  // namespace zorpa::jet
