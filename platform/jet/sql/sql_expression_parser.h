// Value expressions of the statements that change a database (the VALUES of
// INSERT, the right side of UPDATE's SET):
//   concatenation  a & b           (lowest)
//   sum            a + b, a - b
//   product        a * b, a / b
//   sign           - a
//   primary        column, literal, ?, (expression), function(arguments)
// with the functions Date(), Now(), UCase, LCase, Trim, LTrim, RTrim, Left,
// Right, Mid, Len, Round, Nz, IIf (whose first argument is a condition),
// Switch (whose tests are), those of sql_functions.h, and, for a SELECT,
// COUNT(*), COUNT, SUM, MIN, MAX and AVG.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// The expression from tokens[*pos], *pos left just after it. With
// `subqueries`, (SELECT …) is a value too.
Result<std::unique_ptr<Expr>> ParseExpressionAt(std::u16string_view sql, const std::vector<Token>& tokens,
                                                size_t* pos, const SubqueryParser* subqueries = nullptr);

// The name of the value a condition stands for inside an expression (True,
// False or Null), as Switch's tests are: no function a user can name.
inline constexpr std::string_view kConditionValue = "(condition)";

// The number of arguments a function takes, or false for an unknown name.
// `name` in capitals.
bool FunctionArity(std::string_view name, int* fewest, int* most);

// -3 as a literal: the number token's value (an Integer, a Decimal or a Double) negated.
Value NegatedNumber(const Value& number);

// COUNT, SUM, MIN, MAX and AVG: functions over a group's rows.
bool IsAggregate(std::string_view name);

}  // namespace zorpa::jet
