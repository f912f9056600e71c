// Index keys: the bytes an index entry stores for a row's values, built so
// that comparing two keys byte by byte (unsigned) gives Jet's order of the
// rows, column by column, ascending or descending.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/jet/column_type.h"
#include "platform/jet/format.h"
#include "platform/jet/status.h"
#include "platform/jet/value.h"

namespace zorpa::jet {

struct KeyColumnSpec {
  ColumnType type;
  bool ascending;
};

// Appends one column's key segment (flag byte + value bytes) for `value`;
// a NULL value is the single byte 00 (ascending) or FF (descending).
// Decimal values are taken at the scale they carry, which must be the column's.
Status AppendKeySegment(JetVersion version, ColumnType type, bool ascending, const Value& value,
                        std::vector<uint8_t>* key);

// The whole key of an index entry: the segments of each column in index order
// (the row pointer that follows it in the entry is not included).
Result<std::vector<uint8_t>> EncodeIndexKey(JetVersion version, std::span<const KeyColumnSpec> columns,
                                            std::span<const Value> values);

// The sort key of a text as an ascending Text index stores it, without the
// 7F flag byte. Comparing two such keys byte by byte gives Jet's text order:
// letter case and trailing spaces ignored, accents kept.
Result<std::vector<uint8_t>> TextSortKey(JetVersion version, std::u16string_view text);

// Ok when every character of `text` has a known key in that version, so that
// a writer can refuse a value clearly before touching the file.
Status CheckTextIndexable(JetVersion version, std::u16string_view text);

}  // namespace zorpa::jet
