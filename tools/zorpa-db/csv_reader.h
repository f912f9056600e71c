// Reading CSV files in the format zorpa-db export writes (RFC 4180): fields
// separated by commas (or the delimiter given, a semicolon from a French
// spreadsheet), quoted with doubled quotes inside, records ending in
// CRLF or LF; an empty unquoted field is NULL, "" an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::tool {

struct CsvField {
  std::string text;  // UTF-8, quotes removed
  bool quoted = false;
};

struct CsvRecord {
  int line = 0;  // where the record starts, from 1
  std::vector<CsvField> fields;
};

enum class CsvEncoding { kUtf8, kWindows1252, kLatin1 };

// "utf-8", "windows-1252" or "iso-8859-1" (and their usual other spellings).
jet::Result<CsvEncoding> CsvEncodingNamed(std::string_view name);

// The delimiter an option names: one character of ",;|" or "tab".
jet::Result<char> CsvDelimiterNamed(std::string_view name);

// A file's bytes as UTF-8. In UTF-8, a byte-order mark is dropped and a file
// that is not valid UTF-8 fails as a whole, naming the first bad byte's line
// and suggesting --encoding windows-1252.
jet::Result<std::string> DecodeCsvBytes(std::string_view bytes, CsvEncoding encoding);

// Splits a whole file (UTF-8) into records, fields separated by `delimiter`
// (a byte-order mark is skipped). Fails, naming the line, on a quote left
// open or text after a closing quote.
jet::Result<std::vector<CsvRecord>> ParseCsv(std::string_view text, char delimiter = ',');

// The value of a field for a column, read as the export writes it (see
// jet::TextStyle::kCsv) and checked against the column: an empty unquoted
// field is NULL, and for a text column "" is the empty text.
jet::Result<jet::Value> ParseCsvValue(const jet::ColumnTarget& column, const CsvField& field);

}  // namespace zorpa::tool
