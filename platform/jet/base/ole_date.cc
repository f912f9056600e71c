#include "platform/jet/base/ole_date.h"

#include <cmath>

namespace zorpa::jet {
namespace {

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days before 1 January of year y, counted from 1 January of year 1
// (proleptic Gregorian calendar; negative before year 1).
int64_t DaysBeforeYear(int64_t y) {
  int64_t p = y - 1;
  return 365 * p + FloorDiv(p, 4) - FloorDiv(p, 100) + FloorDiv(p, 400);
}

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int64_t DaysFromCivil(int64_t y, int m, int d) {
  return DaysBeforeYear(y) + kDaysBeforeMonth[m - 1] + (m > 2 && IsLeap(y) ? 1 : 0) + (d - 1);
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  // An estimate of the year, then corrected by at most a step or two.
  int64_t y = FloorDiv(days * 400, 146097) + 1;
  while (DaysBeforeYear(y) > days) --y;
  while (DaysBeforeYear(y + 1) <= days) ++y;
  int64_t in_year = days - DaysBeforeYear(y);
  int m = 12;
  while (m > 1 && kDaysBeforeMonth[m - 1] + (m > 2 && IsLeap(y) ? 1 : 0) > in_year) --m;
  *year = int(y);
  *month = m;
  *day = int(in_year - kDaysBeforeMonth[m - 1] - (m > 2 && IsLeap(y) ? 1 : 0)) + 1;
}

const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

CivilDateTime OleDateToCivil(double ole) {
  if (!std::isfinite(ole) || std::fabs(ole) > 3e6) ole = 0;
  double whole = std::trunc(ole);
  int64_t seconds = std::llround(std::fabs(ole - whole) * 86400.0);
  int64_t days = int64_t(whole);
  if (seconds >= 86400) {  // rounding reached midnight of the next day
    seconds -= 86400;
    days += ole < 0 ? -1 : 1;
  }
  CivilDateTime c;
  CivilFromDays(kOleEpochDays + days, &c.year, &c.month, &c.day);
  c.hour = int(seconds / 3600);
  c.minute = int(seconds / 60 % 60);
  c.second = int(seconds % 60);
  return c;
}

double CivilToOleDate(const CivilDateTime& c) {
  int64_t days = DaysFromCivil(c.year, c.month, c.day) - kOleEpochDays;
  double fraction = (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0;
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

bool IsValidCivil(const CivilDateTime& c) {
  if (c.month < 1 || c.month > 12 || c.day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  int limit = kDays[c.month - 1] + (c.month == 2 && leap ? 1 : 0);
  return c.day <= limit && c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 && c.second < 60;
}

}  // namespace zorpa::jet
