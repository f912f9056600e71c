#include "platform/jet/base/extended_date.h"

#include <gtest/gtest.h>

#include <string>

namespace zorpa::jet {
namespace {

std::vector<uint8_t> Stored(const std::string& digits) {
  std::vector<uint8_t> b(digits.begin(), digits.end());
  b.push_back(0);
  return b;
}

// Bytes as Access 2019 stored them, and the text the other readers print.
TEST(ExtendedDateTest, ReadsAndWritesBackTheStoredBytes) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"0000000000000737954:0000000819123456789:7", "2021.06.14 22:45:12.345678900"},
      {"0000000000000461831:0000000459000000000:7", "1265.06.14 12:45:00.000000000"},
      {"0000000000000036323:0000000459001234567:7", "0100.06.14 12:45:00.123456700"},
      {"0000000000000000000:0000000000000000000:7", "0001.01.01 00:00:00.000000000"},
      {"0000000000003652058:0000000863999999999:7", "9999.12.31 23:59:59.999999900"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> stored = Stored(c.stored);
    ASSERT_EQ(stored.size(), kExtendedDateSize);
    std::optional<ExtendedDate> date = DecodeExtendedDate(stored);
    ASSERT_TRUE(date) << c.stored;
    EXPECT_EQ(ExtendedDateText(*date), c.shown);
    std::optional<ExtendedDate> parsed = ParseExtendedDate(c.shown);
    ASSERT_TRUE(parsed) << c.shown;
    EXPECT_EQ(EncodeExtendedDate(*parsed), stored) << c.shown;
  }
}

TEST(ExtendedDateTest, RefusesWhatIsNoDate) {
  for (const char* bad : {"0000000000000737954-0000000819123456789:7", "00000000000007379x4:0000000819123456789:7",
                          "0000000000003652059:0000000000000000000:7", "0000000000000000000:0000864000000000000:7"})
    EXPECT_FALSE(DecodeExtendedDate(Stored(bad))) << bad;
  for (const char* bad : {"2021.02.30", "2021-06-14 24:00:00", "2021.06.14 12:45:00.12345678", "14/06/2021", "0000.01.01"})
    EXPECT_FALSE(ParseExtendedDate(bad)) << bad;
  ASSERT_TRUE(ParseExtendedDate("2021-06-14 12:45:00.5"));
  EXPECT_EQ(ParseExtendedDate("2021-06-14 12:45:00.5")->ticks, (12 * 3600 + 45 * 60) * 10'000'000LL + 5'000'000);
}

// A #date# of SQL, an OLE date, given to or compared with an extended date:
// the day before 1899-12-30 counts back, its time still forward.
TEST(ExtendedDateTest, FromOleDatesAndShortForms) {
  const struct {
    double ole;
    const char* shown;
  } cases[] = {
      {0, "1899.12.30 00:00:00.000000000"},
      {44361.53125, "2021.06.14 12:45:00.000000000"},
      {-1.25, "1899.12.29 06:00:00.000000000"},
      {-657434, "0100.01.01 00:00:00.000000000"},
      {2958465.5, "9999.12.31 12:00:00.000000000"},
      {1.99999999, "1900.01.01 00:00:00.000000000"},  // rounded to the second, into the next day
  };
  for (const auto& c : cases) {
    std::optional<ExtendedDate> date = ExtendedDateOfOleDate(c.ole);
    ASSERT_TRUE(date) << c.ole;
    EXPECT_EQ(ExtendedDateText(*date), c.shown) << c.ole;
  }
  EXPECT_FALSE(ExtendedDateOfOleDate(2958466.5));
  ASSERT_TRUE(ParseExtendedDate("2021-06-14 12:45"));
  EXPECT_EQ(ExtendedDateText(*ParseExtendedDate("2021-06-14 12:45")), "2021.06.14 12:45:00.000000000");
  EXPECT_FALSE(ParseExtendedDate("2021-06-14 12:45:"));
}

}  // namespace
}  // namespace zorpa::jet
