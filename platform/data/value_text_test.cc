#include "platform/data/value_text.h"

#include <gtest/gtest.h>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {
namespace {

using jet::ColumnType;

std::string Shown(const Value& v) { return jet::Utf16ToUtf8(ValueToText(v)); }

double Ole(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return jet::CivilToOleDate(jet::CivilDateTime{y, m, d, hh, mm, ss});
}

jet::Decimal Dec(bool negative, uint64_t low, uint8_t scale) {
  jet::Decimal d;
  d.negative = negative;
  d.low = low;
  d.scale = scale;
  return d;
}

TEST(ValueToTextTest, ShowsEachTypeAsUnderFrenchSettings) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {Value::Null(), ""},
      {Value::Text(u"Riz basmati"), "Riz basmati"},
      {Value::Text(u"  deux espaces"), "  deux espaces"},
      {Value::Integer(0), "0"},
      {Value::Integer(-32768), "-32768"},
      {Value::Integer(1234567), "1234567"},
      {Value::Currency(25000), "2,5"},
      {Value::Currency(26400), "2,64"},
      {Value::Currency(30000), "3"},
      {Value::Currency(1), "0,0001"},
      {Value::Currency(-12345), "-1,2345"},
      {Value::Currency(0), "0"},
      {Value::Currency(INT64_MIN), "-922337203685477,5808"},
      {Value::Double(2.5), "2,5"},
      {Value::Double(0.1), "0,1"},
      {Value::Double(-3), "-3"},
      {Value::Double(1e20), "1E+20"},
      {Value::Single(1.1f), "1,1"},
      {Value::Dec(Dec(false, 12340, 3)), "12,34"},
      {Value::Dec(Dec(true, 5, 0)), "-5"},
      {Value::Dec(Dec(false, 7, 4)), "0,0007"},
      {Value::DateTime(Ole(2024, 3, 1)), "01/03/2024"},
      {Value::DateTime(Ole(1999, 12, 31, 23, 5, 9)), "31/12/1999 23:05:09"},
      {Value::Boolean(true), "Vrai"},
      {Value::Boolean(false), "Faux"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.value), c.text);
}

ColumnInfo Column(ColumnType type, int max_length = 0) {
  return ColumnInfo{.name = u"Prix HT", .type = type, .max_length = max_length};
}

TEST(TextToValueTest, TakesPricesAsPeopleTypeThem) {
  const ColumnInfo currency = Column(ColumnType::kCurrency);
  const struct {
    const char16_t* text;
    int64_t ten_thousandths;
  } cases[] = {
      {u"12,5", 125000},      {u"12.5", 125000},         {u"1 234,50", 12345000},
      {u"2,50 €", 25000},     {u"2,50€", 25000},         {u"€ 3", 30000},
      {u"1\u00A0234,5", 12345000}, {u"1\u202F234", 12340000}, {u"-0,5", -5000},
      {u" 7 ", 70000},        {u",25", 2500},            {u"3,", 30000},
      {u"2,64", 26400},
      // Past four decimals, half to even, as Access rounds a Monétaire.
      {u"0,00005", 0},        {u"0,00015", 2},           {u"2,50025", 25002},
      {u"-0,00015", -2},      {u"0,000051", 1},
  };
  for (const auto& c : cases) {
    Result<Value> v = TextToValue(c.text, currency);
    ASSERT_TRUE(v.ok()) << jet::Utf16ToUtf8(c.text) << ": " << v.status().message();
    EXPECT_EQ(*v, Value::Currency(c.ten_thousandths)) << jet::Utf16ToUtf8(c.text);
  }
}

TEST(TextToValueTest, TurnsTextBackIntoEachType) {
  const struct {
    ColumnType type;
    const char16_t* text;
    Value value;
  } cases[] = {
      {ColumnType::kText, u"Aliment", Value::Text(u"Aliment")},
      {ColumnType::kText, u"", Value::Null()},
      {ColumnType::kText, u" ", Value::Text(u" ")},
      {ColumnType::kCurrency, u"", Value::Null()},
      {ColumnType::kCurrency, u"   ", Value::Null()},
      {ColumnType::kLong, u"1 000", Value::Integer(1000)},
      {ColumnType::kLong, u"-7", Value::Integer(-7)},
      {ColumnType::kInteger, u"12,0", Value::Integer(12)},
      {ColumnType::kByte, u"255", Value::Integer(255)},
      {ColumnType::kDouble, u"2,5", Value::Double(2.5)},
      {ColumnType::kDouble, u"1,5E3", Value::Double(1500)},
      {ColumnType::kSingle, u"0.25", Value::Single(0.25f)},
      {ColumnType::kDateTime, u"01/03/2024", Value::DateTime(Ole(2024, 3, 1))},
      {ColumnType::kDateTime, u"1/3/24 8:30", Value::DateTime(Ole(2024, 3, 1, 8, 30))},
      {ColumnType::kDateTime, u"31/12/1999 23:05:09", Value::DateTime(Ole(1999, 12, 31, 23, 5, 9))},
      {ColumnType::kBoolean, u"Vrai", Value::Boolean(true)},
      {ColumnType::kBoolean, u"non", Value::Boolean(false)},
  };
  for (const auto& c : cases) {
    Result<Value> v = TextToValue(c.text, Column(c.type));
    ASSERT_TRUE(v.ok()) << jet::Utf16ToUtf8(c.text) << ": " << v.status().message();
    EXPECT_EQ(*v, c.value) << jet::Utf16ToUtf8(c.text);
  }
  Result<Value> decimal = TextToValue(u"12,345", ColumnInfo{.name = u"Poids",
                                                            .type = ColumnType::kDecimal,
                                                            .decimal_precision = 6,
                                                            .decimal_scale = 2});
  ASSERT_TRUE(decimal.ok());
  EXPECT_EQ(Shown(*decimal), "12,34") << "rounded half to even to the column's two places";
}

TEST(TextToValueTest, RefusesWhatTheColumnCannotTakeNamingColumnAndText) {
  ColumnInfo required = Column(ColumnType::kText, 50);
  required.required = true;
  ColumnInfo counter = Column(ColumnType::kLong);
  counter.autonumber = true;
  const struct {
    ColumnInfo column;
    const char16_t* text;
    int jet_error;
  } cases[] = {
      {Column(ColumnType::kCurrency), u"deux euros", 3421},
      {Column(ColumnType::kCurrency), u"2,5,0", 3421},
      {Column(ColumnType::kCurrency), u"2 €50", 3421},
      {Column(ColumnType::kCurrency), u"-", 3421},
      {Column(ColumnType::kCurrency), u"99999999999999999", 3349},
      {Column(ColumnType::kInteger), u"40000", 3349},
      {Column(ColumnType::kByte), u"-1", 3349},
      {Column(ColumnType::kLong), u"1,5", 3421},
      {Column(ColumnType::kText, 5), u"trop long", 3163},
      {required, u"", 3314},
      {counter, u"12", 3164},
      {Column(ColumnType::kDateTime), u"31/02/2024", 3421},
      {Column(ColumnType::kDateTime), u"demain", 3421},
      {Column(ColumnType::kBoolean), u"peut-être", 3421},
      {Column(ColumnType::kBinary), u"00FF", 3164},
  };
  for (const auto& c : cases) {
    Result<Value> v = TextToValue(c.text, c.column);
    ASSERT_FALSE(v.ok()) << jet::Utf16ToUtf8(c.text);
    EXPECT_EQ(v.status().jet_error(), c.jet_error) << jet::Utf16ToUtf8(c.text);
    const std::string& message = v.status().message();
    EXPECT_NE(message.find("« Prix HT »"), std::string::npos) << message;
    if (c.text[0] != u'\0') {
      EXPECT_NE(message.find("« " + jet::Utf16ToUtf8(c.text) + " »"), std::string::npos) << message;
    }
  }
}

TEST(TextToValueTest, WhatIsShownIsTakenBackUnchanged) {
  const Value values[] = {Value::Currency(26400), Value::Currency(-5), Value::Integer(42),
                          Value::Double(0.125), Value::DateTime(Ole(2001, 9, 8, 7, 6, 5)),
                          Value::Boolean(true), Value::Text(u"Pâtes")};
  const ColumnType types[] = {ColumnType::kCurrency, ColumnType::kCurrency, ColumnType::kLong,
                              ColumnType::kDouble,   ColumnType::kDateTime, ColumnType::kBoolean,
                              ColumnType::kText};
  for (size_t i = 0; i < std::size(values); ++i) {
    Result<Value> back = TextToValue(ValueToText(values[i]), Column(types[i]));
    ASSERT_TRUE(back.ok()) << Shown(values[i]);
    EXPECT_EQ(*back, values[i]) << Shown(values[i]);
  }
}

}  // namespace
}  // namespace zorpa::platform
