#include "platform/jet/query/saved_query_rows.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/saved_queries.h"
#include "platform/jet/query/derived_table.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_statement_parser.h"

namespace zorpa::jet {
namespace {

// The saved queries being run, the outermost first: one named again is a loop.
thread_local std::vector<std::u16string> running;

class Running {
 public:
  explicit Running(std::u16string name) { running.push_back(std::move(name)); }
  ~Running() { running.pop_back(); }
};

Status Loop(std::u16string_view name) {
  std::string chain;
  bool in = false;
  for (const std::u16string& q : running) {
    in = in || SameNameIgnoringCase(q, name);
    if (in) chain += Quoted(q) + " → ";
  }
  return Status::InvalidArgument("la requête " + Quoted(name) + " se lit elle-même par les requêtes qu'elle nomme : " +
                                 chain + Quoted(name));
}

Result<std::optional<SavedQuery>> FindSavedQuery(Database& db, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<SavedQuery> queries, ReadSavedQueries(db));
  for (SavedQuery& q : queries)
    if (SameNameIgnoringCase(q.name, name)) return std::optional<SavedQuery>(std::move(q));
  return std::optional<SavedQuery>();
}

}  // namespace

QueryStatement AsQueryStatement(SelectStatement&& s) {
  QueryStatement q;
  q.table = std::move(s.table);
  q.table_offset = s.table_offset;
  q.where = std::move(s.where);
  if (s.all_columns && s.all_columns_of.empty()) q.all_columns = true;
  else if (s.all_columns) q.items.push_back(SelectItem{nullptr, u"", s.all_columns_of});
  for (ColumnName& c : s.columns) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kColumn;
    e->offset = c.offset;
    e->column = std::move(c);
    e->written = e->column.name;
    q.items.push_back(SelectItem{std::move(e), u"", u""});
  }
  for (OrderTerm& o : s.order_by) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kColumn;
    e->offset = o.column.offset;
    e->column = std::move(o.column);
    e->written = e->column.name;
    q.order_by.push_back(QueryOrderTerm{std::move(e), o.descending});
  }
  return q;
}

Result<std::u16string> SavedQueryText(Database& db, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(std::optional<SavedQuery> saved, FindSavedQuery(db, name));
  if (!saved) return Status::NotFound("la base n'a pas de requête " + Quoted(name));
  return SavedQuerySql(*saved);
}

bool IsSavedQueryName(Database& db, std::u16string_view name) {
  if (db.OpenTable(name).ok()) return false;
  Result<std::optional<SavedQuery>> found = FindSavedQuery(db, name);
  return found.ok() && found->has_value();
}

Result<std::optional<SavedQueryRows>> RunSavedSelect(Database& db, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(std::optional<SavedQuery> saved, FindSavedQuery(db, name));
  if (!saved) return std::optional<SavedQueryRows>();
  for (const std::u16string& q : running)
    if (SameNameIgnoringCase(q, name)) return Loop(name);
  if (saved->kind() != 1)
    return Status::InvalidArgument("la requête " + Quoted(saved->name) + " est une requête " + SavedQueryKind(*saved) +
                                   " : seule une requête sélection se lit comme une table");
  Running guard(saved->name);
  ZORPA_ASSIGN_OR_RETURN(std::u16string sql, SavedQuerySql(*saved));
  Result<ParsedStatement> parsed = ParseStatement(sql);
  if (!parsed.ok()) return parsed.status().WithContext("la requête " + Quoted(saved->name));
  QueryStatement query;
  if (auto* plain = std::get_if<SelectStatement>(&parsed->statement)) query = AsQueryStatement(std::move(*plain));
  else if (auto* fuller = std::get_if<QueryStatement>(&parsed->statement)) query = std::move(*fuller);
  else return Status::InvalidArgument("la requête " + Quoted(saved->name) + " n'est pas un SELECT");
  if (!parsed->declared.empty() || parsed->parameter_count > 0)
    return Status::InvalidArgument("la requête " + Quoted(saved->name) +
                                   " attend des paramètres : elle ne se lit pas encore comme une table");
  ZORPA_ASSIGN_OR_RETURN(QueryResult result, RunQuery(db, query, {}, LocalNowAsOleDate()));
  SavedQueryRows out;
  out.table = TableOfResult(result, saved->name);
  out.rows = std::make_shared<const std::vector<std::vector<Value>>>(std::move(result.rows));
  return std::optional<SavedQueryRows>(std::move(out));
}

}  // namespace zorpa::jet
