// How a query compares two values: which kinds may meet, and in what order.
// Whole and fixed-point numbers (Integer, Currency, Decimal, True as -1)
// compare exactly, so Currency 2.35 equals the literal 2.35; as soon as a
// Single or a Double takes part both sides compare as doubles, a Single
// widened first, which is what Jet does. Dates compare by their OLE day
// number, with each other or with numbers. Texts compare by their sort keys.
#pragma once

#include <compare>
#include <optional>

#include "platform/jet/base/column_type.h"
#include "platform/jet/base/status.h"
#include "platform/jet/index/text_collator.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// What a value is, for deciding what it may be compared with.
enum class ValueClass { kNull, kBoolean, kNumber, kDate, kText, kBinary, kGuid };

ValueClass ClassOf(Value::Kind kind);
ValueClass ClassOf(ColumnType type);

// "du texte", "un nombre", ...: what a message says a value is.
const char* DescribeClass(ValueClass value_class);

// True when a comparison between the two classes has a meaning (NULL meets all).
bool CanCompare(ValueClass a, ValueClass b);

// The order of two values that are not NULL, of classes that CanCompare;
// unordered when a double is NaN. Fails with "types incompatibles" (Jet
// error 3464) otherwise, or when the collator fails.
Result<std::partial_ordering> CompareValues(const Value& a, const Value& b, const TextCollator& collator);

// The order of ORDER BY: NULL before every value, NaN after every number.
Result<std::weak_ordering> CompareForSort(const Value& a, const Value& b, const TextCollator& collator);

// The value of a column's type that compares equal to a literal, so that a
// seek in the column's index finds what the comparison would keep, no more,
// no less: the literal 2.5 is Currency 25000 for a Currency column, while no
// Long equals 2.5 and no Byte equals 300.
struct EqualInType {
  enum class Outcome {
    kFound,      // `value` is the one value of the type equal to the literal
    kNone,       // no value of the type equals it: `column = literal` is never true
    kUndecided,  // not worked out here (a Decimal column, whose key needs its scale): scan instead
  };
  Outcome outcome = Outcome::kUndecided;
  Value value;
};
EqualInType EqualValueOfType(const Value& literal, ColumnType type);

}  // namespace zorpa::jet
