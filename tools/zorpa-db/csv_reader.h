// Reading CSV files in the format zorpa-db export writes (RFC 4180): fields
// separated by commas, quoted with doubled quotes inside, records ending in
// CRLF or LF; an empty unquoted field is NULL, "" an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/column_type.h"
#include "platform/jet/status.h"
#include "platform/jet/value.h"

namespace zorpa::tool {

struct CsvField {
  std::string text;  // UTF-8, quotes removed
  bool quoted = false;
};

struct CsvRecord {
  int line = 0;  // where the record starts, from 1
  std::vector<CsvField> fields;
};

// Splits a whole file into records (a UTF-8 byte-order mark is skipped).
// Fails, naming the line, on a quote left open or text after a closing quote.
jet::Result<std::vector<CsvRecord>> ParseCsv(std::string_view text);

// The value of a field for a column of `type`, read as the export writes it:
// integers, numbers with a dot (a comma is accepted too), currency with up to
// four decimals, dates YYYY-MM-DD[ HH:MM:SS], booleans 1/0, binary in hex.
// Fails with a French sentence naming `column`.
jet::Result<jet::Value> ParseCsvValue(jet::ColumnType type, const CsvField& field, std::string_view column);

}  // namespace zorpa::tool
