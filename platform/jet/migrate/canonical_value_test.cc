#include "platform/jet/migrate/canonical_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace zorpa::jet::migrate {
namespace {

PlannedColumn ColumnOf(ColumnType type, uint8_t scale = 0) {
  PlannedColumn c;
  c.type = type;
  c.scale = scale;
  return c;
}

TEST(CanonicalValue, EachKindHasOneExactText) {
  Decimal big;
  big.high = 0x204FCE5EULL;  // 10^28 - 1 over 128 bits
  big.low = 0x3E2502610FFFFFFFULL;
  big.scale = 4;
  big.precision = 28;
  Decimal small;
  small.negative = true;
  small.low = 4;
  small.scale = 3;
  const struct {
    Value value;
    PlannedColumn column;
    int digits;
    const char* expected;
  } cases[] = {
      {Value::Boolean(true), ColumnOf(ColumnType::kBoolean), 0, "1"},
      {Value::Integer(-32768), ColumnOf(ColumnType::kInteger), 0, "-32768"},
      {Value::Currency(std::numeric_limits<int64_t>::max()), ColumnOf(ColumnType::kCurrency), 0,
       "922337203685477.5807"},
      {Value::Currency(std::numeric_limits<int64_t>::min()), ColumnOf(ColumnType::kCurrency), 0,
       "-922337203685477.5808"},
      {Value::Currency(-5), ColumnOf(ColumnType::kCurrency), 0, "-0.0005"},
      {Value::Dec(big), ColumnOf(ColumnType::kDecimal, 4), 0, "999999999999999999999999.9999"},
      {Value::Dec(small), ColumnOf(ColumnType::kDecimal, 5), 0, "-0.00400"},
      {Value::Double(0.1), ColumnOf(ColumnType::kDouble), 0, "0.1"},
      {Value::Single(0.1f), ColumnOf(ColumnType::kSingle), 0, "0.1"},
      {Value::DateTime(0), ColumnOf(ColumnType::kDateTime), 3, "1899-12-30 00:00:00.000"},
      {Value::DateTime(-1.25), ColumnOf(ColumnType::kDateTime), 3, "1899-12-29 06:00:00.000"},
      {Value::DateTime(-657434), ColumnOf(ColumnType::kDateTime), 0, "0100-01-01 00:00:00"},
      {Value::DateTime(2958465 + 86399.0 / 86400), ColumnOf(ColumnType::kDateTime), 0, "9999-12-31 23:59:59"},
      {Value::DateTime(45357.5 + 0.25 / 86400), ColumnOf(ColumnType::kDateTime), 3, "2024-03-06 12:00:00.250"},
      // The last half millisecond of a day rounds into the next one.
      {Value::DateTime(36585 + 86399.9996 / 86400), ColumnOf(ColumnType::kDateTime), 3, "2000-03-01 00:00:00.000"},
      {Value::Text(u"2021.06.14 12:45:00.123456700"), ColumnOf(ColumnType::kExtendedDate), 6,
       "2021-06-14 12:45:00.123457"},
      {Value::Text(u"0001.01.01 00:00:00.000000000"), ColumnOf(ColumnType::kExtendedDate), 7,
       "0001-01-01 00:00:00.0000000"},
      {Value::Text(u"Été\t\x01"), ColumnOf(ColumnType::kMemo), 0, "\xC3\x89t\xC3\xA9\t\x01"},
      // A lone surrogate must not look like the U+FFFD a target keeps for it.
      {Value::Text(std::u16string(u"a") + char16_t(0xD800) + u"😀"), ColumnOf(ColumnType::kText), 0,
       "a\xED\xA0\x80\xF0\x9F\x98\x80"},
      {Value::Guid({0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}),
       ColumnOf(ColumnType::kGuid), 0, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
      {Value::Binary({}), ColumnOf(ColumnType::kOle), 0,
       "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:0"},
  };
  for (const auto& c : cases) {
    CanonicalValue v = CanonicalOf(c.value, c.column, c.digits);
    ASSERT_TRUE(v.has_value()) << c.expected;
    EXPECT_EQ(*v, c.expected);
  }
  EXPECT_FALSE(CanonicalOf(Value::Null(), ColumnOf(ColumnType::kText), 0).has_value());
}

TEST(CanonicalValue, DecimalTextsAsTargetsPrintThem) {
  const struct {
    const char* text;
    int scale;
    std::optional<std::string> expected;
  } cases[] = {
      {"12.5", 2, "12.50"},  {"-0.00", 2, "0.00"}, {"007", 0, "7"},       {"+3.", 1, "3.0"},
      {"1.234", 2, "1.234"},  // digits the scale does not hold stay: a rounding must show
      {"1.200", 1, "1.2"},    {"abc", 2, std::nullopt}, {"", 0, std::nullopt}, {"1e5", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalDecimalText(c.text, c.scale), c.expected) << c.text;
}

}  // namespace
}  // namespace zorpa::jet::migrate
