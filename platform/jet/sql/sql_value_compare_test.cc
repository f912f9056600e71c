#include "platform/jet/sql/sql_value_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/jet/testing/latin1_test_collator.h"

namespace zorpa::jet {
namespace {

using Outcome = EqualInType::Outcome;

// ±digits / 10^scale, exactly.
Value Dec(bool negative, uint64_t digits, uint8_t scale, uint64_t high = 0) {
  Decimal d;
  d.negative = negative;
  d.low = digits;
  d.high = high;
  d.scale = scale;
  return Value::Dec(d);
}

const char* Name(std::partial_ordering o) {
  if (o == std::partial_ordering::less) return "<";
  if (o == std::partial_ordering::greater) return ">";
  if (o == std::partial_ordering::equivalent) return "=";
  return "unordered";
}

TEST(SqlValueCompare, NumbersCompareExactlyUnlessAFloatTakesPart) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Value a, b;
    const char* order;
  } cases[] = {
      {"Currency 2.50 = 2.5", Value::Currency(25000), Dec(false, 25, 1), "="},
      {"Currency 2.35 = 2.35", Value::Currency(23500), Dec(false, 235, 2), "="},
      {"Currency 0.10 = Double 0.1", Value::Currency(1000), Value::Double(0.1), "="},
      {"Currency 2.3501 > 2.35", Value::Currency(23501), Dec(false, 235, 2), ">"},
      {"Currency -0.0001 < 0", Value::Currency(-1), Value::Integer(0), "<"},
      {"Single 2.5 = 2.5", Value::Single(2.5f), Dec(false, 25, 1), "="},
      {"Single 0.1 widened is not 0.1", Value::Single(0.1f), Dec(false, 1, 1), ">"},
      {"Integer 3 = 3.0", Value::Integer(3), Dec(false, 30, 1), "="},
      {"Integer -3 < -2.5", Value::Integer(-3), Dec(true, 25, 1), "<"},
      {"-0 = 0", Dec(true, 0, 2), Value::Integer(0), "="},
      {"Long max < 2^63 exactly", Value::Integer(INT64_MAX), Dec(false, 9223372036854775808ull, 0), "<"},
      {"Long min = -2^63", Value::Integer(INT64_MIN), Dec(true, 9223372036854775808ull, 0), "="},
      {"2^64 > Long max", Dec(false, 0, 0, 1), Value::Integer(INT64_MAX), ">"},
      {"1e-28 > 0", Dec(false, 1, 28), Value::Integer(0), ">"},
      {"0.1 with 38 places", Dec(false, 1, 1), Dec(false, 68739955140067328ull, 38, 542101086242752217ull), "="},
      {"Decimal 1.5 vs Currency 1.4999", Dec(false, 15, 1), Value::Currency(14999), ">"},
      {"True is -1", Value::Boolean(true), Value::Integer(-1), "="},
      {"False is 0", Value::Boolean(false), Value::Integer(0), "="},
      {"True < False", Value::Boolean(true), Value::Boolean(false), "<"},
      {"Date = its day number", Value::DateTime(45657), Value::Integer(45657), "="},
      {"Date at noon > the day", Value::DateTime(45657.5), Value::DateTime(45657), ">"},
      {"NaN is unordered", Value::Double(kNaN), Value::Integer(1), "unordered"},
  };
  testing::Latin1TestCollator collator;
  for (const Case& c : cases) {
    Result<std::partial_ordering> order = CompareValues(c.a, c.b, collator);
    ASSERT_TRUE(order.ok()) << c.what << ": " << order.status().message();
    EXPECT_STREQ(Name(*order), c.order) << c.what;
    Result<std::partial_ordering> reverse = CompareValues(c.b, c.a, collator);
    ASSERT_TRUE(reverse.ok());
    EXPECT_EQ(*reverse, 0 <=> *order) << c.what << " (reversed)";
  }
}

TEST(SqlValueCompare, TextsCompareByTheirSortKeys) {
  testing::Latin1TestCollator collator;
  struct Case {
    std::u16string a, b;
    const char* order;
  } cases[] = {
      {u"riz", u"RIZ ", "="}, {u"Riz", u"Rize", "<"}, {u"é", u"e", ">"}, {u"", u"  ", "="},
  };
  for (const Case& c : cases) {
    Result<std::partial_ordering> order = CompareValues(Value::Text(c.a), Value::Text(c.b), collator);
    ASSERT_TRUE(order.ok());
    EXPECT_STREQ(Name(*order), c.order);
  }
  Result<std::partial_ordering> refused = CompareValues(Value::Text(u"\uFFFF"), Value::Text(u"a"), collator);
  EXPECT_FALSE(refused.ok()) << "the collator's failure must come through";
}

TEST(SqlValueCompare, KindsThatDoNotMeetAreATypeMismatch) {
  testing::Latin1TestCollator collator;
  struct Case {
    Value a, b;
  } cases[] = {
      {Value::Text(u"5"), Value::Integer(5)},
      {Value::DateTime(1), Value::Boolean(true)},
      {Value::Text(u"2024-01-01"), Value::DateTime(45292)},
      {Value::Binary({1}), Value::Integer(1)},
  };
  for (const Case& c : cases) {
    Result<std::partial_ordering> order = CompareValues(c.a, c.b, collator);
    ASSERT_FALSE(order.ok());
    EXPECT_EQ(order.status().jet_error(), 3464);
    EXPECT_EQ(order.status().message().rfind("types incompatibles", 0), 0u) << order.status().message();
  }
}

TEST(SqlValueCompare, SortPutsNullFirst) {
  testing::Latin1TestCollator collator;
  EXPECT_EQ(*CompareForSort(Value::Null(), Value::Integer(-5), collator), std::weak_ordering::less);
  EXPECT_EQ(*CompareForSort(Value::Text(u"a"), Value::Null(), collator), std::weak_ordering::greater);
  EXPECT_EQ(*CompareForSort(Value::Null(), Value::Null(), collator), std::weak_ordering::equivalent);
  EXPECT_EQ(*CompareForSort(Value::Currency(10000), Value::Integer(2), collator), std::weak_ordering::less);
  EXPECT_EQ(*CompareForSort(Value::Double(NAN), Value::Double(1e300), collator), std::weak_ordering::greater);
}

TEST(SqlValueCompare, EqualValueOfTypeFindsExactlyWhatTheComparisonKeeps) {
  struct Case {
    const char* what;
    Value literal;
    ColumnType type;
    Outcome outcome;
    Value expected;
  } cases[] = {
      {"2.5 in Currency", Dec(false, 25, 1), ColumnType::kCurrency, Outcome::kFound, Value::Currency(25000)},
      {"2.50000 in Currency", Dec(false, 250000, 5), ColumnType::kCurrency, Outcome::kFound, Value::Currency(25000)},
      {"2.12345 in Currency", Dec(false, 212345, 5), ColumnType::kCurrency, Outcome::kNone, {}},
      {"1 in Currency", Value::Integer(1), ColumnType::kCurrency, Outcome::kFound, Value::Currency(10000)},
      {"1e30 in Currency", Dec(false, 0, 0, 54210108624ull), ColumnType::kCurrency, Outcome::kNone, {}},
      {"2.5 in Long", Dec(false, 25, 1), ColumnType::kLong, Outcome::kNone, {}},
      {"3.0 in Long", Dec(false, 30, 1), ColumnType::kLong, Outcome::kFound, Value::Integer(3)},
      {"2^31 in Long", Value::Integer(2147483648), ColumnType::kLong, Outcome::kNone, {}},
      {"-2^31 in Long", Value::Integer(-2147483648), ColumnType::kLong, Outcome::kFound, Value::Integer(-2147483648)},
      {"32768 in Integer", Value::Integer(32768), ColumnType::kInteger, Outcome::kNone, {}},
      {"-32768 in Integer", Value::Integer(-32768), ColumnType::kInteger, Outcome::kFound, Value::Integer(-32768)},
      {"300 in Byte", Value::Integer(300), ColumnType::kByte, Outcome::kNone, {}},
      {"-1 in Byte", Value::Integer(-1), ColumnType::kByte, Outcome::kNone, {}},
      {"255 in Byte", Value::Integer(255), ColumnType::kByte, Outcome::kFound, Value::Integer(255)},
      {"0.1 in Single", Dec(false, 1, 1), ColumnType::kSingle, Outcome::kNone, {}},
      {"2.5 in Single", Dec(false, 25, 1), ColumnType::kSingle, Outcome::kFound, Value::Single(2.5f)},
      {"0.1 in Double", Dec(false, 1, 1), ColumnType::kDouble, Outcome::kFound, Value::Double(0.1)},
      {"0 in Double, which has two zeros", Value::Integer(0), ColumnType::kDouble, Outcome::kUndecided, {}},
      {"2.5 in Decimal", Dec(false, 25, 1), ColumnType::kDecimal, Outcome::kUndecided, {}},
      {"-1 in Yes/No", Value::Integer(-1), ColumnType::kBoolean, Outcome::kFound, Value::Boolean(true)},
      {"1 in Yes/No", Value::Integer(1), ColumnType::kBoolean, Outcome::kNone, {}},
      {"True in Long", Value::Boolean(true), ColumnType::kLong, Outcome::kFound, Value::Integer(-1)},
      {"a date in Date", Value::DateTime(45657.25), ColumnType::kDateTime, Outcome::kFound, Value::DateTime(45657.25)},
      {"a day in Long", Value::DateTime(45657), ColumnType::kLong, Outcome::kFound, Value::Integer(45657)},
      {"noon in Long", Value::DateTime(45657.5), ColumnType::kLong, Outcome::kNone, {}},
      {"a date in Currency", Value::DateTime(0.5), ColumnType::kCurrency, Outcome::kFound, Value::Currency(5000)},
      {"a date in Decimal", Value::DateTime(1), ColumnType::kDecimal, Outcome::kUndecided, {}},
      {"text in Text", Value::Text(u"Riz"), ColumnType::kText, Outcome::kFound, Value::Text(u"Riz")},
      {"text in Long", Value::Text(u"1"), ColumnType::kLong, Outcome::kNone, {}},
      {"NULL", Value::Null(), ColumnType::kText, Outcome::kNone, {}},
  };
  testing::Latin1TestCollator collator;
  for (const Case& c : cases) {
    EqualInType found = EqualValueOfType(c.literal, c.type);
    EXPECT_EQ(found.outcome, c.outcome) << c.what;
    if (c.outcome != Outcome::kFound || found.outcome != Outcome::kFound) continue;
    EXPECT_EQ(found.value, c.expected) << c.what;
    // What a seek would look for must be what the comparison calls equal.
    Result<std::partial_ordering> order = CompareValues(c.literal, found.value, collator);
    ASSERT_TRUE(order.ok()) << c.what;
    EXPECT_TRUE(*order == 0) << c.what;
  }
}

}  // namespace
}  // namespace zorpa::jet
