#include "platform/jet/migrate/rule_translation.h"

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/column_default.h"
#include "platform/jet/db/validation_rule.h"
#include "platform/jet/sql/sql_parser.h"

namespace zorpa::jet::migrate {

namespace {

bool SayableLiteral(const Operand& o) {
  if (o.parameter >= 0) return false;
  switch (o.literal.kind()) {
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDecimal:
    case Value::Kind::kText:
    case Value::Kind::kDateTime: return true;
    default: return false;  // NULL compares to nothing: Access and SQL differ on it
  }
}

bool SayableOperand(const Operand& o, const TableDef& table) {
  if (o.kind == Operand::Kind::kColumn) return o.column.table.empty() && table.FindColumn(o.column.name) != nullptr;
  return SayableLiteral(o);
}

bool Sayable(const Condition& c, const TableDef& table) {
  switch (c.kind) {
    case Condition::Kind::kCompare: return SayableOperand(c.left, table) && SayableOperand(c.right, table);
    case Condition::Kind::kLike:
      return c.left.kind == Operand::Kind::kColumn && SayableOperand(c.left, table) && c.pattern_parameter < 0 &&
             SqlLikePattern(c.pattern).has_value();
    case Condition::Kind::kIsNull: return c.left.kind == Operand::Kind::kColumn && SayableOperand(c.left, table);
    case Condition::Kind::kTruth: {
      if (c.left.kind != Operand::Kind::kColumn) return false;
      const ColumnDef* column = table.FindColumn(c.left.column.name);
      return column && c.left.column.table.empty() && column->type == ColumnType::kBoolean;
    }
    case Condition::Kind::kNot: return c.first && Sayable(*c.first, table);
    case Condition::Kind::kAnd:
    case Condition::Kind::kOr: return c.first && c.second && Sayable(*c.first, table) && Sayable(*c.second, table);
  }
  return false;
}

std::optional<PlannedCheck> Checked(std::unique_ptr<Condition> condition, const TableDef& table,
                                    std::u16string_view written) {
  if (!condition || !Sayable(*condition, table)) return std::nullopt;
  return PlannedCheck{std::shared_ptr<const Condition>(std::move(condition)), std::u16string(written)};
}

}  // namespace

std::optional<PlannedCheck> TranslateColumnRule(JetVersion version, const TableDef& table, const ColumnDef& column) {
  // Only a rule the engine itself enforces: its literals meet the column's type.
  if (RuleStateOf(version, table, column) != RuleState::kChecked) return std::nullopt;
  const std::u16string& rule = *column.properties.validation_rule;
  Result<std::unique_ptr<Condition>> condition = ParseColumnRule(rule, column.name);
  if (!condition.ok()) return std::nullopt;
  return Checked(std::move(condition).value(), table, rule);
}

std::optional<PlannedCheck> TranslateTableRule(JetVersion version, const TableDef& table) {
  if (TableRuleStateOf(version, table) != RuleState::kChecked) return std::nullopt;
  const std::u16string& rule = *table.validation_rule;
  Result<SelectStatement> statement = ParseSelect(u"SELECT * FROM [ligne] WHERE " + rule);
  if (!statement.ok() || !statement->where) return std::nullopt;
  return Checked(std::move(statement->where), table, rule);
}

std::optional<PlannedDefault> TranslateDefault(JetVersion version, const ColumnDef& column) {
  if (DefaultStateOf(version, column) != DefaultState::kApplied) return std::nullopt;
  std::u16string bare;
  for (char16_t c : *column.properties.default_value)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && !(bare.empty() && c == u'=')) bare.push_back(c);
  if (SameNameIgnoringCase(bare, u"GenGUID()")) return std::nullopt;  // no target draws the same GUIDs
  PlannedDefault d;
  if (SameNameIgnoringCase(bare, u"Date()")) d.kind = PlannedDefault::Kind::kCurrentDate;
  else if (SameNameIgnoringCase(bare, u"Now()")) d.kind = PlannedDefault::Kind::kCurrentTimestamp;
  else if (SameNameIgnoringCase(bare, u"Time()")) d.kind = PlannedDefault::Kind::kCurrentTime;
  else {
    std::optional<Value> v = DefaultValueFor(version, column, 45000.5);
    if (!v) return std::nullopt;
    d.value = *v;
  }
  return d;
}

std::optional<std::u16string> SqlLikePattern(std::u16string_view access_pattern) {
  std::u16string out;
  for (char16_t c : access_pattern) {
    if (c == u'#' || c == u'[' || c == u']') return std::nullopt;
    if (c == u'*') out.push_back(u'%');
    else if (c == u'?') out.push_back(u'_');
    else {
      if (c == u'%' || c == u'_' || c == u'\\') out.push_back(u'\\');
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace zorpa::jet::migrate
