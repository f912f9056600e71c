#include "platform/jet/sql/sql_expression_eval.h"

#include <cmath>

#include "platform/jet/base/quoted.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_functions.h"
#include "platform/jet/sql/sql_letter_case.h"
#include "platform/jet/sql/sql_value_cast.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

Status FunctionError(const Expr& e, const std::string& why) {
  return Status::InvalidArgument(Quoted(e.written) + " : " + why);
}

Result<std::u16string> TextArgument(const Value& v) { return ValueAsText(v); }

Result<int64_t> WholeArgument(const Expr& e, const Value& v, int64_t least) {
  if (v.is_null()) return FunctionError(e, "un nombre est attendu, pas Null");
  ColumnTarget t;
  t.name = u"argument";
  t.type = ColumnType::kLong;
  Result<Value> n = CastToColumn(t, v);
  if (!n.ok() || n->integer() < least)
    return FunctionError(e, "attend un nombre entier d'au moins " + std::to_string(least) + ", pas " +
                                Quoted(DescribeValue(v)));
  return n->integer();
}

class RowOfValues : public RowView {
 public:
  explicit RowOfValues(const std::vector<Value>& values) : values_(values) {}
  Result<const Value*> ColumnValue(int column) const override { return &values_[size_t(column)]; }

 private:
  const std::vector<Value>& values_;
};

Result<Value> Round(const Expr& e, const Value& x, int64_t digits) {
  if (x.is_null()) return x;
  switch (x.kind()) {
    case Value::Kind::kInteger:
    case Value::Kind::kBoolean: return x;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: {
      // Scaled past 2^53 a double has no fraction left to round, and past
      // its range the scaling would give an infinity for a finite number.
      const double p = std::pow(10.0, double(digits));
      const double scaled = x.real() * p;
      if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p53) return Value::Double(x.real());
      return Value::Double(std::nearbyint(scaled) / p);
    }
    case Value::Kind::kCurrency:
    case Value::Kind::kDecimal: {
      if (x.kind() == Value::Kind::kCurrency && digits >= 4) return x;
      // Rounding half to even through the column conversion, at `digits` decimals.
      ColumnTarget t;
      t.name = u"Round";
      t.type = ColumnType::kDecimal;
      t.precision = 38;
      t.scale = int(std::min<int64_t>(digits, 28));
      ZORPA_ASSIGN_OR_RETURN(Value r, CastToColumn(t, x));
      if (x.kind() == Value::Kind::kDecimal) return r;
      ColumnTarget cur;
      cur.name = u"Round";
      cur.type = ColumnType::kCurrency;
      return CastToColumn(cur, r);
    }
    default: return FunctionError(e, "un nombre est attendu, pas " + Quoted(DescribeValue(x)));
  }
}

// a & b & c is ((a & b) & c): its texts are appended from the left in one
// buffer, where joining each pair in turn would copy the text so far at every
// step. NULL only when every part is NULL; a NULL part is an empty text.
Result<Value> Concatenate(const Expr& e, const std::vector<Value>& row, const ExpressionScope& scope) {
  std::vector<const Expr*> joins;
  const Expr* leftmost = &e;
  while (leftmost->kind == Expr::Kind::kBinary && leftmost->op == u'&') {
    joins.push_back(leftmost);
    leftmost = leftmost->args[0].get();
  }
  ZORPA_ASSIGN_OR_RETURN(Value first, EvaluateExpression(*leftmost, row, scope));
  bool all_null = first.is_null();
  std::u16string joined;
  if (!all_null) {
    Result<std::u16string> x = ValueAsText(first);
    if (!x.ok()) return FunctionError(*joins.back(), x.status().message());
    joined = std::move(*x);
  }
  for (auto join = joins.rbegin(); join != joins.rend(); ++join) {
    ZORPA_ASSIGN_OR_RETURN(Value next, EvaluateExpression(*(*join)->args[1], row, scope));
    if (next.is_null()) continue;
    all_null = false;
    if (next.kind() == Value::Kind::kText) {
      joined += next.text();
      continue;
    }
    Result<std::u16string> y = ValueAsText(next);
    if (!y.ok()) return FunctionError(**join, y.status().message());
    joined += *y;
  }
  if (all_null) return Value::Null();
  return Value::Text(std::move(joined));
}

// Apart from EvaluateExpression, whose frame every level of a deep expression
// stacks up: a subquery's locals stay out of it.
[[gnu::noinline]] Result<Value> SubqueryValue(const Expr& e, const std::vector<Value>& row) {
  ZORPA_ASSIGN_OR_RETURN(const Value* v, e.subquery_rows->Scalar(DecodedRowView(row)));
  return *v;
}

}  // namespace

Status MissingParameter(int number) {
  return Status::InvalidArgument("le paramètre n° " + std::to_string(number + 1) +
                                 " (le « ? » n° " + std::to_string(number + 1) + ") n'a pas de valeur : donnez-la par -p");
}

Status BindExpression(Expr& e, const ExpressionScope& scope, const ColumnTarget* target) {
  switch (e.kind) {
    case Expr::Kind::kLiteral: return Status::Ok();
    case Expr::Kind::kParameter: {
      if (!scope.parameters || e.parameter >= int(scope.parameters->size())) return MissingParameter(e.parameter);
      Result<Value> v = ParameterValue(target, (*scope.parameters)[size_t(e.parameter)]);
      if (!v.ok()) return v.status().WithContext("paramètre n° " + std::to_string(e.parameter + 1));
      e.bound_parameter = std::move(*v);
      return Status::Ok();
    }
    case Expr::Kind::kColumn: {
      if (!scope.table)
        return Status::InvalidArgument(Quoted(e.written) + " : " + scope.without_table);
      if (scope.joined) {
        ZORPA_ASSIGN_OR_RETURN(e.bound_column, ResolveJoinedColumn(e.column, *scope.joined));
        return Status::Ok();
      }
      if (!e.column.table.empty() && !SameNameIgnoringCase(e.column.table, scope.table->name))
        return Status::InvalidArgument("« " + Utf16ToUtf8(e.written) + " » : la table " + Quoted(e.column.table) +
                                       " n'est pas celle de l'instruction");
      e.bound_column = scope.table->ColumnPosition(e.column.name);
      if (e.bound_column < 0)
        return Status::NotFound("la colonne " + Quoted(e.column.name) + " n'existe pas dans la table " +
                                Quoted(scope.table->name));
      return Status::Ok();
    }
    case Expr::Kind::kSubquery:
      if (!e.subquery_rows)
        return Status::NotSupported(Quoted(e.written) + " : une sous-requête ne s'emploie pas ici");
      return Status::Ok();
    default: break;
  }
  if (e.kind == Expr::Kind::kFunction && IsAggregate(e.function)) {
    if (!scope.allow_aggregates)
      return Status::InvalidArgument(Quoted(e.written) + " : " + e.function +
                                     " ne s'emploie que dans la liste d'un SELECT");
    // No aggregate inside another: SUM(COUNT(x)) means nothing for one group.
    ExpressionScope inner = scope;
    inner.allow_aggregates = false;
    for (auto& arg : e.args) ZORPA_RETURN_IF_ERROR(BindExpression(*arg, inner, nullptr));
    return Status::Ok();
  }
  for (auto& arg : e.args) ZORPA_RETURN_IF_ERROR(BindExpression(*arg, scope, nullptr));
  if (e.condition) {
    if (!scope.table)
      return Status::InvalidArgument(Quoted(e.written) + " : une valeur à insérer ne peut pas tester de colonne");
    static const std::vector<std::u16string> kNone;
    ZORPA_RETURN_IF_ERROR(FillConditionParameters(*e.condition, *scope.table, scope.version,
                                                  scope.parameters ? *scope.parameters : kNone));
    SelectStatement s;
    s.all_columns = true;
    s.table = scope.table->name;
    s.where = std::move(e.condition);
    std::vector<ColumnDescription> columns;
    if (scope.joined) columns = *scope.joined;
    else
      for (const ColumnDef& c : scope.table->columns) columns.push_back(ColumnDescription{c.name, c.type});
    Result<BoundSelect> bound = Bind(s, columns, *scope.collator);
    e.condition = std::move(s.where);
    ZORPA_RETURN_IF_ERROR(bound.status());
    e.bound_condition = std::shared_ptr<const BoundExpr>(std::move(bound->where));
  }
  return Status::Ok();
}

namespace {
Result<Value> EvaluateFunction(const Expr& e, const std::vector<Value>& row, const ExpressionScope& scope);
}  // namespace

Result<Value> EvaluateExpression(const Expr& e, const std::vector<Value>& row, const ExpressionScope& scope) {
  switch (e.kind) {
    case Expr::Kind::kLiteral: return e.literal;
    case Expr::Kind::kParameter: return e.bound_parameter;
    case Expr::Kind::kColumn: return row[size_t(e.bound_column)];
    case Expr::Kind::kSubquery: return SubqueryValue(e, row);
    case Expr::Kind::kNegate: {
      ZORPA_ASSIGN_OR_RETURN(Value v, EvaluateExpression(*e.args[0], row, scope));
      Result<Value> r = Negate(v);
      if (!r.ok()) return r.status().WithContext(Quoted(e.written));
      return r;
    }
    case Expr::Kind::kBinary: {
      if (e.op == u'&') return Concatenate(e, row, scope);
      ZORPA_ASSIGN_OR_RETURN(Value a, EvaluateExpression(*e.args[0], row, scope));
      ZORPA_ASSIGN_OR_RETURN(Value b, EvaluateExpression(*e.args[1], row, scope));
      Result<Value> r = Arithmetic(e.op, a, b);
      if (!r.ok()) return Status::InvalidArgument(r.status().message() + " (" + Quoted(e.written) + ")");
      return r;
    }
    case Expr::Kind::kFunction: return EvaluateFunction(e, row, scope);
  }
  return Value::Null();
}

namespace {

// Apart from EvaluateExpression, whose frame each level of a long chain
// (1 + 1 + … + 1) takes again: a function's locals stay out of it.
[[gnu::noinline]] Result<Value> EvaluateFunction(const Expr& e, const std::vector<Value>& row,
                                                 const ExpressionScope& scope) {
  const std::string& f = e.function;
  if (e.aggregate_slot >= 0 && scope.aggregates) return (*scope.aggregates)[size_t(e.aggregate_slot)];
  if (IsAggregate(f))
    return Status::InvalidArgument(Quoted(e.written) + " : " + f +
                                   " ne s'emploie que dans la liste d'un SELECT");
  if (f == "NOW") return Value::DateTime(scope.now);
  if (f == "DATE") return Value::DateTime(std::floor(scope.now));
  if (f == "IIF") {
    RowOfValues view(row);
    ZORPA_ASSIGN_OR_RETURN(TriState t, Evaluate(*e.bound_condition, view, *scope.collator));
    return EvaluateExpression(*e.args[t == TriState::kTrue ? 0 : 1], row, scope);
  }
  if (f == kConditionValue) {
    RowOfValues view(row);
    ZORPA_ASSIGN_OR_RETURN(TriState t, Evaluate(*e.bound_condition, view, *scope.collator));
    if (t == TriState::kUnknown) return Value::Null();
    return Value::Boolean(t == TriState::kTrue);
  }
  std::vector<Value> args;
  for (const auto& arg : e.args) {
    ZORPA_ASSIGN_OR_RETURN(Value v, EvaluateExpression(*arg, row, scope));
    args.push_back(std::move(v));
  }
  if (f == "NZ") {
    if (!args[0].is_null()) return args[0];
    return args.size() > 1 ? args[1] : Value::Text(u"");
  }
  if (f == "ROUND") {
    int64_t digits = 0;
    if (args.size() > 1) {
      ZORPA_ASSIGN_OR_RETURN(digits, WholeArgument(e, args[1], 0));
    }
    return Round(e, args[0], digits);
  }
  if (std::optional<Result<Value>> r = CallFunction(f, args)) {
    if (!r->ok()) return FunctionError(e, r->status().message());
    return std::move(**r);
  }
  if (args[0].is_null()) return Value::Null();
  Result<std::u16string> text_or = TextArgument(args[0]);
  if (!text_or.ok()) return FunctionError(e, text_or.status().message());
  std::u16string text = std::move(*text_or);
  if (f == "UCASE" || f == "LCASE") {
    for (char16_t& c : text) c = f == "UCASE" ? UpperOf(c) : LowerOf(c);
    return Value::Text(std::move(text));
  }
  if (f == "TRIM" || f == "LTRIM" || f == "RTRIM") {
    size_t begin = 0, end = text.size();
    if (f != "RTRIM")
      while (begin < end && text[begin] == u' ') ++begin;
    if (f != "LTRIM")
      while (end > begin && text[end - 1] == u' ') --end;
    return Value::Text(text.substr(begin, end - begin));
  }
  if (f == "LEN") return Value::Integer(int64_t(text.size()));
  if (f == "LEFT" || f == "RIGHT") {
    ZORPA_ASSIGN_OR_RETURN(int64_t n, WholeArgument(e, args[1], 0));
    size_t k = size_t(std::min<int64_t>(n, int64_t(text.size())));
    return Value::Text(f == "LEFT" ? text.substr(0, k) : text.substr(text.size() - k));
  }
  if (f == "MID") {
    ZORPA_ASSIGN_OR_RETURN(int64_t start, WholeArgument(e, args[1], 1));
    int64_t length = int64_t(text.size());
    if (args.size() > 2) {
      ZORPA_ASSIGN_OR_RETURN(length, WholeArgument(e, args[2], 0));
    }
    if (start > int64_t(text.size())) return Value::Text(u"");
    return Value::Text(text.substr(size_t(start - 1), size_t(std::min<int64_t>(length, int64_t(text.size())))));
  }
  return FunctionError(e, "fonction inconnue");
}

}  // namespace

namespace {

// A `?` inside an expression of a condition has no column to type it: it is
// read as a number or a text, and becomes that literal.
Status FillExpressionParameters(Expr& e, const TableDef& table, JetVersion version,
                                const std::vector<std::u16string>& parameters) {
  if (e.kind == Expr::Kind::kParameter) {
    if (e.parameter >= int(parameters.size())) return MissingParameter(e.parameter);
    Result<Value> v = ParameterValue(nullptr, parameters[size_t(e.parameter)]);
    if (!v.ok()) return v.status().WithContext("paramètre n° " + std::to_string(e.parameter + 1));
    e.kind = Expr::Kind::kLiteral;
    e.literal = std::move(*v);
  }
  for (auto& arg : e.args) ZORPA_RETURN_IF_ERROR(FillExpressionParameters(*arg, table, version, parameters));
  if (e.condition) ZORPA_RETURN_IF_ERROR(FillConditionParameters(*e.condition, table, version, parameters));
  return Status::Ok();
}

}  // namespace

Status FillConditionParameters(Condition& c, const TableDef& table, JetVersion version,
                               const std::vector<std::u16string>& parameters) {
  for (Operand* op : {&c.left, &c.right})
    if (op->kind == Operand::Kind::kExpression && op->expression)
      ZORPA_RETURN_IF_ERROR(FillExpressionParameters(*op->expression, table, version, parameters));
  if (c.first) ZORPA_RETURN_IF_ERROR(FillConditionParameters(*c.first, table, version, parameters));
  if (c.second) ZORPA_RETURN_IF_ERROR(FillConditionParameters(*c.second, table, version, parameters));
  auto fill = [&](Operand& op, const Operand& other) -> Status {
    if (op.parameter < 0) return Status::Ok();
    if (op.parameter >= int(parameters.size())) return MissingParameter(op.parameter);
    std::optional<ColumnTarget> target;
    if (other.kind == Operand::Kind::kColumn) {
      int pos = table.ColumnPosition(other.column.name);
      if (pos >= 0) target = ColumnTarget::Of(version, table.columns[size_t(pos)]);
    }
    Result<Value> v = ParameterValue(target ? &*target : nullptr, parameters[size_t(op.parameter)]);
    if (!v.ok()) return v.status().WithContext("paramètre n° " + std::to_string(op.parameter + 1));
    op.literal = std::move(*v);
    op.written.assign(1, u'?');
    return Status::Ok();
  };
  ZORPA_RETURN_IF_ERROR(fill(c.left, c.right));
  ZORPA_RETURN_IF_ERROR(fill(c.right, c.left));
  if (c.pattern_parameter >= 0) {
    if (c.pattern_parameter >= int(parameters.size())) return MissingParameter(c.pattern_parameter);
    c.pattern = parameters[size_t(c.pattern_parameter)];
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
