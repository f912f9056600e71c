// A parsed SELECT tied to one table, and its WHERE worked out row by row.
//
// Bind looks every name up among the table's columns (letter case ignored,
// accents kept), checks that each comparison brings together values that can
// meet, and compiles the LIKE patterns, so that a wrong query fails before a
// single row is read. Evaluate then follows SQL's three-valued logic: a
// comparison with NULL is unknown, NOT unknown is unknown, and a row is kept
// only when its condition is true.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/sql/sql_ast.h"
#include "platform/jet/sql/sql_like.h"
#include "platform/jet/sql/sql_value_compare.h"
#include "platform/jet/base/status.h"
#include "platform/jet/index/text_collator.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct ColumnDescription {
  std::u16string name;
  ColumnType type = ColumnType::kText;
  // The name its table goes by in a FROM of several tables; empty for a
  // statement of one table.
  std::u16string table = {};
};

// Looks `name` up among the columns of several tables: a qualified name in
// its table's, a bare one in any of them, refused when two tables have it.
Result<int> ResolveJoinedColumn(const ColumnName& name, const std::vector<ColumnDescription>& columns);

// The values of the row being looked at, by column number (the position in
// the list given to Bind). Reading may fail, a long value for instance. The
// value lives as long as the view, so a WHERE reads a long text without
// copying it for every comparison.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual Result<const Value*> ColumnValue(int column) const = 0;
};

// A row already decoded into one value per column.
class DecodedRowView : public RowView {
 public:
  explicit DecodedRowView(const std::vector<Value>& values) : values_(values) {}
  Result<const Value*> ColumnValue(int column) const override;

 private:
  const std::vector<Value>& values_;
};

enum class TriState { kFalse, kTrue, kUnknown };

// A subquery as the condition or expression holding it sees it, for the
// outer row being looked at (the row of the statement around it, which a
// correlated subquery reads). The executor, which can run a SELECT, makes
// them; one that reads no outer column is run once and its rows kept.
class SubqueryRows {
 public:
  virtual ~SubqueryRows() = default;
  // Its one value: NULL without a row, refused with more than one row or column.
  virtual Result<const Value*> Scalar(const RowView& outer) = 0;
  // Whether it has a row at all.
  virtual Result<bool> Exists(const RowView& outer) = 0;
  // x IN (SELECT …): true when one of its values equals x, unknown when
  // none does but x or one of them is NULL, false otherwise.
  virtual Result<TriState> Contains(const Value& x, const RowView& outer, const TextCollator& collator) = 0;
  // The values of its one column, in the order it gives them.
  virtual Result<const std::vector<Value>*> Values(const RowView& outer) = 0;
};

// An expression operand tied to the statement's columns (sql_eval.cc).
struct ComputedOperand;

struct BoundOperand {
  bool is_column = false;
  int column = -1;                     // when is_column
  ColumnType column_type = ColumnType::kText;
  Value literal;                       // otherwise
  bool is_subquery = false;  // worked out for each row by `subquery` (null until the executor ties it)
  std::shared_ptr<SubqueryRows> subquery;
  std::shared_ptr<const ComputedOperand> computed;  // an expression, worked out for each row
  std::optional<std::vector<uint8_t>> literal_key;  // a text literal's sort key, made once
  ValueClass value_class = ValueClass::kNull;
  std::u16string written;              // as in the query, for messages
};

// Marks in `used` the columns whose values the operand reads: its column,
// or every column for an expression (it is worked out from the whole row).
void MarkColumnsRead(const BoundOperand& operand, std::vector<bool>* used);

struct BoundExpr {
  Condition::Kind kind = Condition::Kind::kTruth;
  Comparison comparison = Comparison::kEqual;
  bool negated = false;
  bool every = false;
  BoundOperand left, right;
  std::shared_ptr<const LikePattern> like;
  std::unique_ptr<BoundExpr> first, second;
};

struct BoundOrderTerm {
  int column = -1;
  bool descending = false;
};

struct BoundSelect {
  std::u16string table;          // as written after FROM
  std::vector<int> columns;      // the columns of the result, in order (all of them for *)
  std::unique_ptr<BoundExpr> where;  // null without WHERE: every row is kept
  std::vector<BoundOrderTerm> order_by;
};

// `columns` are the table's, in the numbering that RowView uses. Text
// literals get their sort key from `collator` here; give Evaluate the same one.
Result<BoundSelect> Bind(const SelectStatement& statement, const std::vector<ColumnDescription>& columns,
                         const TextCollator& collator);

Result<TriState> Evaluate(const BoundExpr& condition, const RowView& row, const TextCollator& collator);

// True when the row belongs to the result: no WHERE, or a WHERE that is true.
Result<bool> KeepsRow(const BoundSelect& select, const RowView& row, const TextCollator& collator);

// `column = literal` (either way round) on which the whole WHERE depends: the
// WHERE itself or one term of its chain of ANDs. A row outside the equality
// cannot be in the result, so the executor may seek the column's index
// instead of scanning, then still check each row found with KeepsRow.
struct IndexableEquality {
  int column = -1;
  Value literal;       // as written in the query
  EqualInType in_column_type;  // what to seek in the column's index
};

// The first such equality, left to right; none for NULL literals.
std::optional<IndexableEquality> FindIndexableEquality(const BoundExpr& where);
// All of them, for an executor that picks the one with an index.
std::vector<IndexableEquality> FindIndexableEqualities(const BoundExpr& where);

}  // namespace zorpa::jet
