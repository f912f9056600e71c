// A column's ValidationRule, checked on every insert and update, with its
// ValidationText as the message. A rule is written with the column as its
// implicit left side (">=0", "Between 1 And 10", "In ('Riz','Aliment')",
// "Like 'A*'", "Is Not Null", "<>0 And <100", "Not 5"), or names the column
// itself ("[Prix]>=0"). We check the rules that our SQL expression evaluator
// understands: comparisons, Between, In, Like, Is [Not] Null, And, Or, Not
// and parentheses over literals. Any other (a function such as Date() or
// Len(), another column, arithmetic) is not checked, not guessed, and
// `zorpa-db schema` lists it as « non vérifiée ». As in Access, a value the
// rule leaves unknown (NULL against ">=0") passes: only a rule that is false
// refuses.
#pragma once

#include <memory>
#include <optional>

#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

enum class RuleState {
  kNone,        // no ValidationRule
  kChecked,     // understood: enforced
  kNotChecked,  // not understood: left alone
};

class ColumnRule {
 public:
  // None when the column has no rule or the rule is not understood.
  static std::optional<ColumnRule> Compile(JetVersion version, const TableDef& table, const ColumnDef& column);

  // Constraint 3317 when `value` makes the rule false: the ValidationText
  // when there is one, else the rule, the column and the value.
  Status Check(const Value& value) const;

  ColumnRule(ColumnRule&&) noexcept;
  ColumnRule& operator=(ColumnRule&&) noexcept;
  ~ColumnRule();

 private:
  struct Compiled;
  explicit ColumnRule(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

RuleState RuleStateOf(JetVersion version, const TableDef& table, const ColumnDef& column);

// The table's own ValidationRule, over the whole row ("[Fin]>=[Début]",
// "[Remise]<[Prix] Or [Remise] Is Null"), checked on every insert and update
// when it is a condition our SELECT's WHERE understands over the table's
// columns; any other is not checked and `schema` says so. Unknown passes, as
// for a column's rule.
class TableRule {
 public:
  static std::optional<TableRule> Compile(JetVersion version, const TableDef& table);

  // Constraint 3316 when the row makes the rule false: the ValidationText
  // when there is one, else the rule and the table.
  Status Check(const std::vector<Value>& row) const;

  TableRule(TableRule&&) noexcept;
  TableRule& operator=(TableRule&&) noexcept;
  ~TableRule();

 private:
  struct Compiled;
  explicit TableRule(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

RuleState TableRuleStateOf(JetVersion version, const TableDef& table);

}  // namespace zorpa::jet
