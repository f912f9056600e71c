#include "platform/jet/sql/sql_eval.h"

#include <utility>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_value_cast.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_statement.h"

namespace zorpa::jet {

// What an expression of a condition needs to be worked out: the columns it
// may name, as a table the expression evaluator reads, and its scope.
struct ComputedOperand {
  std::shared_ptr<Expr> expression;
  TableDef table;
  std::vector<ColumnDescription> joined;
  ExpressionScope scope;
};

namespace {

Status Mismatch(const std::string& why) {
  return Status::InvalidArgument("types incompatibles dans le critère : " + why, errors::kTypeMismatch);
}

// Whether an expression's value may change from one row to the next: it
// names a column, or holds a subquery or a condition that may.
bool ReadsRow(const Expr& e) {
  if (e.kind == Expr::Kind::kColumn || e.kind == Expr::Kind::kSubquery || e.condition || e.bound_condition)
    return true;
  for (const auto& arg : e.args)
    if (ReadsRow(*arg)) return true;
  return false;
}

class Binder {
 public:
  Binder(const SelectStatement& statement, const std::vector<ColumnDescription>& columns,
         const TextCollator& collator)
      : statement_(statement), columns_(columns), collator_(collator) {}

  Result<BoundSelect> Run() {
    BoundSelect bound;
    bound.table = statement_.table;
    if (statement_.all_columns) {
      if (!statement_.all_columns_of.empty()) ZORPA_RETURN_IF_ERROR(CheckTable(statement_.all_columns_of, u"*"));
      for (size_t i = 0; i < columns_.size(); ++i) bound.columns.push_back(int(i));
    }
    for (const ColumnName& name : statement_.columns) {
      ZORPA_ASSIGN_OR_RETURN(int column, Resolve(name));
      bound.columns.push_back(column);
    }
    if (statement_.where) {
      ZORPA_ASSIGN_OR_RETURN(bound.where, BindCondition(*statement_.where));
    }
    for (const OrderTerm& term : statement_.order_by) {
      ZORPA_ASSIGN_OR_RETURN(int column, Resolve(term.column));
      if (columns_[column].type == ColumnType::kOle)
        return Status::InvalidArgument(
            "impossible de trier sur la colonne " + Quoted(columns_[column].name) + " : c'est un objet OLE",
            errors::kCannotSortOnLongValue);
      bound.order_by.push_back({column, term.descending});
    }
    return bound;
  }

 private:
  // `table` qualifies `name` in the text: it must be the table of the FROM.
  Status CheckTable(const std::u16string& table, const std::u16string& name) const {
    if (SameNameIgnoringCase(table, statement_.table)) return Status::Ok();
    return Status::NotFound("la table " + Quoted(table) + " de " + Quoted(table + u"." + name) +
                            " n'est pas celle de la clause FROM (" + Quoted(statement_.table) + ")");
  }

  Result<int> Resolve(const ColumnName& name) const {
    if (!columns_.empty() && !columns_.front().table.empty()) return ResolveJoinedColumn(name, columns_);
    if (!name.table.empty()) ZORPA_RETURN_IF_ERROR(CheckTable(name.table, name.name));
    for (size_t i = 0; i < columns_.size(); ++i)
      if (SameNameIgnoringCase(columns_[i].name, name.name)) return int(i);
    return Status::NotFound(
        "la colonne " + Quoted(name.name) + " n'existe pas dans la table " + Quoted(statement_.table),
        errors::kTooFewParameters);
  }

  Result<BoundOperand> BindOperand(const Operand& operand) const {
    BoundOperand bound;
    bound.written = operand.written;
    if (operand.kind == Operand::Kind::kSubquery) {
      // Of a class known only once it runs. Without its run yet, the
      // condition is bound only to be looked at (the equalities of a join).
      bound.is_subquery = true;
      bound.subquery = operand.rows;
      return bound;
    }
    if (operand.kind == Operand::Kind::kExpression) return BindComputed(operand);
    if (operand.kind == Operand::Kind::kColumn) {
      ZORPA_ASSIGN_OR_RETURN(bound.column, Resolve(operand.column));
      bound.is_column = true;
      bound.column_type = columns_[bound.column].type;
      bound.value_class = ClassOf(bound.column_type);
      return bound;
    }
    bound.literal = operand.literal;
    bound.value_class = ClassOf(operand.literal.kind());
    if (bound.value_class == ValueClass::kText) {
      ZORPA_ASSIGN_OR_RETURN(bound.literal_key, collator_.SortKey(operand.literal.text()));
    }
    return bound;
  }

  // A literal compared with an extended date column, a text in any form
  // the column takes or a #date#, becomes the text the column's values are
  // shown in, which sorts as they do.
  Status AsExtendedDate(const BoundOperand& column, BoundOperand* literal) const {
    if (!column.is_column || column.column_type != ColumnType::kExtendedDate || literal->is_column ||
        literal->is_subquery || literal->literal.is_null())
      return Status::Ok();
    ColumnTarget target;
    target.name = literal->written;
    target.type = ColumnType::kExtendedDate;
    Result<Value> date = CastToColumn(target, literal->literal);
    if (!date.ok())
      return Mismatch(Quoted(column.written) + " est une date étendue, " + Quoted(literal->written) + " n'en est pas une");
    literal->literal = std::move(date).value();
    literal->value_class = ValueClass::kText;
    ZORPA_ASSIGN_OR_RETURN(literal->literal_key, collator_.SortKey(literal->literal.text()));
    return Status::Ok();
  }

  // Its class is known only from its value, row by row: a comparison of
  // values that cannot meet is refused as the row is read.
  [[gnu::noinline]] Result<BoundOperand> BindComputed(const Operand& operand) const {
    auto computed = std::make_shared<ComputedOperand>();
    computed->expression = operand.expression;
    computed->table.name = statement_.table;
    for (const ColumnDescription& c : columns_) {
      ColumnDef column;
      column.name = c.name;
      column.type = c.type;
      computed->table.columns.push_back(std::move(column));
    }
    ExpressionScope& scope = computed->scope;
    scope.table = &computed->table;
    if (!columns_.empty() && !columns_.front().table.empty()) {
      computed->joined = columns_;
      scope.joined = &computed->joined;
    }
    scope.collator = &collator_;
    scope.now = OleDateNow();
    ZORPA_RETURN_IF_ERROR(BindExpression(*computed->expression, scope, nullptr));
    BoundOperand bound;
    bound.written = operand.written;
    if (!ReadsRow(*computed->expression)) {
      // Worth the same for every row (Date(), 10 * 2): worked out once, it is
      // a literal, which an index can seek.
      std::vector<Value> no_row(columns_.size());
      ZORPA_ASSIGN_OR_RETURN(bound.literal, EvaluateExpression(*computed->expression, no_row, scope));
      bound.value_class = ClassOf(bound.literal.kind());
      if (bound.value_class == ValueClass::kText) {
        ZORPA_ASSIGN_OR_RETURN(bound.literal_key, collator_.SortKey(bound.literal.text()));
      }
      return bound;
    }
    bound.computed = std::move(computed);
    return bound;
  }

  static std::string IsWhat(const BoundOperand& operand) {
    return Quoted(operand.written) + " est " + DescribeClass(operand.value_class);
  }

  Result<std::unique_ptr<BoundExpr>> BindCondition(const Condition& condition) const {
    auto bound = std::make_unique<BoundExpr>();
    bound->kind = condition.kind;
    bound->comparison = condition.comparison;
    bound->negated = condition.negated;
    bound->every = condition.every;
    if (condition.first) {
      ZORPA_ASSIGN_OR_RETURN(bound->first, BindCondition(*condition.first));
    }
    if (condition.second) {
      ZORPA_ASSIGN_OR_RETURN(bound->second, BindCondition(*condition.second));
    }
    if (condition.kind == Condition::Kind::kNot || condition.kind == Condition::Kind::kAnd ||
        condition.kind == Condition::Kind::kOr)
      return bound;
    ZORPA_ASSIGN_OR_RETURN(bound->left, BindOperand(condition.left));
    ValueClass left = bound->left.value_class;
    switch (condition.kind) {
      case Condition::Kind::kCompare: {
        ZORPA_ASSIGN_OR_RETURN(bound->right, BindOperand(condition.right));
        ZORPA_RETURN_IF_ERROR(AsExtendedDate(bound->left, &bound->right));
        ZORPA_RETURN_IF_ERROR(AsExtendedDate(bound->right, &bound->left));
        left = bound->left.value_class;
        if (!CanCompare(left, bound->right.value_class))
          return Mismatch(IsWhat(bound->left) + ", " + IsWhat(bound->right));
        break;
      }
      case Condition::Kind::kLike: {
        if (left != ValueClass::kText && left != ValueClass::kNull)
          return Mismatch("LIKE compare du texte, " + IsWhat(bound->left));
        ZORPA_ASSIGN_OR_RETURN(LikePattern pattern, LikePattern::Compile(condition.pattern));
        bound->like = std::make_shared<const LikePattern>(std::move(pattern));
        break;
      }
      case Condition::Kind::kQuantified:
      case Condition::Kind::kInSubquery: {
        ZORPA_ASSIGN_OR_RETURN(bound->right, BindOperand(condition.right));
        break;
      }
      case Condition::Kind::kTruth:
        if (left != ValueClass::kBoolean && left != ValueClass::kNumber && left != ValueClass::kNull)
          return Mismatch(IsWhat(bound->left) + ", pas une condition vraie ou fausse");
        break;
      default: break;  // IS NULL applies to every kind of value
    }
    return bound;
  }

  const SelectStatement& statement_;
  const std::vector<ColumnDescription>& columns_;
  const TextCollator& collator_;
};

Result<SubqueryRows*> Subquery(const BoundOperand& operand) {
  if (!operand.subquery)
    return Status::NotSupported(Quoted(operand.written) + " : une sous-requête ne s'emploie pas ici");
  return operand.subquery.get();
}

// An expression's value for this row, from the values of the columns it may name.
[[gnu::noinline]] Result<const Value*> ComputedValue(const ComputedOperand& computed, const RowView& row,
                                                     Value* storage) {
  std::vector<Value> values(computed.table.columns.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ZORPA_ASSIGN_OR_RETURN(const Value* v, row.ColumnValue(int(i)));
    values[i] = *v;
  }
  ZORPA_ASSIGN_OR_RETURN(*storage, EvaluateExpression(*computed.expression, values, computed.scope));
  return static_cast<const Value*>(storage);
}

// The operand's value for this row: a column's as the row holds it, a
// literal's as bound, an expression's worked out into `storage`.
Result<const Value*> ValueOf(const BoundOperand& operand, const RowView& row, Value* storage) {
  if (operand.computed) return ComputedValue(*operand.computed, row, storage);
  if (operand.is_subquery) {
    ZORPA_ASSIGN_OR_RETURN(SubqueryRows * subquery, Subquery(operand));
    return subquery->Scalar(row);
  }
  if (!operand.is_column) return &operand.literal;
  return row.ColumnValue(operand.column);
}

// A text literal's key was made by Bind; a column's is made for each row.
Result<const std::vector<uint8_t>*> KeyOf(const BoundOperand& operand, const Value& value,
                                          const TextCollator& collator, std::vector<uint8_t>* storage) {
  if (operand.literal_key) return &*operand.literal_key;
  ZORPA_ASSIGN_OR_RETURN(*storage, collator.SortKey(value.text()));
  return static_cast<const std::vector<uint8_t>*>(storage);
}

Result<std::partial_ordering> CompareOperands(const BoundExpr& e, const Value& left, const Value& right,
                                              const TextCollator& collator) {
  if (left.kind() == Value::Kind::kText && right.kind() == Value::Kind::kText) {
    // The same characters have the same key: no need to ask the collator.
    if (left.text() == right.text()) return std::partial_ordering::equivalent;
    std::vector<uint8_t> left_storage, right_storage;
    ZORPA_ASSIGN_OR_RETURN(const std::vector<uint8_t>* a, KeyOf(e.left, left, collator, &left_storage));
    ZORPA_ASSIGN_OR_RETURN(const std::vector<uint8_t>* b, KeyOf(e.right, right, collator, &right_storage));
    return std::partial_ordering(std::lexicographical_compare_three_way(a->begin(), a->end(), b->begin(), b->end()));
  }
  return CompareValues(left, right, collator);
}

bool Holds(Comparison comparison, std::partial_ordering order) {
  switch (comparison) {
    case Comparison::kEqual: return order == 0;
    case Comparison::kNotEqual: return order < 0 || order > 0;
    case Comparison::kLess: return order < 0;
    case Comparison::kLessEqual: return order <= 0;
    case Comparison::kGreater: return order > 0;
    case Comparison::kGreaterEqual: return order >= 0;
  }
  return false;
}

TriState FromBool(bool b) { return b ? TriState::kTrue : TriState::kFalse; }

Result<TriState> EvaluateCompare(const BoundExpr& e, const RowView& row, const TextCollator& collator) {
  Value left_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* left, ValueOf(e.left, row, &left_storage));
  if (left->is_null()) return TriState::kUnknown;
  Value right_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* right, ValueOf(e.right, row, &right_storage));
  if (right->is_null()) return TriState::kUnknown;
  ZORPA_ASSIGN_OR_RETURN(std::partial_ordering order, CompareOperands(e, *left, *right, collator));
  if (order == std::partial_ordering::unordered) return TriState::kUnknown;
  return FromBool(Holds(e.comparison, order));
}

Result<TriState> EvaluateLike(const BoundExpr& e, const RowView& row) {
  Value left_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* value, ValueOf(e.left, row, &left_storage));
  if (value->is_null()) return TriState::kUnknown;
  if (value->kind() != Value::Kind::kText)
    return Mismatch("LIKE compare du texte, " + Quoted(e.left.written) + " est " +
                    DescribeClass(ClassOf(value->kind())));
  return FromBool(e.like->Matches(value->text()) != e.negated);
}

Result<TriState> EvaluateIsNull(const BoundExpr& e, const RowView& row) {
  Value left_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* value, ValueOf(e.left, row, &left_storage));
  return FromBool(value->is_null() != e.negated);
}

// A lone Yes/No column is its own condition; a number is true unless zero, as in Jet.
Result<TriState> EvaluateTruth(const BoundExpr& e, const RowView& row, const TextCollator& collator) {
  Value left_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* value, ValueOf(e.left, row, &left_storage));
  if (value->is_null()) return TriState::kUnknown;
  if (value->kind() == Value::Kind::kBoolean) return FromBool(value->boolean());
  ZORPA_ASSIGN_OR_RETURN(std::partial_ordering order, CompareValues(*value, Value::Integer(0), collator));
  if (order == std::partial_ordering::unordered) return TriState::kUnknown;
  return FromBool(order != 0);
}

Result<TriState> EvaluateInSubquery(const BoundExpr& e, const RowView& row, const TextCollator& collator) {
  Value left_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* left, ValueOf(e.left, row, &left_storage));
  ZORPA_ASSIGN_OR_RETURN(SubqueryRows * values, Subquery(e.right));
  return values->Contains(*left, row, collator);
}

// x > ALL (…) is true when it holds for each value (none included), false
// when it fails for one; x > ANY (…) true when it holds for one, false when it
// fails for each; unknown otherwise, a NULL leaving its comparison unknown.
Result<TriState> EvaluateQuantified(const BoundExpr& e, const RowView& row, const TextCollator& collator) {
  Value left_storage;
  ZORPA_ASSIGN_OR_RETURN(const Value* left, ValueOf(e.left, row, &left_storage));
  ZORPA_ASSIGN_OR_RETURN(SubqueryRows * subquery, Subquery(e.right));
  ZORPA_ASSIGN_OR_RETURN(const std::vector<Value>* values, subquery->Values(row));
  bool unknown = false;
  for (const Value& v : *values) {
    if (left->is_null() || v.is_null()) {
      unknown = true;
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN(std::partial_ordering order, CompareValues(*left, v, collator));
    if (order == std::partial_ordering::unordered) {
      unknown = true;
      continue;
    }
    const bool holds = Holds(e.comparison, order);
    if (holds != e.every) return FromBool(holds);
  }
  if (unknown) return TriState::kUnknown;
  return FromBool(e.every);
}

Result<TriState> EvaluateExists(const BoundExpr& e, const RowView& row) {
  ZORPA_ASSIGN_OR_RETURN(SubqueryRows * rows, Subquery(e.left));
  ZORPA_ASSIGN_OR_RETURN(bool any, rows->Exists(row));
  return FromBool(any);
}

TriState Not(TriState t) {
  if (t == TriState::kUnknown) return t;
  return t == TriState::kTrue ? TriState::kFalse : TriState::kTrue;
}

// AND stops at the first false and OR at the first true: the other side
// cannot change the answer, so it is not even read.
Result<TriState> EvaluateJunction(const BoundExpr& e, const RowView& row, const TextCollator& collator) {
  TriState decisive = e.kind == Condition::Kind::kAnd ? TriState::kFalse : TriState::kTrue;
  ZORPA_ASSIGN_OR_RETURN(TriState first, Evaluate(*e.first, row, collator));
  if (first == decisive) return decisive;
  ZORPA_ASSIGN_OR_RETURN(TriState second, Evaluate(*e.second, row, collator));
  if (second == decisive) return decisive;
  if (first == TriState::kUnknown || second == TriState::kUnknown) return TriState::kUnknown;
  return Not(decisive);
}

void CollectEqualities(const BoundExpr& e, std::vector<IndexableEquality>* out) {
  if (e.kind == Condition::Kind::kAnd) {
    CollectEqualities(*e.first, out);
    CollectEqualities(*e.second, out);
    return;
  }
  if (e.kind != Condition::Kind::kCompare || e.comparison != Comparison::kEqual) return;
  if (e.left.is_column == e.right.is_column) return;
  const BoundOperand& column = e.left.is_column ? e.left : e.right;
  const BoundOperand& literal = e.left.is_column ? e.right : e.left;
  if (literal.literal.is_null()) return;
  out->push_back({column.column, literal.literal, EqualValueOfType(literal.literal, column.column_type)});
}

}  // namespace

void MarkColumnsRead(const BoundOperand& operand, std::vector<bool>* used) {
  if (operand.computed) used->assign(used->size(), true);
  else if (operand.is_column && operand.column >= 0 && size_t(operand.column) < used->size())
    (*used)[size_t(operand.column)] = true;
}

Result<const Value*> DecodedRowView::ColumnValue(int column) const {
  if (column < 0 || size_t(column) >= values_.size())
    return Status::InvalidArgument("la ligne n'a pas de colonne n° " + std::to_string(column));
  return &values_[size_t(column)];
}

Result<int> ResolveJoinedColumn(const ColumnName& name, const std::vector<ColumnDescription>& columns) {
  int found = -1;
  bool table_named = name.table.empty();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!name.table.empty() && !SameNameIgnoringCase(columns[i].table, name.table)) continue;
    table_named = true;
    if (!SameNameIgnoringCase(columns[i].name, name.name)) continue;
    if (found >= 0)
      return Status::InvalidArgument("la colonne " + Quoted(name.name) +
                                         " est dans plusieurs tables de la clause FROM : écrire table.colonne",
                                     errors::kAmbiguousField);
    found = int(i);
  }
  if (found >= 0) return found;
  if (!table_named)
    return Status::NotFound("la table " + Quoted(name.table) + " de " + Quoted(name.table + u"." + name.name) +
                            " n'est pas dans la clause FROM");
  if (!name.table.empty())
    return Status::NotFound("la colonne " + Quoted(name.name) + " n'existe pas dans la table " + Quoted(name.table),
                            errors::kTooFewParameters);
  return Status::NotFound("la colonne " + Quoted(name.name) + " n'existe dans aucune table de la clause FROM",
                          errors::kTooFewParameters);
}

Result<BoundSelect> Bind(const SelectStatement& statement, const std::vector<ColumnDescription>& columns,
                         const TextCollator& collator) {
  return Binder(statement, columns, collator).Run();
}

Result<TriState> Evaluate(const BoundExpr& condition, const RowView& row, const TextCollator& collator) {
  switch (condition.kind) {
    case Condition::Kind::kCompare: return EvaluateCompare(condition, row, collator);
    case Condition::Kind::kLike: return EvaluateLike(condition, row);
    case Condition::Kind::kIsNull: return EvaluateIsNull(condition, row);
    case Condition::Kind::kTruth: return EvaluateTruth(condition, row, collator);
    case Condition::Kind::kInSubquery: return EvaluateInSubquery(condition, row, collator);
    case Condition::Kind::kExists: return EvaluateExists(condition, row);
    case Condition::Kind::kQuantified: return EvaluateQuantified(condition, row, collator);
    case Condition::Kind::kNot: {
      ZORPA_ASSIGN_OR_RETURN(TriState inner, Evaluate(*condition.first, row, collator));
      return Not(inner);
    }
    case Condition::Kind::kAnd:
    case Condition::Kind::kOr: return EvaluateJunction(condition, row, collator);
  }
  return Status::InvalidArgument("condition inconnue");
}

Result<bool> KeepsRow(const BoundSelect& select, const RowView& row, const TextCollator& collator) {
  if (!select.where) return true;
  ZORPA_ASSIGN_OR_RETURN(TriState verdict, Evaluate(*select.where, row, collator));
  return verdict == TriState::kTrue;
}

std::optional<IndexableEquality> FindIndexableEquality(const BoundExpr& where) {
  std::vector<IndexableEquality> all = FindIndexableEqualities(where);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::vector<IndexableEquality> FindIndexableEqualities(const BoundExpr& where) {
  std::vector<IndexableEquality> out;
  CollectEqualities(where, &out);
  return out;
}

}  // namespace zorpa::jet
