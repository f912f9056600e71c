#include "platform/jet/rows/column_value.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

double Ole(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return CivilToOleDate(CivilDateTime{y, m, d, hh, mm, ss});
}

Value Dec(bool negative, uint64_t magnitude, int precision, int scale) {
  Decimal d;
  d.negative = negative;
  d.low = magnitude;
  d.precision = uint8_t(precision);
  d.scale = uint8_t(scale);
  return Value::Dec(d);
}

ColumnTarget Target(ColumnType type) {
  ColumnTarget t{.name = u"Valeur", .type = type};
  if (type == ColumnType::kText) t.max_chars = 5;
  if (type == ColumnType::kDecimal) t.precision = 5, t.scale = 2;
  return t;
}

// Each case in the CSV style and in the French one; `refused` is the Jet
// error expected (0: accepted as `want`).
struct Case {
  ColumnType type;
  const char16_t* csv;
  const char16_t* french;
  Value want;
  int refused = 0;
};

const int kMismatch = 3421, kOverflow = 3349, kTooLong = 3163;

TEST(ColumnValue, EveryTypeAtItsLimitsAndOnePast) {
  const int64_t cy_max = std::numeric_limits<int64_t>::max(), cy_min = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {ColumnType::kByte, u"0", u"0", Value::Integer(0)},
      {ColumnType::kByte, u"255", u"255", Value::Integer(255)},
      {ColumnType::kByte, u"256", u"256", {}, kOverflow},
      {ColumnType::kByte, u"-1", u"-1", {}, kOverflow},
      {ColumnType::kByte, u"0x10", u"0x10", {}, kMismatch},
      {ColumnType::kInteger, u"-32768", u"-32 768", Value::Integer(-32768)},
      {ColumnType::kInteger, u"32767", u"32767", Value::Integer(32767)},
      {ColumnType::kInteger, u"32768", u"32 768", {}, kOverflow},
      {ColumnType::kInteger, u"-32769", u"-32769", {}, kOverflow},
      {ColumnType::kInteger, u"12.5", u"12,5", {}, kMismatch},
      {ColumnType::kLong, u"-2147483648", u"-2 147 483 648", Value::Integer(INT32_MIN)},
      {ColumnType::kLong, u"2147483647", u"2147483647", Value::Integer(INT32_MAX)},
      {ColumnType::kLong, u"2147483648", u"2147483648", {}, kOverflow},
      {ColumnType::kLong, u"-2147483649", u"-2147483649", {}, kOverflow},
      {ColumnType::kLong, u"1.5e3", u"1,5E3", Value::Integer(1500)},
      {ColumnType::kLong, u"99999999999999999999999", u"1e40", {}, kOverflow},
      {ColumnType::kCurrency, u"922337203685477.5807", u"922 337 203 685 477,5807", Value::Currency(cy_max)},
      {ColumnType::kCurrency, u"-922337203685477.5808", u"-922337203685477,5808", Value::Currency(cy_min)},
      {ColumnType::kCurrency, u"922337203685477.5808", u"922337203685477,5808", {}, kOverflow},
      {ColumnType::kCurrency, u"-922337203685477.5809", u"-922337203685477,5809", {}, kOverflow},
      {ColumnType::kCurrency, u"999999999999999", u"999 999 999 999 999", {}, kOverflow},
      // Half to even at the fifth decimal: ...5807,5 would round up past the limit.
      {ColumnType::kCurrency, u"922337203685477.58074", u"922337203685477,58074", Value::Currency(cy_max)},
      {ColumnType::kCurrency, u"922337203685477.58075", u"922337203685477,58075", {}, kOverflow},
      {ColumnType::kCurrency, u"0.00005", u"0,00005", Value::Currency(0)},
      {ColumnType::kCurrency, u"0.00015", u"0,00015", Value::Currency(2)},
      {ColumnType::kCurrency, u"-2.50025", u"-2,50025 €", Value::Currency(-25002)},
      {ColumnType::kCurrency, u"2.500251", u"2,500251", Value::Currency(25003)},
      {ColumnType::kCurrency, u"0x1p4", u"0x1p4", {}, kMismatch},
      {ColumnType::kCurrency, u"2.5.0", u"2 €50", {}, kMismatch},
      {ColumnType::kSingle, u"3.4028235e38", u"3,4028235E38", Value::Single(FLT_MAX)},
      {ColumnType::kSingle, u"-3.4028235e38", u"-3,4028235E+38", Value::Single(-FLT_MAX)},
      {ColumnType::kSingle, u"1e39", u"1E39", {}, kOverflow},
      {ColumnType::kSingle, u"-1e39", u"-1E39", {}, kOverflow},
      {ColumnType::kSingle, u"0.1", u"0,1", Value::Single(0.1f)},
      {ColumnType::kSingle, u"NaN", u"NaN", {}, kMismatch},
      {ColumnType::kSingle, u"inf", u"infini", {}, kMismatch},
      {ColumnType::kSingle, u"0x1p4", u"0x1p4", {}, kMismatch},
      {ColumnType::kDouble, u"1.7976931348623157e308", u"1,7976931348623157E308", Value::Double(DBL_MAX)},
      {ColumnType::kDouble, u"1.8e308", u"1,8E308", {}, kOverflow},
      {ColumnType::kDouble, u"-Infinity", u"-Infinity", {}, kMismatch},
      {ColumnType::kDouble, u"0.1", u"0,1", Value::Double(0.1)},
      {ColumnType::kDouble, u"1e5000", u"1E5000", {}, kOverflow},
      {ColumnType::kDecimal, u"999.99", u"999,99", Dec(false, 99999, 5, 2)},
      {ColumnType::kDecimal, u"-999.99", u"-999,99", Dec(true, 99999, 5, 2)},
      {ColumnType::kDecimal, u"1000", u"1 000", {}, kOverflow},
      {ColumnType::kDecimal, u"999.995", u"999,995", {}, kOverflow},  // rounds to 1000,00
      {ColumnType::kDecimal, u"1.005", u"1,005", Dec(false, 100, 5, 2)},
      {ColumnType::kDecimal, u"1.015", u"1,015", Dec(false, 102, 5, 2)},
      {ColumnType::kDecimal, u"douze", u"douze", {}, kMismatch},
      {ColumnType::kDateTime, u"0100-01-01", u"01/01/0100", Value::DateTime(Ole(100, 1, 1))},
      {ColumnType::kDateTime, u"9999-12-31 23:59:59", u"31/12/9999 23:59:59", Value::DateTime(Ole(9999, 12, 31, 23, 59, 59))},
      {ColumnType::kDateTime, u"0099-12-31", u"31/12/0099", {}, kOverflow},
      {ColumnType::kDateTime, u"0000-01-01", u"01/01/0000", {}, kOverflow},
      {ColumnType::kDateTime, u"-001-06-01", u"01/06/-001", {}, kMismatch},
      {ColumnType::kDateTime, u"10000-01-01", u"01/01/10000", {}, kMismatch},
      {ColumnType::kDateTime, u"2024-02-30", u"30/02/2024", {}, kMismatch},
      {ColumnType::kDateTime, u"2024-03-01T08:30", u"1/3/24 8:30", Value::DateTime(Ole(2024, 3, 1, 8, 30))},
      {ColumnType::kBoolean, u"TRUE", u"Vrai", Value::Boolean(true)},
      {ColumnType::kBoolean, u"True", u"VRAI", Value::Boolean(true)},
      {ColumnType::kBoolean, u"-1", u"oui", Value::Boolean(true)},
      {ColumnType::kBoolean, u"1", u"Yes", Value::Boolean(true)},
      {ColumnType::kBoolean, u"FALSE", u"faux", Value::Boolean(false)},
      {ColumnType::kBoolean, u"0", u"Non", Value::Boolean(false)},
      {ColumnType::kBoolean, u"2", u"peut-être", {}, kMismatch},
      {ColumnType::kText, u"abcde", u"abcde", Value::Text(u"abcde")},
      {ColumnType::kText, u"abcdef", u"abcdef", {}, kTooLong},
      {ColumnType::kText, u"a\0b", u"a\0b", {}, kMismatch},
  };
  for (const Case& c : cases) {
    for (TextStyle style : {TextStyle::kCsv, TextStyle::kFrench}) {
      const char16_t* text = style == TextStyle::kCsv ? c.csv : c.french;
      // The NUL case: its length counts the character after it.
      std::u16string_view view = text[1] == u'\0' && text[0] == u'a' ? std::u16string_view(text, 3) : text;
      SCOPED_TRACE(Utf16ToUtf8(view) + (style == TextStyle::kCsv ? " (CSV)" : " (fenêtre)"));
      Result<Value> v = ParseColumnText(Target(c.type), view, style);
      if (c.refused == 0) {
        ASSERT_TRUE(v.ok()) << v.status().message();
        EXPECT_EQ(*v, c.want) << DescribeValue(*v);
        EXPECT_TRUE(CheckColumnValue(Target(c.type), *v).ok()) << "what the parser gives, the writer takes";
        continue;
      }
      ASSERT_FALSE(v.ok()) << DescribeValue(*v);
      EXPECT_EQ(v.status().jet_error(), c.refused) << v.status().message();
      EXPECT_NE(v.status().message().find("« Valeur »"), std::string::npos) << v.status().message();
    }
  }
}

// A refusal states the column's limits; typed back as stated, each is taken.
TEST(ColumnValue, TheLimitsARefusalStatesAreTaken) {
  struct Limits {
    ColumnType type;
    const char16_t* past;
    std::vector<std::u16string> stated;  // as the message writes them; "±" ones as their positive side
    bool both_signs = false;
  };
  const Limits cases[] = {
      {ColumnType::kByte, u"256", {u"0", u"255"}},
      {ColumnType::kInteger, u"40000", {u"-32 768", u"32 767"}},
      {ColumnType::kLong, u"3000000000", {u"-2 147 483 648", u"2 147 483 647"}},
      {ColumnType::kCurrency, u"1E16", {u"-922 337 203 685 477,5808", u"922 337 203 685 477,5807"}},
      {ColumnType::kSingle, u"1E39", {u"3,402823E+38"}, true},
      {ColumnType::kDouble, u"1,8E308", {u"1,7976931348623157E+308"}, true},
      {ColumnType::kDateTime, u"31/12/0099", {u"01/01/100", u"31/12/9999"}},
  };
  for (const Limits& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.past));
    Result<Value> refused = ParseColumnText(Target(c.type), c.past, TextStyle::kFrench);
    ASSERT_FALSE(refused.ok());
    for (const std::u16string& limit : c.stated) {
      EXPECT_NE(refused.status().message().find(Utf16ToUtf8(limit)), std::string::npos) << refused.status().message();
      for (const std::u16string& typed : c.both_signs ? std::vector{limit, u"-" + limit} : std::vector{limit}) {
        Result<Value> v = ParseColumnText(Target(c.type), typed, TextStyle::kFrench);
        EXPECT_TRUE(v.ok()) << Utf16ToUtf8(typed) << " : " << v.status().message();
      }
    }
  }
}

// What any caller hands the writer is checked too, not only parsed text.
TEST(ColumnValue, RefusesWhatNoColumnKeepsFromAnyCaller) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    ColumnType type;
    Value value;
    bool ok;
  } cases[] = {
      // Another program may have stored them: a row that holds one can still change.
      {ColumnType::kSingle, Value::Single(float(inf)), true},
      {ColumnType::kSingle, Value::Single(float(nan)), true},
      {ColumnType::kDouble, Value::Double(-inf), true},
      {ColumnType::kDouble, Value::Double(nan), true},
      {ColumnType::kDouble, Value::Double(-DBL_MAX), true},
      {ColumnType::kDateTime, Value::DateTime(nan), false},
      {ColumnType::kDateTime, Value::DateTime(Ole(100, 1, 1, 23, 59, 59)), true},
      {ColumnType::kDateTime, Value::DateTime(Ole(99, 12, 31, 23, 59, 59)), false},
      {ColumnType::kDateTime, Value::DateTime(Ole(9999, 12, 31, 23, 59, 59)), true},
      {ColumnType::kDateTime, Value::DateTime(Ole(9999, 12, 31) + 1), false},
      {ColumnType::kText, Value::Text(std::u16string(u"a\0", 2)), false},
      {ColumnType::kMemo, Value::Text(std::u16string(u"\0", 1)), false},
      {ColumnType::kInteger, Value::Integer(32768), false},
      {ColumnType::kByte, Value::Integer(255), true},
      {ColumnType::kLong, Value::Double(1), false},
      {ColumnType::kDecimal, Dec(false, 123456, 6, 2), false},  // six digits in a precision of five
      {ColumnType::kDecimal, Dec(false, 12345, 5, 3), false},   // another scale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ColumnTypeName(c.type)) + " " + DescribeValue(c.value));
    Status s = CheckColumnValue(Target(c.type), c.value);
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    if (!s.ok()) EXPECT_NE(s.message().find("« Valeur »"), std::string::npos) << s.message();
  }
  // The refusal shows the whole text, the NUL in it too, instead of ending there.
  Status nul = CheckColumnValue(Target(ColumnType::kText), Value::Text(std::u16string(u"ab\0cd", 5)));
  EXPECT_TRUE(nul.message().ends_with("caractère NUL (dans « ab␀cd »)")) << nul.message();
}

}  // namespace
}  // namespace zorpa::jet
