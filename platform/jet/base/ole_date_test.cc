#include "platform/jet/base/ole_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zorpa::jet {
namespace {

TEST(OleDate, KnownDatesBothWays) {
  struct Case { double ole; CivilDateTime civil; };
  const Case cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0}},
      {1.0, {1899, 12, 31, 0, 0, 0}},
      {2.0, {1900, 1, 1, 0, 0, 0}},
      {60.0, {1900, 2, 28, 0, 0, 0}},
      {61.0, {1900, 3, 1, 0, 0, 0}},    // 1900 is not a leap year
      {36526.0, {2000, 1, 1, 0, 0, 0}},
      {36585.0, {2000, 2, 29, 0, 0, 0}},
      {45657.5, {2024, 12, 31, 12, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0}},  // negative day, positive time of day
      {-657434.0, {100, 1, 1, 0, 0, 0}},
      {2958465.0, {9999, 12, 31, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OleDateToCivil(c.ole), c.civil) << c.ole;
    EXPECT_DOUBLE_EQ(CivilToOleDate(c.civil), c.ole) << c.ole;
  }
}

TEST(OleDate, RoundsToTheSecondAndCarriesIntoTheNextDay) {
  EXPECT_EQ(OleDateToCivil(1.0 + 59.9999 / 86400), (CivilDateTime{1899, 12, 31, 0, 1, 0}));
  EXPECT_EQ(OleDateToCivil(0.9999999999), (CivilDateTime{1899, 12, 31, 0, 0, 0}));
  // Before 1899 the day is the whole part and the time still counts forward: 29/12/1899
  // 23:59:59.99 rounds to the 30th, not back to the 28th.
  EXPECT_EQ(OleDateToCivil(-1.9999999999), (CivilDateTime{1899, 12, 30, 0, 0, 0}));
  EXPECT_EQ(OleDateToCivil(-2.9999999999), (CivilDateTime{1899, 12, 29, 0, 0, 0}));
}

TEST(OleDate, RejectsImpossibleDates) {
  EXPECT_TRUE(IsValidCivil({2024, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 13, 1, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 4, 31, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 4, 1, 24, 0, 0}));
}

TEST(OleDate, ASecondsFractionIsWrittenWithTheDigitsThatGiveTheSameNumberBack) {
  struct Case {
    double ole;
    CivilDateTime civil;
    const char* fraction;
  };
  const Case cases[] = {
      {44000.123456789, {2020, 6, 18, 2, 57, 46}, "6665695"},
      {44000.00001, {2020, 6, 18, 0, 0, 0}, "864"},
      {-94.43003472222222, {1899, 9, 27, 10, 19, 15}, ""},  // on a whole second: written as before
      {-657434.9999, {100, 1, 1, 23, 59, 51}, "36"},        // before 1899 the time still counts forward
      {2958465.9999999, {9999, 12, 31, 23, 59, 59}, "99135"},  // not rounded up into the year 10000
      {45657.5, {2024, 12, 31, 12, 0, 0}, ""},
      // 30 s as another program rounded it, a unit in the last place from 30 / 86400:
      // shown on its second, as every reader shows it, and read back as 30 / 86400.
      {0.0003472222222222222, {1899, 12, 30, 0, 0, 30}, ""},
  };
  for (const Case& c : cases) {
    CivilDateTime civil;
    EXPECT_EQ(SecondFraction(c.ole, &civil), c.fraction) << c.ole;
    EXPECT_EQ(civil, c.civil) << c.ole;
    EXPECT_DOUBLE_EQ(CivilToOleDate(civil, c.fraction), c.ole) << c.ole;
    if (*c.fraction) EXPECT_EQ(CivilToOleDate(civil, c.fraction), c.ole) << c.ole;
  }
  // Any number another program may have stored comes back, from 01/01/100 to
  // 31/12/9999, times alone of a minute and more included.
  std::mt19937_64 random(20240101);
  std::uniform_real_distribution<double> dates(-657434.0, 2958466.0), times(0.001, 1.0);
  for (int i = 0; i < 100000; ++i) {
    const double ole = i % 4 == 0 ? times(random) : dates(random);
    CivilDateTime civil;
    const std::string fraction = SecondFraction(ole, &civil);
    if (fraction.empty()) ASSERT_DOUBLE_EQ(CivilToOleDate(civil), ole) << std::hexfloat << ole;  // within 4 units
    else ASSERT_EQ(CivilToOleDate(civil, fraction), ole) << std::hexfloat << ole << " " << fraction;
    ASSERT_LE(fraction.size(), 16u) << ole;
  }
}

TEST(OleDate, AFractionOfTheSecondIsReadInDecimal) {
  // Digits beyond what a double holds change nothing; none at all is CivilToOleDate.
  const CivilDateTime noon{2020, 6, 18, 12, 0, 0};
  EXPECT_EQ(CivilToOleDate(noon, ""), CivilToOleDate(noon));
  EXPECT_EQ(CivilToOleDate(noon, "5"), 44000.5 + 0.5 / 86400);
  EXPECT_EQ(CivilToOleDate(noon, "50000000000000000000000000000000000000000000001"), 44000.5 + 0.5 / 86400);
  EXPECT_EQ(CivilToOleDate({1899, 12, 29, 6, 0, 0}, "0"), -1.25);
}

}  // namespace
}  // namespace zorpa::jet
