#include "platform/jet/base/ole_date.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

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
    days += 1;  // before 1899 too: the time counts forward from the day's start, so the next day is one more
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

double CivilToOleDate(const CivilDateTime& c, std::string_view fraction_digits) {
  if (fraction_digits.empty()) return CivilToOleDate(c);
  const int64_t days = DaysFromCivil(c.year, c.month, c.day) - kOleEpochDays;
  // The day's fraction, (seconds.digits) / 86400, by long division in
  // decimal: its first 40 significant digits leave no doubt about the
  // nearest double, which from_chars then finds.
  constexpr int kSignificant = 40;
  std::string text = (days < 0 ? "-" : "") + std::to_string(std::llabs(days)) + ".";
  uint32_t remainder = uint32_t(c.hour * 3600 + c.minute * 60 + c.second);
  int significant = days != 0 ? 1 : 0;
  for (size_t i = 0; significant < kSignificant; ++i) {
    if (remainder == 0 && i >= fraction_digits.size()) break;
    remainder = remainder * 10 + (i < fraction_digits.size() ? uint32_t(fraction_digits[i] - '0') : 0);
    const uint32_t digit = remainder / 86400;
    remainder %= 86400;
    text.push_back(char('0' + digit));
    if (significant > 0 || digit != 0) ++significant;
  }
  double ole = 0;
  std::from_chars(text.data(), text.data() + text.size(), ole);
  return ole;
}

std::string SecondFraction(double ole, CivilDateTime* civil) {
  *civil = OleDateToCivil(ole);
  if (!std::isfinite(ole) || std::fabs(ole) > 3e6) return "";
  // A few units in the last place from the whole second are the rounding of
  // another program's arithmetic (30 s kept as 0.0003472222222222222, not
  // 30 / 86400 = 0.00034722222222222224): every reader, Access too, shows
  // that second, and so do we, at the cost of those few units on import.
  constexpr double kNoiseUnits = 4;
  const double unit = std::nextafter(std::fabs(ole), INFINITY) - std::fabs(ole);
  if (std::fabs(CivilToOleDate(*civil) - ole) <= kNoiseUnits * unit) return "";
  const double whole = std::trunc(ole);
  // Exact: the fraction has no more bits than the number.
  const long double seconds = (long double)std::fabs(ole - whole) * 86400.0L;
  const int64_t second = std::min<int64_t>(int64_t(seconds), 86399);
  const long double rest = seconds - (long double)second;
  CivilFromDays(kOleEpochDays + int64_t(whole), &civil->year, &civil->month, &civil->day);
  civil->hour = int(second / 3600);
  civil->minute = int(second / 60 % 60);
  civil->second = int(second % 60);
  std::string digits;
  long double scale = 1;
  for (int count = 1; count <= 19; ++count) {
    scale *= 10;
    const long double scaled = std::nearbyintl(rest * scale);
    if (scaled >= scale) continue;  // rounds up to the next second: more digits
    std::string candidate = std::to_string((unsigned long long)scaled);
    candidate.insert(0, size_t(count) - candidate.size(), '0');
    digits = std::move(candidate);
    if (CivilToOleDate(*civil, digits) == ole) break;
  }
  return digits;
}

bool IsValidCivil(const CivilDateTime& c) {
  if (c.month < 1 || c.month > 12 || c.day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  int limit = kDays[c.month - 1] + (c.month == 2 && leap ? 1 : 0);
  return c.day <= limit && c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 && c.second < 60;
}

double OleDateNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  CivilDateTime c{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return CivilToOleDate(c);
}

}  // namespace zorpa::jet
