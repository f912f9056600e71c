/*
 * Works out a crosstab as two queries over the same source rows and joins their results in memory.
 * The SELECT's text is parsed afresh for each, since both builders alter the tree they get: one
 * adds the GROUP BY columns after the list, the other groups a derived table by those columns and
 * the pivot. Both run to their end before anything is output. The cells are then laid out by group
 * and pivot column, and each row of the first query finds its line of cells by its group key.
 */
#include "platform/jet/query/crosstab.h"

#include <map>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/query/row_encoding.h"
#include "platform/jet/query/saved_query_rows.h"
#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {
namespace {

// The SELECT of the crosstab, read again from its text: a new statement each time.
Result<QueryStatement> ReadSelect(const Crosstab& c) {
  ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(c.select));
  // Both forms end as a QueryStatement the caller owns, so that it may move parts out of it.
  if (auto* plain = std::get_if<SelectStatement>(&parsed.statement)) return AsQueryStatement(std::move(*plain));
  return std::move(std::get<QueryStatement>(parsed.statement));
}

Result<std::unique_ptr<Expr>> ReadExpression(std::u16string_view text) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(text));
  size_t pos = 0;
  return ParseExpressionAt(text, tokens, &pos);
}

std::unique_ptr<Expr> ColumnExpr(std::u16string name, std::u16string table = u"") {
  auto e = std::make_unique<Expr>();
  e->kind = Expr::Kind::kColumn;
  e->column.table = std::move(table);
  e->column.name = std::move(name);
  return e;
}

std::u16string Numbered(const char16_t* prefix, size_t n) { return prefix + Utf8ToUtf16(std::to_string(n)); }

// Moves the argument of each aggregate of `value` to the raw rows' list, as
// A0, A1…, and has the aggregate read that column instead.
void MoveAggregateArguments(Expr& value, std::vector<SelectItem>* raw) {
  // The walk stops at an aggregate, whose whole argument is worked out per source row in the inner
  // query. What surrounds aggregates stays outside: with one GROUP BY column, MAX(n) - MIN(n)
  // becomes MAX(A2) - MIN(A3).
  if (value.kind == Expr::Kind::kFunction && IsAggregate(value.function)) {
    if (value.args.empty()) return;  // COUNT(*)
    // Numbered by the list's length so far, the G columns and P included, so no two arguments
    // share a name.
    const std::u16string name = Numbered(u"A", raw->size());
    raw->push_back(SelectItem{std::move(value.args[0]), name, u""});
    value.args[0] = ColumnExpr(name);
    return;
  }
  for (auto& arg : value.args) MoveAggregateArguments(*arg, raw);
}

// The cells' query: SELECT G0…, P, value FROM (SELECT g AS G0…, pivot AS P,
// the aggregates' arguments AS A0… FROM … WHERE …) GROUP BY G0…, P.
Result<QueryStatement> CellQuery(const Crosstab& c) {
  // Takes only the source, the WHERE and the GROUP BY; a cell whose group gives no row in the
  // other query is simply never looked up.
  ZORPA_ASSIGN_OR_RETURN(QueryStatement select, ReadSelect(c));
  auto raw = std::make_shared<QueryStatement>();
  raw->table = std::move(select.table);
  raw->from = std::move(select.from);
  raw->where = std::move(select.where);
  QueryStatement cells;
  for (size_t i = 0; i < select.group_by.size(); ++i) {
    const std::u16string name = Numbered(u"G", i);
    raw->items.push_back(SelectItem{ColumnExpr(select.group_by[i].name, select.group_by[i].table), name, u""});
    cells.items.push_back(SelectItem{ColumnExpr(name), u"", u""});
    cells.group_by.push_back(ColumnName{u"", name, 0});
  }
  // Worked out in the inner query, so that the outer one can group by it as a plain column.
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> pivot, ReadExpression(c.pivot));
  raw->items.push_back(SelectItem{std::move(pivot), u"P", u""});
  cells.items.push_back(SelectItem{ColumnExpr(u"P"), u"", u""});
  cells.group_by.push_back(ColumnName{u"", u"P", 0});
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> value, ReadExpression(c.value));
  MoveAggregateArguments(*value, &raw->items);
  // Must stay last: RunCrosstab reads the group's values first, then the pivot at `keys` and this
  // value at `keys + 1`.
  cells.items.push_back(SelectItem{std::move(value), u"", u""});
  cells.from = std::make_unique<FromSource>();
  cells.from->kind = FromSource::Kind::kDerived;
  cells.from->alias = u"Cellules";
  cells.from->parts.push_back(std::move(raw));
  // One flag per part; that of the first part is never read, as nothing comes before it.
  cells.from->union_all.push_back(false);
  return cells;
}

// The SELECT with its GROUP BY columns after its own list, to find each row's cells by.
Result<QueryStatement> RowQuery(const Crosstab& c, size_t* shown) {
  ZORPA_ASSIGN_OR_RETURN(QueryStatement rows, ReadSelect(c));
  if (rows.group_by.empty()) return Status::InvalidArgument("TRANSFORM demande un GROUP BY dans son SELECT");
  *shown = rows.items.size();
  // Named, so that their names leave those of the list as they are.
  for (size_t i = 0; i < rows.group_by.size(); ++i) {
    const ColumnName& g = rows.group_by[i];
    // SELECT client … GROUP BY client gets the list client, G0, with `shown` at 1: the values
    // before `shown` are output, those after it make the key.
    rows.items.push_back(SelectItem{ColumnExpr(g.name, g.table), Numbered(u"G", i), u""});
  }
  return rows;
}

Result<std::u16string> ColumnNameOf(const Value& v) {
  if (v.is_null()) return std::u16string(u"<>");
  return ValueAsText(v);
}

}  // namespace

Status RunCrosstab(Database& db, const Crosstab& c, const std::vector<std::u16string>& parameters, double now,
                   const QueryOutput& output) {
  size_t shown = 0;
  // Built first, so a missing GROUP BY is refused before any query runs.
  ZORPA_ASSIGN_OR_RETURN(QueryStatement row_query, RowQuery(c, &shown));
  const size_t keys = row_query.group_by.size();
  ZORPA_ASSIGN_OR_RETURN(QueryStatement cell_query, CellQuery(c));
  // Both queries get the same parameters and the same `now`, so that a WHERE using them keeps the
  // same rows in each.
  ZORPA_ASSIGN_OR_RETURN(QueryResult rows, RunQuery(db, row_query, parameters, now));
  ZORPA_ASSIGN_OR_RETURN(QueryResult cells, RunQuery(db, cell_query, parameters, now));
  const JetCollator collator(db.version(), db.HeaderTextRule());
  ComparableValues comparable(collator);
  auto encode = [&](std::span<const Value> values) {
    std::string key;
    comparable.Encode(values, &key);
    return key;
  };
  // The pivot's values, by their comparable form: in its order, or IN's.
  auto less = [&](const std::string& a, const std::string& b) { return comparable.Compare(a, b) < 0; };
  // The maps ordered by `less` refer to `comparable`, which must outlive them.
  std::map<std::string, size_t, decltype(less)> column_of(less);
  std::vector<Value> pivots = c.columns;
  if (c.fixed_columns) {
    // emplace keeps the first place of a value IN gives twice; the later column has its heading,
    // but its cells stay NULL.
    for (size_t i = 0; i < pivots.size(); ++i) column_of.emplace(encode({&pivots[i], 1}), i);
  } else {
    // Sorted and freed of duplicates before any column is numbered: pivots met as 11, 7, 10 become
    // columns 7, 10, 11 at places 0, 1, 2.
    std::map<std::string, Value, decltype(less)> met(less);
    for (const std::vector<Value>& cell : cells.rows) met.emplace(encode({&cell[keys], 1}), cell[keys]);
    for (auto& [key, v] : met) {
      column_of.emplace(key, pivots.size());
      pivots.push_back(v);
    }
  }
  // Each group's cells, by the pivot's column.
  std::map<std::string, std::vector<Value>> by_group;
  for (const std::vector<Value>& cell : cells.rows) {
    auto column = column_of.find(encode({&cell[keys], 1}));
    if (column == column_of.end()) continue;  // a value IN leaves out
    std::vector<Value>& line = by_group[encode({cell.data(), keys})];
    // Makes the whole line at the group's first cell, NULL where none has come, and changes
    // nothing at the later ones.
    line.resize(pivots.size());
    line[column->second] = cell[keys + 1];
  }
  // Encoding reports no error of its own at each call, so it is asked for here, before the
  // headings go out.
  ZORPA_RETURN_IF_ERROR(comparable.failure());
  std::vector<std::u16string> names(rows.columns.begin(), rows.columns.begin() + std::ptrdiff_t(shown));
  for (const Value& v : pivots) {
    ZORPA_ASSIGN_OR_RETURN(std::u16string name, ColumnNameOf(v));
    names.push_back(std::move(name));
  }
  ZORPA_RETURN_IF_ERROR(output.columns(names));
  for (const std::vector<Value>& row : rows.rows) {
    std::vector<Value> out(row.begin(), row.begin() + std::ptrdiff_t(shown));
    // The added GROUP BY values, encoded just as the first `keys` values of a cell were; the two
    // must agree for the line to be found.
    auto line = by_group.find(encode({row.data() + shown, keys}));
    // A group whose pivot values are all left out by IN has no line, yet its row is still given.
    for (size_t i = 0; i < pivots.size(); ++i)
      out.push_back(line != by_group.end() ? line->second[i] : Value::Null());
    ZORPA_RETURN_IF_ERROR(db.Going());
    ZORPA_RETURN_IF_ERROR(output.row(out));
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
