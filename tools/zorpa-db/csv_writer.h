// CSV output of zorpa-db (RFC 4180): text quoted with doubled quotes, NULL as
// an empty unquoted field, numbers with a dot, dates YYYY-MM-DD HH:MM:SS,
// currency with four decimals, booleans 1/0, binary as hexadecimal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/rows/row_codec.h"

namespace zorpa::tool {

// Appends the CSV field of a value (no separator).
void AppendCsvField(const jet::Value& value, std::string* out);
// Appends the CSV line of a row: the fields of `columns` (positions in
// `row`) separated by `delimiter`, then CR LF, written straight into `out`.
void AppendCsvRow(const std::vector<jet::Value>& row, const std::vector<int>& columns, char delimiter,
                  std::string* out);
// The same line from the row as stored (jet::RowSink::format_stored): each
// field written from its bytes in the row (text from its stored form,
// without making its UTF-16 first), Memo and OLE fields from `long_values`.
// Fails on a field that cannot be read, writing nothing.
jet::Status AppendCsvStoredRow(const jet::Format& format, const jet::TableDef& table, const std::vector<int>& columns,
                               const std::vector<jet::RawField>& fields, const std::vector<jet::Value>& long_values,
                               char delimiter, std::string* out);
// Appends a quoted text field.
void AppendCsvText(std::u16string_view text, std::string* out);
// The exact decimal text of a Decimal value ("-12.3400" for scale 4).
std::string DecimalToString(const jet::Decimal& d);
// The shortest text that reads back as the same double (or float).
std::string ShortestDouble(double d);
std::string ShortestFloat(float f);

}  // namespace zorpa::tool
