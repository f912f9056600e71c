// What the statements that change a database do with values: arithmetic as
// Jet does it (exact for whole and fixed-point numbers, in doubles as soon as
// a real takes part, / always in doubles, NULL giving NULL), & joining texts
// (NULL counting as empty), and the conversion of a result to the value its
// column stores, checked against the column's limits.
#pragma once

#include <string>
#include <string_view>

#include "platform/jet/rows/column_value.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// a op b for op in + - * /. Fails on types that do not add up (text and a
// number, a date times a date...) and on a division by zero.
Result<Value> Arithmetic(char16_t op, const Value& a, const Value& b);
Result<Value> Negate(const Value& a);

// A value as & joins it: numbers with the French decimal comma, dates as
// 31/12/2024 13:45:00, Vrai / Faux.
Result<std::u16string> ValueAsText(const Value& v);

// The value `column` stores for `value`: numbers rounded to the column
// (half to even, as Jet converts), texts read as the column's values, numbers
// written out for a text column. Refused, naming the column, when the value
// cannot be one of the column's or falls outside its limits.
Result<Value> CastToColumn(const ColumnTarget& column, const Value& value);

// A `-p` value: read as the column's values when the parameter stands for a
// column's value (an empty text then is NULL except for a text column);
// otherwise a number when it reads as one (12, -3, 2.5), else a text.
Result<Value> ParameterValue(const ColumnTarget* column, std::u16string_view text);

}  // namespace zorpa::jet
