/*
 * Turns the validation rule of a column or a table into a bound WHERE condition, then evaluates
 * that condition on values or rows. Both kinds follow the same path: the SQL parser reads the
 * rule, Bind ties it to column descriptions, and Check evaluates the result with the same
 * collator, refusing only on false. A rule that does not parse or bind gives no object instead of
 * an error, so the caller has nothing to enforce. The state functions compile the rule again to
 * tell that case from having no rule.
 */
#include "platform/jet/db/validation_rule.h"

#include <string>
#include <vector>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_ast.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_parser.h"

namespace zorpa::jet {

// Owns copies of the names and texts, so a rule does not depend on the TableDef after Compile. It
// lives on the heap, so moving a ColumnRule leaves the collator that Bind was given where it is.
struct ColumnRule::Compiled {
  explicit Compiled(JetVersion v) : collator(v) {}
  JetCollator collator;
  BoundSelect select;
  std::u16string table;
  std::u16string column;
  std::u16string rule;
  std::optional<std::u16string> text;
};

ColumnRule::ColumnRule(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
// Defaulted here because the header only declares Compiled, and unique_ptr needs the full type to
// delete it. A moved-from rule holds null and must not be checked.
ColumnRule::ColumnRule(ColumnRule&&) noexcept = default;
ColumnRule& ColumnRule::operator=(ColumnRule&&) noexcept = default;
ColumnRule::~ColumnRule() = default;

std::optional<ColumnRule> ColumnRule::Compile(JetVersion version, const TableDef& table, const ColumnDef& column) {
  if (!column.properties.validation_rule) return std::nullopt;
  const std::u16string& rule = *column.properties.validation_rule;
  if (rule.find_first_not_of(u" \t\r\n") == std::u16string::npos) return std::nullopt;
  // Whatever the grammar of a WHERE does not take (a function, another
  // column, arithmetic) makes the whole rule not understood.
  Result<std::unique_ptr<Condition>> condition = ParseColumnRule(rule, column.name);
  if (!condition.ok()) return std::nullopt;
  auto compiled = std::make_unique<Compiled>(version);
  SelectStatement statement;
  statement.all_columns = true;
  statement.table = table.name;
  statement.where = std::move(condition).value();
  // The condition is bound to this single column, which is why Check builds a row of exactly one
  // value.
  std::vector<ColumnDescription> columns{ColumnDescription{column.name, column.type}};
  Result<BoundSelect> bound = Bind(statement, columns, compiled->collator);
  if (!bound.ok()) return std::nullopt;  // a literal that cannot meet the column's values
  compiled->select = std::move(bound).value();
  compiled->table = table.name;
  compiled->column = column.name;
  compiled->rule = rule;
  compiled->text = column.properties.validation_text;
  return ColumnRule(std::move(compiled));
}

Status ColumnRule::Check(const Value& value) const {
  const Compiled& c = *compiled_;
  std::vector<Value> row{value};
  // An evaluation that fails returns its own status, distinct from a broken rule.
  Result<TriState> verdict = Evaluate(*c.select.where, DecodedRowView(row), c.collator);
  if (!verdict.ok()) return verdict.status();
  // With the rule ">=0", 5 is true and Null unknown, so both pass; -1 is false and goes on to the
  // messages below.
  if (*verdict != TriState::kFalse) return Status::Ok();
  std::string shown = Quoted(DescribeValue(value));
  // A validation text made only of blanks counts as absent, so the user gets the generated message
  // instead of an empty one.
  if (c.text && c.text->find_first_not_of(u" \t\r\n") != std::u16string::npos)
    return Status::Constraint(Utf16ToUtf8(*c.text) + " (colonne " + Quoted(c.column) + ", valeur " + shown + ")",
                              errors::kFieldRuleBroken);
  return Status::Constraint("la valeur " + shown + " est interdite par la règle de validation " + Quoted(c.rule) +
                                " de " + Quoted(Utf16ToUtf8(c.table) + "." + Utf16ToUtf8(c.column)) +
                                " ; entrez une valeur que cette règle accepte",
                            errors::kFieldRuleBroken);
}

// Blank rules are sorted out first because Compile returns nullopt both for them and for rules it
// does not understand. The compiled rule is dropped, so each call parses again.
RuleState RuleStateOf(JetVersion version, const TableDef& table, const ColumnDef& column) {
  if (!column.properties.validation_rule ||
      column.properties.validation_rule->find_first_not_of(u" \t\r\n") == std::u16string::npos)
    return RuleState::kNone;
  return ColumnRule::Compile(version, table, column) ? RuleState::kChecked : RuleState::kNotChecked;
}

namespace {

bool Blank(const std::optional<std::u16string>& s) {
  return !s || s->find_first_not_of(u" \t\r\n") == std::u16string::npos;
}

}  // namespace

// Keeps no column name, since the condition may cover several columns and the messages name only
// the table.
struct TableRule::Compiled {
  explicit Compiled(JetVersion v) : collator(v) {}
  JetCollator collator;
  BoundSelect select;
  std::u16string table;
  std::u16string rule;
  std::optional<std::u16string> text;
};

TableRule::TableRule(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
TableRule::TableRule(TableRule&&) noexcept = default;
TableRule& TableRule::operator=(TableRule&&) noexcept = default;
TableRule::~TableRule() = default;

std::optional<TableRule> TableRule::Compile(JetVersion version, const TableDef& table) {
  if (Blank(table.validation_rule)) return std::nullopt;
  const std::u16string& rule = *table.validation_rule;
  // The rule read as the WHERE of a query on the table: whatever that
  // grammar does not take (a function, arithmetic, a second statement) makes
  // the whole rule not understood.
  // Nothing may follow the condition (ORDER BY would be taken by the query).
  Result<SelectStatement> statement = ParseSelect(u"SELECT * FROM [ligne] WHERE " + rule);
  // Check dereferences the condition without testing it, so a statement lacking one must stop here
  // or after Bind.
  if (!statement.ok() || !statement->where || !statement->order_by.empty()) return std::nullopt;
  std::vector<ColumnDescription> columns;
  // Described in the order of table.columns; the rows given to Check must hold their values in
  // that same order.
  for (const ColumnDef& c : table.columns) columns.push_back(ColumnDescription{c.name, c.type});
  auto compiled = std::make_unique<Compiled>(version);
  Result<BoundSelect> bound = Bind(*statement, columns, compiled->collator);
  if (!bound.ok() || !bound->where) return std::nullopt;
  compiled->select = std::move(bound).value();
  compiled->table = table.name;
  compiled->rule = rule;
  compiled->text = table.validation_text;
  return TableRule(std::move(compiled));
}

// Takes the whole row, because a condition such as "[Fin]>=[Début]" needs both values at once.
// Unknown passes here too: if either is Null, the row is accepted.
Status TableRule::Check(const std::vector<Value>& row) const {
  const Compiled& c = *compiled_;
  Result<TriState> verdict = Evaluate(*c.select.where, DecodedRowView(row), c.collator);
  if (!verdict.ok()) return verdict.status();
  if (*verdict != TriState::kFalse) return Status::Ok();
  if (!Blank(c.text))
    return Status::Constraint(Utf16ToUtf8(*c.text) + " (table " + Quoted(c.table) + ")",
                              errors::kTableRuleBroken);
  return Status::Constraint("la ligne est interdite par la règle de validation " + Quoted(c.rule) + " de la table " +
                                Quoted(c.table) + " ; entrez des valeurs que cette règle accepte",
                            errors::kTableRuleBroken);
}

RuleState TableRuleStateOf(JetVersion version, const TableDef& table) {
  if (Blank(table.validation_rule)) return RuleState::kNone;
  // Only whether Compile gave a rule matters here; the rule itself is discarded.
  return TableRule::Compile(version, table) ? RuleState::kChecked : RuleState::kNotChecked;
}

}  // namespace zorpa::jet
