// Format(value, format) as a French Access shows it: the named formats in
// French (« Monétaire », « Date, abrégé », « Oui/Non »…) and in English
// ("Currency", "Short Date", "Yes/No"…), and custom formats: 0 # , . % E+
// for numbers, d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss AM/PM
// for dates, @ & < > ! for texts, sections separated by ; (positive,
// negative, zero, Null for numbers; text, then empty or Null for texts).
// Numbers come out with the decimal comma and a no-break space between
// thousands, days and months in French. A format that does not suit the
// value (a number format for a text that is no number) leaves the value as
// its text.
#pragma once

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// A text, or Null for Null when the format has no section for it. `format`
// Null or empty: the value as CStr writes it.
Result<Value> FormatValue(const Value& value, const Value& format);

}  // namespace zorpa::jet
