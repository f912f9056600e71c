// CSV output of zorpa-db (RFC 4180): text quoted with doubled quotes, NULL as
// an empty unquoted field, numbers with a dot, dates YYYY-MM-DD HH:MM:SS,
// currency with four decimals, booleans 1/0, binary as hexadecimal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/jet/base/value.h"

namespace zorpa::tool {

// Appends the CSV field of a value (no separator).
void AppendCsvField(const jet::Value& value, std::string* out);
// Appends the CSV line of a row: the fields of `columns` (positions in
// `row`) separated by `delimiter`, then CR LF. Text, numbers and dates are
// written straight into a buffer at hand, the line appended at once.
void AppendCsvRow(const std::vector<jet::Value>& row, const std::vector<int>& columns, char delimiter,
                  std::string* out);
// Appends a quoted text field.
void AppendCsvText(std::u16string_view text, std::string* out);
// The exact decimal text of a Decimal value ("-12.3400" for scale 4).
std::string DecimalToString(const jet::Decimal& d);
// The shortest text that reads back as the same double (or float).
std::string ShortestDouble(double d);
std::string ShortestFloat(float f);

}  // namespace zorpa::tool
