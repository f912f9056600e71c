// The form in which the check compares a value of the file with the value
// the target gives back: one text per value, the same on both sides when,
// and only when, the value came through exactly.
//   Yes/No                 0 or 1
//   Byte … Large Number    the integer in decimal: -12
//   Currency               four decimals, exact: -922337203685477.5807
//   Decimal(p,s)           s decimals, exact: 12.50 (no exponent, « - » only below zero)
//   Single, Double         the shortest decimal that reads back to the same
//                          float or double: 0.1, 1e+300; zero without sign
//   Date                   2024-03-05 14:07:09.250, with the target's digits
//                          of fraction (3 for a timestamp(3), 0 for none)
//   extended date          the same, up to 7 digits
//   Text, Memo             the UTF-8 text, as it is (a surrogate without its
//                          pair in the three bytes no UTF-8 uses for it)
//   GUID                   {6F9619FF-8B86-D011-B42D-00C04FC964FF}, capitals
//   Binary, OLE            sha256: and the 64 hex digits of its SHA-256, then
//                          :length in bytes
// NULL is no text at all (std::nullopt), never an empty one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/value.h"
#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::migrate {

using CanonicalValue = std::optional<std::string>;
using CanonicalRow = std::vector<CanonicalValue>;

// The canonical form of a value read from the file for `column`, with
// `date_digits` digits of a second's fraction (the target's precision for
// the column's type, see MigrationTarget::DateDigits).
CanonicalValue CanonicalOf(const Value& value, const PlannedColumn& column, int date_digits);

// The pieces a target builds its side from.
std::string CanonicalInteger(int64_t v);
std::string CanonicalTenThousandths(int64_t v);  // Currency
// `text` a decimal number as a target prints it ("12.5", "-0.0400", "7");
// none when it is not one. Written with `scale` decimals.
std::optional<std::string> CanonicalDecimalText(std::string_view text, int scale);
std::string CanonicalDouble(double v);
std::string CanonicalSingle(float v);
// A date and time with `fraction` in units of 10^-digits of a second.
std::string CanonicalDateTime(int year, int month, int day, int hour, int minute, int second, int64_t fraction,
                              int digits);
// An OLE date (days since 1899-12-30, the fraction the time of day) rounded to `digits` digits of a second.
std::string CanonicalOleDate(double ole, int digits);
std::string CanonicalGuid(std::span<const uint8_t> stored16);  // storage order, as Value::Guid holds it
std::string CanonicalBinary(std::span<const uint8_t> bytes);

}  // namespace zorpa::jet::migrate
