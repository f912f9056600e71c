// Index keys: the bytes an index entry stores for a row's values, built so
// that comparing two keys byte by byte (unsigned) gives Jet's order of the
// rows, column by column, ascending or descending.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct KeyColumnSpec {
  ColumnType type;
  bool ascending;
};

// How a Jet 4 text key counts the positions of accents and unprintable
// characters after a letter that sorts as several (Œ œ Æ ß ﬁ …). Engines
// differ: each index keeps to the rule of the engine that wrote it.
enum class TextPositionRule : uint8_t {
  kElements,    // one position per sort element (ß like "ss"): the Jet 4.0 engine
  kCharacters,  // one position per character: later engines
};

inline TextPositionRule OtherRule(TextPositionRule r) {
  return r == TextPositionRule::kElements ? TextPositionRule::kCharacters : TextPositionRule::kElements;
}

// The two General orders of Jet 4 text keys: the one of Access 2000-2003
// (« General legacy » since Access 2010), and the one Access 2010 and later
// give a column of sort version 1, whose codes are mostly two bytes.
enum class GeneralOrder : uint8_t {
  kLegacy,
  k2010,
};

struct TextKeyOptions {
  TextPositionRule rule = TextPositionRule::kElements;
  // Keys that no key written by Access confirms (in the legacy order the
  // characters outside the Basic Multilingual Plane, in the 2010 order those
  // and a few rows whose bytes look wrong): built when reading, sorting or
  // checking, refused when a key is to be written or sought.
  bool unconfirmed_allowed = false;
  GeneralOrder order = GeneralOrder::kLegacy;
};

// Appends one column's key segment (flag byte + value bytes) for `value`;
// a NULL value is the single byte 00 (ascending) or FF (descending).
// Decimal values are taken at the scale they carry, which must be the column's.
// `rules_may_differ` (optional) is set when the segment might change under
// the other position rule.
Status AppendKeySegment(JetVersion version, ColumnType type, bool ascending, const Value& value,
                        std::vector<uint8_t>* key, const TextKeyOptions& options = {},
                        bool* rules_may_differ = nullptr);

// The whole key of an index entry: the segments of each column in index order
// (the row pointer that follows it in the entry is not included).
Result<std::vector<uint8_t>> EncodeIndexKey(JetVersion version, std::span<const KeyColumnSpec> columns,
                                            std::span<const Value> values, const TextKeyOptions& options = {});

// An entry's key under the index's rule, and under the other rule when the
// values give a different one there (a letter that sorts as several followed
// by an accent or an unprintable character: « Bœuf épicé », « Straße-1 »).
struct EntryKeys {
  std::vector<uint8_t> key;
  std::optional<std::vector<uint8_t>> other_rule;
};
Result<EntryKeys> EncodeEntryKeys(JetVersion version, std::span<const KeyColumnSpec> columns,
                                  std::span<const Value> values, const TextKeyOptions& options);

// The sort key of a text as an ascending Text index stores it, without the
// 7F flag byte. Comparing two such keys byte by byte gives Jet's text order:
// letter case and trailing spaces ignored, accents kept.
Result<std::vector<uint8_t>> TextSortKey(JetVersion version, std::u16string_view text,
                                         const TextKeyOptions& options = {});

// Ok when every character of `text` has a key a writer may store in that
// version and order (Jet 3: Windows-1252 only; Jet 4, legacy order: the Basic
// Multilingual Plane; 2010 order: see text_key_jet4.cc), so that a writer can
// refuse a value clearly, naming the character, before touching the file.
Status CheckTextIndexable(JetVersion version, std::u16string_view text,
                          GeneralOrder order = GeneralOrder::kLegacy);

}  // namespace zorpa::jet
