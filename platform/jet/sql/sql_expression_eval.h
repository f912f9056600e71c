// Value expressions tied to one table and worked out for a row: columns are
// looked up once (letter case ignored), parameters get their values (typed
// by the column they are given to, when the expression is only `?`), IIf's
// condition is bound like a WHERE. Then Evaluate computes the value from the
// row's values, NULL spreading through arithmetic and functions as in Jet.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/index/text_collator.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct ExpressionScope {
  const TableDef* table = nullptr;  // null: no column may be named (INSERT ... VALUES)
  JetVersion version = JetVersion::kJet4;
  const std::vector<std::u16string>* parameters = nullptr;
  const TextCollator* collator = nullptr;
  double now = 0;  // Now() as an OLE date, local time; Date() is its day
  // A grouping query's values of its aggregates for the group being worked
  // out, by Expr::aggregate_slot; null elsewhere, where an aggregate is refused.
  const std::vector<Value>* aggregates = nullptr;
  bool allow_aggregates = false;  // binding a SELECT's list
  // The columns of a FROM of several tables, with the names their tables go
  // by there (`table` then holds the same columns, in the same order).
  const std::vector<ColumnDescription>* joined = nullptr;
  // Why no column may be named when `table` is null.
  const char* without_table = "une valeur à insérer ne peut pas nommer de colonne";
};

// `target`: the column the value goes to, which types a lone `?`.
Status BindExpression(Expr& e, const ExpressionScope& scope, const ColumnTarget* target);

// `row`: the table's values in TableDef::columns order (empty without a table).
Result<Value> EvaluateExpression(const Expr& e, const std::vector<Value>& row, const ExpressionScope& scope);

// Fills every `?` of a condition with its value: typed by the column it is
// compared with, read as a number or a text otherwise; a LIKE ? pattern is the text.
Status FillConditionParameters(Condition& c, const TableDef& table, JetVersion version,
                               const std::vector<std::u16string>& parameters);

// The refusal for a missing parameter: "le paramètre n° 3 n'a pas de valeur (-p)".
Status MissingParameter(int number);

}  // namespace zorpa::jet
