#include "platform/jet/postgresql/postgresql_condition.h"

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/postgresql/postgresql_names.h"
#include "platform/jet/migrate/rule_translation.h"
#include "platform/jet/postgresql/postgresql_values.h"

namespace zorpa::jet::postgresql {

using migrate::PlannedColumn;
using migrate::PlannedTable;

namespace {

const PlannedColumn* ColumnOf(const Operand& operand, const PlannedTable& table) {
  if (operand.kind != Operand::Kind::kColumn) return nullptr;
  for (const PlannedColumn& column : table.columns) {
    if (column.source_name == operand.column.name) return &column;
  }
  for (const PlannedColumn& column : table.columns) {
    if (SameNameIgnoringCase(column.source_name, operand.column.name)) return &column;
  }
  return nullptr;
}

bool IsText(ColumnType type) { return type == ColumnType::kText || type == ColumnType::kMemo; }

bool IsTextOperand(const Operand& operand, const PlannedTable& table) {
  if (const PlannedColumn* column = ColumnOf(operand, table)) return IsText(column->type);
  return operand.kind == Operand::Kind::kLiteral && operand.literal.kind() == Value::Kind::kText;
}

// A literal in the words of the column it is compared with: True is -1 in Access, TRUE here.
std::string LiteralSql(const Value& literal, const PlannedColumn* other) {
  switch (literal.kind()) {
    case Value::Kind::kNull: return "NULL";
    case Value::Kind::kBoolean: return literal.boolean() ? "TRUE" : "FALSE";
    case Value::Kind::kInteger:
      if (other && other->type == ColumnType::kBoolean) return literal.integer() != 0 ? "TRUE" : "FALSE";
      break;
    case Value::Kind::kText: return StringLiteral(Utf16ToUtf8(literal.text()));
    case Value::Kind::kDateTime: return "TIMESTAMP " + ValueLiteral(literal, PlannedColumn{});
    case Value::Kind::kGuid:
    case Value::Kind::kBinary: return ValueLiteral(literal, PlannedColumn{});
    default: break;
  }
  // Numbers bare, so that 0.5 against an integer column compares as numbers do.
  PlannedColumn as_number;
  as_number.scale = literal.kind() == Value::Kind::kDecimal ? literal.decimal().scale : 0;
  return ValueText(literal, as_number);
}

std::string OperandSql(const Operand& operand, const PlannedTable& table, const PlannedColumn* other) {
  if (const PlannedColumn* column = ColumnOf(operand, table)) return QuotedName(column->name);
  if (operand.kind == Operand::Kind::kColumn) return QuotedName(Utf16ToUtf8(operand.column.name));
  return LiteralSql(operand.literal, other);
}

const char* ComparisonSql(Comparison comparison) {
  switch (comparison) {
    case Comparison::kEqual: return " = ";
    case Comparison::kNotEqual: return " <> ";
    case Comparison::kLess: return " < ";
    case Comparison::kLessEqual: return " <= ";
    case Comparison::kGreater: return " > ";
    case Comparison::kGreaterEqual: return " >= ";
  }
  return " = ";
}

std::string CompareSql(const Condition& c, const PlannedTable& table) {
  std::string left = OperandSql(c.left, table, ColumnOf(c.right, table));
  std::string right = OperandSql(c.right, table, ColumnOf(c.left, table));
  if (IsTextOperand(c.left, table) || IsTextOperand(c.right, table)) {
    left = "lower(" + left + ")";
    right = "lower(" + right + ")";
  }
  return left + ComparisonSql(c.comparison) + right;
}

std::string LikeSql(const Condition& c, const PlannedTable& table) {
  std::u16string pattern = migrate::SqlLikePattern(c.pattern).value_or(c.pattern);
  return OperandSql(c.left, table, nullptr) + (c.negated ? " NOT ILIKE " : " ILIKE ") +
         StringLiteral(Utf16ToUtf8(pattern)) + " ESCAPE '\\'";
}

}  // namespace

std::string ConditionSql(const Condition& c, const PlannedTable& table) {
  switch (c.kind) {
    case Condition::Kind::kCompare: return CompareSql(c, table);
    case Condition::Kind::kLike: return LikeSql(c, table);
    case Condition::Kind::kIsNull:
      return OperandSql(c.left, table, nullptr) + (c.negated ? " IS NOT NULL" : " IS NULL");
    case Condition::Kind::kTruth: return OperandSql(c.left, table, nullptr);
    case Condition::Kind::kNot: return "NOT (" + ConditionSql(*c.first, table) + ")";
    case Condition::Kind::kAnd: return "(" + ConditionSql(*c.first, table) + ") AND (" + ConditionSql(*c.second, table) + ")";
    case Condition::Kind::kOr: return "(" + ConditionSql(*c.first, table) + ") OR (" + ConditionSql(*c.second, table) + ")";
  }
  return "TRUE";
}

std::string DefaultSql(const migrate::PlannedDefault& value, const PlannedColumn& column) {
  switch (value.kind) {
    case migrate::PlannedDefault::Kind::kCurrentDate: return "CURRENT_DATE";
    case migrate::PlannedDefault::Kind::kCurrentTimestamp: return "LOCALTIMESTAMP";
    // Access keeps a time alone on its day zero.
    case migrate::PlannedDefault::Kind::kCurrentTime: return "(DATE '1899-12-30' + LOCALTIME)";
    case migrate::PlannedDefault::Kind::kValue: break;
  }
  return ValueLiteral(value.value, column);
}

}  // namespace zorpa::jet::postgresql
