#include "platform/jet/check/complex_links.h"

#include <map>
#include <set>

#include "platform/jet/base/quoted.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

std::string Named(const ComplexColumn& c) {
  return "la colonne complexe " + Quoted(c.column) + (c.table.empty() ? "" : " de la table " + Quoted(c.table));
}

// The non-NULL integer values of one column of a table, with how many rows hold each.
Result<std::map<int64_t, size_t>> IdsIn(Database& db, std::u16string_view table_name, std::u16string_view column) {
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(table_name));
  const int at = table.ColumnPosition(column);
  if (at < 0) return Status::NotFound("la table " + Quoted(table.name) + " n'a pas de colonne " + Quoted(column));
  std::vector<bool> wanted(table.columns.size(), false);
  wanted[size_t(at)] = true;
  std::map<int64_t, size_t> ids;
  TableScan scan(db.pager(), table);
  std::vector<Value> values;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), table, scan.row(), &values, &wanted));
    if (values[size_t(at)].kind() == Value::Kind::kInteger) ++ids[values[size_t(at)].integer()];
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return ids;
}

void CheckOne(Database& db, const ComplexColumn& c, std::vector<std::string>* problems) {
  const std::string entry = "MSysComplexColumns, " + Named(c);
  if (c.table.empty())
    return problems->push_back(entry + " : la table n° " + std::to_string(c.table_id) + " n'est pas dans le catalogue");
  if (c.flat_table.empty())
    return problems->push_back(entry + " : sa table de valeurs n° " + std::to_string(c.flat_table_id) +
                               " n'est pas dans le catalogue");
  if (c.foreign_key.empty())
    return problems->push_back(entry + " : sa table de valeurs " + Quoted(c.flat_table) +
                               " n'a pas de colonne qui la relie aux lignes");
  Result<std::map<int64_t, size_t>> held = IdsIn(db, c.table, c.column);
  if (!held.ok()) return problems->push_back(entry + " : " + held.status().message());
  Result<std::map<int64_t, size_t>> flat = IdsIn(db, c.flat_table, c.foreign_key);
  if (!flat.ok()) return problems->push_back(entry + " : " + flat.status().message());
  for (const auto& [id, rows] : *flat) {
    if (held->count(id)) continue;
    problems->push_back("table " + Quoted(c.flat_table) + " : " + std::to_string(rows) + " ligne" +
                        (rows > 1 ? "s" : "") + " de valeurs de " + Named(c) + (rows > 1 ? " portent" : " porte") + " l'identifiant " +
                        std::to_string(id) + ", qu'aucune ligne de la table ne porte");
  }
}

}  // namespace

std::vector<std::string> CheckComplexLinks(Database& db) {
  std::vector<std::string> problems;
  Result<std::vector<ComplexColumn>> all = ReadComplexColumns(db);
  if (!all.ok()) return {"colonnes complexes (MSysComplexColumns) : " + all.status().message()};
  for (const ComplexColumn& c : *all) CheckOne(db, c, &problems);
  return problems;
}

}  // namespace zorpa::jet
