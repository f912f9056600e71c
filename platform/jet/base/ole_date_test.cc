#include "platform/jet/base/ole_date.h"

#include <gtest/gtest.h>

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
}

TEST(OleDate, RejectsImpossibleDates) {
  EXPECT_TRUE(IsValidCivil({2024, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 13, 1, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 4, 31, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2023, 4, 1, 24, 0, 0}));
}

}  // namespace
}  // namespace zorpa::jet
