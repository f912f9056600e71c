// How Jet's functions read their arguments and convert values: CStr, CLng,
// CInt, CDbl, CCur, CDate, CBool and Val. Texts are read as a French user
// writes them (12,5; 1 234,50 €; 31/12/2024 13:45), the forms zorpa-db
// exports taken too (12.5; 2024-12-31 13:45:00). A conversion of Null is an
// error, as in Jet: only Variant functions let Null through.
#pragma once

#include <optional>
#include <string_view>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// The refusals Jet's functions share, in the words a French Access uses.
Status InvalidUseOfNull();
Status TypeMismatch(const Value& v);
Status InvalidArgumentValue(const Value& v);

// A number for arithmetic: numbers stay as they are, a Boolean is -1 or 0,
// a date its day count, a text read as a number (a Double). Null stays Null.
Result<Value> NumberArgument(const Value& v);

// A date: dates as they are, numbers as day counts, texts read as dates.
// Null stays Null.
Result<Value> DateArgument(const Value& v);

// A whole number (a Long), rounded half to even; Null is refused.
Result<int64_t> LongArgument(const Value& v);

// CSTR, CLNG, CINT, CDBL, CCUR, CDATE, CBOOL: the conversion `name` stands
// for, or none when `name` is not one of them.
std::optional<Result<Value>> Convert(std::string_view name, const Value& v);

// Val: the number the text starts with, spaces anywhere in it ignored, the
// point as decimal separator whatever the language (Val(" 1 615 198e") is
// 1615198, Val("2,5") is 2), &H and &O numbers in hexadecimal and octal.
Result<Value> Val(const Value& v);

}  // namespace zorpa::jet
