// The calculated columns of an .accdb table, worked out again whenever a
// row is written: each formula (the column's Expression, in English, as
// Access stores it) is read by the SQL expression evaluator, a bare
// comparison ("[Salary]>100000") as a condition worth True, False or Null,
// and its result converted to the column's ResultType. A formula may name
// other calculated columns: they are worked out first. One the evaluator
// does not understand refuses every write to the table, with its text,
// rather than leave a result its inputs no longer give.
#pragma once

#include <memory>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

class CalculatedColumns {
 public:
  // Empty for a table without calculated columns.
  static Result<CalculatedColumns> Compile(JetVersion version, const TableDef& table);

  bool empty() const;

  // Sets each calculated column of `row` (in TableDef::columns order) to its
  // result. For an update, `before` holds the row's stored values: a column
  // none of whose inputs changed keeps its stored result, as Access leaves it.
  Status Apply(std::vector<Value>* row, const std::vector<Value>* before) const;

  CalculatedColumns();
  CalculatedColumns(CalculatedColumns&&) noexcept;
  CalculatedColumns& operator=(CalculatedColumns&&) noexcept;
  ~CalculatedColumns();

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace zorpa::jet
