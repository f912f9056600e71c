/*
 * Runs OleDateFromJetLiteral over two tables of texts: one of forms it must read, with the OLE
 * number expected, and one of texts it must refuse with an error.
 */
#include "platform/jet/sql/sql_date_literal.h"

#include <gtest/gtest.h>

namespace zorpa::jet {
namespace {

TEST(JetDateLiteral, ReadsJetsForms) {
  struct Case {
    std::u16string text;
    double ole;
  } cases[] = {
      {u"12/31/2024", 45657},
      {u"2024-12-31", 45657},
      {u"2024/12/31", 45657},
      {u"1/2/2024", 45293},  // month first: 2 January
      {u"12/31/24", 45657},  // two-digit years 00-29 are 20xx
      {u"1/1/30", 10959},    // and 30-99 are 19xx
      {u"1899-12-30", 0},
      {u"1900-01-01", 2},
      {u"2024-12-31 13:45:00", 45657 + (13 * 60 + 45) / 1440.0},
      {u"12/31/2024 1:45 pm", 45657 + (13 * 60 + 45) / 1440.0},
      {u"12/31/2024 12:00 AM", 45657},
      {u" 2024-12-31  06:00 ", 45657.25},
      {u"18:00", 0.75},
      {u"1899-12-29 06:00", -1.25},  // before day 0 the time still counts forward
      {u"2000-02-29", 36585},
      {u"9999-12-31", 2958465},
      {u"0100-01-01", -657434},
  };
  // A case with a time adds its minutes over 1440: 13:45 is 825 / 1440, about 0.5729 of a day. The
  // ASSERT ends the test at the first refused text, before *d is read from a failed result.
  for (const auto& c : cases) {
    Result<double> d = OleDateFromJetLiteral(c.text);
    ASSERT_TRUE(d.ok()) << d.status().message();
    EXPECT_DOUBLE_EQ(*d, c.ole);
  }
}

TEST(JetDateLiteral, RefusesWhatItWouldHaveToGuess) {
  const char16_t* refused[] = {
      u"",           u"31/12/2024",       u"2024-13-01",   u"2023-02-29",    u"1900-02-29",
      u"12/31",      u"2024-12-31 24:00", u"12:60",        u"0:30 AM",       u"13:00 PM",
      u"2024.12.31", u"2024-12-31 x",     u"0099-01-01",   u"12/31/2024/1",  u"é",
      u"PM",
  };
  // 1900-02-29 is refused while 2000-02-29 is read: a century year is a leap year only when 400
  // divides it.
  for (const char16_t* text : refused) {
    Result<double> d = OleDateFromJetLiteral(text);
    EXPECT_FALSE(d.ok()) << std::u16string_view(text).size() << " " << (d.ok() ? *d : 0);
  }
}

}  // namespace
}  // namespace zorpa::jet
