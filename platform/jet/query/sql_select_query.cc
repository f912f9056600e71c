#include "platform/jet/query/sql_select_query.h"

#include <algorithm>
#include <map>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/query/query.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_value_cast.h"
#include "platform/jet/sql/sql_value_compare.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Where the grouping query keeps what each aggregate has seen of a group.
struct Aggregate {
  const Expr* expr = nullptr;
  int64_t count = 0;
  Value value;  // the sum, the smallest or the largest so far
};

void FindAggregates(Expr& e, std::vector<Aggregate>* out) {
  if (e.kind == Expr::Kind::kFunction && IsAggregate(e.function)) {
    e.aggregate_slot = int(out->size());
    out->push_back(Aggregate{&e, 0, Value::Null()});
    return;
  }
  for (auto& arg : e.args) FindAggregates(*arg, out);
}

// The columns an expression reads outside its aggregates.
void ColumnsOutsideAggregates(const Expr& e, std::vector<const Expr*>* out) {
  if (e.kind == Expr::Kind::kColumn) out->push_back(&e);
  if (e.kind == Expr::Kind::kFunction && IsAggregate(e.function)) return;
  for (const auto& arg : e.args) ColumnsOutsideAggregates(*arg, out);
}

class RowOrder {
 public:
  explicit RowOrder(const TextCollator& collator) : collator_(collator) {}
  // Compares two lists of values as ORDER BY does; a failure is kept for later.
  std::weak_ordering Compare(const std::vector<Value>& a, const std::vector<Value>& b, size_t from = 0,
                             const std::vector<bool>* descending = nullptr) const {
    for (size_t i = from; i < a.size(); ++i) {
      Result<std::weak_ordering> order = CompareForSort(a[i], b[i], collator_);
      if (!order.ok()) {
        if (failure_.ok()) failure_ = order.status();
        return std::weak_ordering::equivalent;
      }
      if (*order != 0) {
        bool down = descending && (*descending)[i - from];
        return down ? (0 <=> *order) : *order;
      }
    }
    return std::weak_ordering::equivalent;
  }
  const Status& failure() const { return failure_; }

 private:
  const TextCollator& collator_;
  mutable Status failure_;
};

Status Accumulate(Aggregate& a, const Value& v, const TextCollator& collator) {
  const std::string& f = a.expr->function;
  if (a.expr->args.empty()) {  // COUNT(*)
    ++a.count;
    return Status::Ok();
  }
  if (v.is_null()) return Status::Ok();
  ++a.count;
  if (f == "COUNT") return Status::Ok();
  if (f == "SUM" || f == "AVG") {
    if (a.count == 1) {
      if (ClassOf(v.kind()) != ValueClass::kNumber && v.kind() != Value::Kind::kBoolean)
        return Status::InvalidArgument(Quoted(a.expr->written) + " : " + f + " additionne des nombres");
      ZORPA_ASSIGN_OR_RETURN(a.value, Arithmetic(u'+', Value::Integer(0), v));
      return Status::Ok();
    }
    Result<Value> sum = Arithmetic(u'+', a.value, v);
    if (!sum.ok()) return Status::InvalidArgument(Quoted(a.expr->written) + " : " + sum.status().message());
    a.value = std::move(*sum);
    return Status::Ok();
  }
  if (a.count == 1) {
    a.value = v;
    return Status::Ok();
  }
  ZORPA_ASSIGN_OR_RETURN(std::weak_ordering order, CompareForSort(v, a.value, collator));
  if ((f == "MIN" && order < 0) || (f == "MAX" && order > 0)) a.value = v;
  return Status::Ok();
}

Result<Value> Final(const Aggregate& a) {
  const std::string& f = a.expr->function;
  if (f == "COUNT") return Value::Integer(a.count);
  if (a.count == 0) return Value::Null();
  if (f == "AVG") return Arithmetic(u'/', a.value, Value::Integer(a.count));
  return a.value;
}

}  // namespace

Result<QueryResult> RunQuery(Database& db, QueryStatement& s, const std::vector<std::u16string>& parameters,
                             double now) {
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(s.table));
  const JetVersion version = db.version();
  JetCollator collator(version, db.HeaderTextRule());
  if (s.where) ZORPA_RETURN_IF_ERROR(FillConditionParameters(*s.where, table, version, parameters));

  // SELECT * is every column, in the table's order.
  if (s.all_columns) {
    for (const ColumnDef& c : table.columns) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::kColumn;
      e->column.name = c.name;
      s.items.push_back(SelectItem{std::move(e), u""});
    }
    s.all_columns = false;
  }
  QueryResult result;
  int unnamed = 1000;
  for (const SelectItem& item : s.items) {
    if (!item.alias.empty()) result.columns.push_back(item.alias);
    else if (item.value->kind == Expr::Kind::kColumn) result.columns.push_back(item.value->column.name);
    else result.columns.push_back(u"Expr" + Utf8ToUtf16(std::to_string(unnamed++)));
  }

  ExpressionScope scope;
  scope.table = &table;
  scope.version = version;
  scope.parameters = &parameters;
  scope.collator = &collator;
  scope.now = now;
  scope.allow_aggregates = true;
  // The list, then each ORDER BY term as a hidden item; a term naming an
  // alias of the list is that item.
  std::vector<const Expr*> values;
  for (SelectItem& item : s.items) {
    ZORPA_RETURN_IF_ERROR(BindExpression(*item.value, scope, nullptr));
    values.push_back(item.value.get());
  }
  std::vector<bool> descending;
  for (QueryOrderTerm& term : s.order_by) {
    descending.push_back(term.descending);
    const Expr* chosen = nullptr;
    if (term.value->kind == Expr::Kind::kColumn && term.value->column.table.empty())
      for (size_t i = 0; i < s.items.size(); ++i)
        if (!s.items[i].alias.empty() && SameNameIgnoringCase(s.items[i].alias, term.value->column.name))
          chosen = s.items[i].value.get();
    if (!chosen) {
      ZORPA_RETURN_IF_ERROR(BindExpression(*term.value, scope, nullptr));
      chosen = term.value.get();
    }
    values.push_back(chosen);
  }
  std::vector<int> group_columns;
  for (const ColumnName& g : s.group_by) {
    int pos = table.ColumnPosition(g.name);
    if (pos < 0)
      return Status::NotFound("la colonne " + Quoted(g.name) + " n'existe pas dans la table " + Quoted(table.name));
    group_columns.push_back(pos);
  }
  std::vector<Aggregate> aggregates;
  for (SelectItem& item : s.items) FindAggregates(*item.value, &aggregates);
  for (QueryOrderTerm& term : s.order_by) FindAggregates(*term.value, &aggregates);
  const bool grouping = !aggregates.empty() || !group_columns.empty();
  if (grouping) {
    // Outside its aggregates, an expression may read only the grouped columns (Jet error 3122).
    for (const Expr* v : values) {
      std::vector<const Expr*> columns;
      ColumnsOutsideAggregates(*v, &columns);
      for (const Expr* c : columns)
        if (std::find(group_columns.begin(), group_columns.end(), c->bound_column) == group_columns.end())
          return Status::InvalidArgument(
              "la colonne " + Quoted(c->column.name) + " n'est ni dans GROUP BY ni dans une fonction d'agrégat",
              errors::kNotInGroupBy);
    }
  }

  SelectStatement base;
  base.all_columns = true;
  base.table = table.name;
  base.where = std::move(s.where);
  Result<std::unique_ptr<Query>> query = Query::Prepare(db, base);
  s.where = std::move(base.where);
  ZORPA_RETURN_IF_ERROR(query.status());
  Query& q = **query;

  RowOrder order(collator);
  std::vector<std::vector<Value>> out;  // the list's values, then the ORDER BY terms'
  auto evaluate = [&](const std::vector<Value>& row, const ExpressionScope& in) -> Result<std::vector<Value>> {
    std::vector<Value> r;
    for (const Expr* v : values) {
      ZORPA_ASSIGN_OR_RETURN(Value x, EvaluateExpression(*v, row, in));
      r.push_back(std::move(x));
    }
    return r;
  };
  if (!grouping) {
    while (q.Next()) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<Value> r, evaluate(q.row(), scope));
      out.push_back(std::move(r));
    }
    ZORPA_RETURN_IF_ERROR(q.status());
  } else {
    struct Group {
      std::vector<Value> first_row;
      std::vector<Aggregate> aggregates;
    };
    auto less = [&order](const std::vector<Value>& a, const std::vector<Value>& b) { return order.Compare(a, b) < 0; };
    std::map<std::vector<Value>, Group, decltype(less)> groups(less);
    while (q.Next()) {
      std::vector<Value> key;
      for (int c : group_columns) key.push_back(q.row()[size_t(c)]);
      auto [it, added] = groups.try_emplace(std::move(key));
      if (added) {
        it->second.first_row = q.row();
        it->second.aggregates = aggregates;
      }
      for (Aggregate& a : it->second.aggregates) {
        Value v;
        if (!a.expr->args.empty()) {
          ZORPA_ASSIGN_OR_RETURN(v, EvaluateExpression(*a.expr->args[0], q.row(), scope));
        }
        ZORPA_RETURN_IF_ERROR(Accumulate(a, v, collator));
      }
    }
    ZORPA_RETURN_IF_ERROR(q.status());
    ZORPA_RETURN_IF_ERROR(order.failure());
    // Aggregates over no row at all still give their one row (COUNT(*) = 0).
    if (groups.empty() && group_columns.empty()) groups.try_emplace({}, Group{std::vector<Value>(table.columns.size()), aggregates});
    for (auto& [key, group] : groups) {
      std::vector<Value> finals;
      for (const Aggregate& a : group.aggregates) {
        ZORPA_ASSIGN_OR_RETURN(Value v, Final(a));
        finals.push_back(std::move(v));
      }
      ExpressionScope in = scope;
      in.aggregates = &finals;
      ZORPA_ASSIGN_OR_RETURN(std::vector<Value> r, evaluate(group.first_row, in));
      out.push_back(std::move(r));
    }
  }
  const size_t width = s.items.size();
  if (s.distinct) {
    std::vector<std::vector<Value>> kept;
    for (auto& r : out) {
      bool seen = false;
      for (const auto& k : kept) {
        std::vector<Value> a(r.begin(), r.begin() + long(width)), b(k.begin(), k.begin() + long(width));
        if (order.Compare(a, b) == 0) {
          seen = true;
          break;
        }
      }
      if (!seen) kept.push_back(std::move(r));
    }
    out = std::move(kept);
  }
  if (!s.order_by.empty()) {
    std::stable_sort(out.begin(), out.end(), [&](const std::vector<Value>& a, const std::vector<Value>& b) {
      return order.Compare(a, b, width, &descending) < 0;
    });
  }
  ZORPA_RETURN_IF_ERROR(order.failure());
  if (s.top >= 0 && out.size() > size_t(s.top)) {
    // Rows that sort equal to the last one kept are kept too, as Jet does;
    // without ORDER BY there is no tie, exactly n rows.
    size_t keep = size_t(s.top);
    if (keep > 0 && !s.order_by.empty())
      while (keep < out.size() && order.Compare(out[keep - 1], out[keep], width, &descending) == 0) ++keep;
    ZORPA_RETURN_IF_ERROR(order.failure());
    out.resize(keep);
  }
  for (auto& r : out) r.resize(width);
  result.rows = std::move(out);
  return result;
}

}  // namespace zorpa::jet
