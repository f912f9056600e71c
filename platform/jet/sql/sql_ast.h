// A parsed SELECT, still in the words of its text: names are not yet looked
// up in any table (that is sql_eval's Bind), so the parser needs no database.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct QueryStatement;  // sql_statement.h
struct Expr;            // sql_statement.h
class SubqueryRows;     // sql_eval.h

// A column as written: `Prix`, `[Prix HT]` or `produits.[Prix HT]`.
struct ColumnName {
  std::u16string table;  // the qualifier, empty when there is none
  std::u16string name;
  size_t offset = 0;     // where it starts in the text, for messages
};

// One side of a comparison: a column, a literal (NULL included), a
// subquery between parentheses, `(SELECT …)`, or any other expression
// (Prix / 2, Date(), Nom & "x"), worked out for each row.
struct Operand {
  enum class Kind { kColumn, kLiteral, kSubquery, kExpression };
  Kind kind = Kind::kLiteral;
  ColumnName column;
  Value literal;
  // kSubquery: the SELECT, and what runs it, set by the executor before
  // binding (a condition read where none can run keeps it null, refused).
  std::shared_ptr<QueryStatement> subquery;
  std::shared_ptr<SubqueryRows> rows;
  // kExpression: shared by the copies BETWEEN makes of its left side.
  std::shared_ptr<Expr> expression;
  // A `?` of a statement (numbered from 0 in text order): a literal whose
  // value comes from outside the text, filled in before binding.
  int parameter = -1;
  std::u16string written;  // the operand as the text has it, for messages
  size_t offset = 0;
};

enum class Comparison { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

struct Condition {
  enum class Kind {
    kCompare,  // left <op> right
    kLike,     // left [NOT] LIKE pattern
    kIsNull,   // left IS [NOT] NULL
    kTruth,    // a lone operand, true when it is True (WHERE Actif)
    kInSubquery,  // left IN right, right a subquery (NOT IN is kNot over it)
    kExists,      // EXISTS left, left a subquery
    kQuantified,  // left <op> ANY|SOME|ALL right, right a subquery
    kNot,      // NOT first
    kAnd,      // first AND second
    kOr,       // first OR second
  };
  Kind kind = Kind::kTruth;
  Comparison comparison = Comparison::kEqual;
  bool negated = false;  // NOT LIKE, IS NOT NULL
  bool every = false;    // kQuantified: ALL, rather than ANY or SOME
  Operand left, right;
  std::u16string pattern;  // kLike
  int pattern_parameter = -1;  // LIKE ?: the pattern comes from that parameter
  std::unique_ptr<Condition> first, second;
  size_t offset = 0;
};

struct OrderTerm {
  ColumnName column;
  bool descending = false;
};

struct SelectStatement {
  bool all_columns = false;          // SELECT * (or SELECT table.*)
  std::u16string all_columns_of;     // the `table` of SELECT table.*, else empty
  std::vector<ColumnName> columns;   // otherwise, in the order written
  std::u16string table;
  size_t table_offset = 0;
  std::unique_ptr<Condition> where;  // null without WHERE
  std::vector<OrderTerm> order_by;
};

}  // namespace zorpa::jet
