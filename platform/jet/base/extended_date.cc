#include "platform/jet/base/extended_date.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zorpa::jet {

namespace {

constexpr size_t kDigits = 19;
constexpr size_t kTicksAt = kDigits + 1;
constexpr size_t kPrecisionAt = 2 * kDigits + 2;

std::optional<int64_t> ReadDigits(std::span<const uint8_t> b, size_t at) {
  int64_t n = 0;
  for (size_t i = at; i < at + kDigits; ++i) {
    if (b[i] < '0' || b[i] > '9') return std::nullopt;
    n = n * 10 + (b[i] - '0');
    if (n > ExtendedDate::kTicksPerDay) return std::nullopt;  // no field reaches it
  }
  return n;
}

void PutDigits(int64_t n, std::vector<uint8_t>* out) {
  char text[kDigits + 1];
  std::snprintf(text, sizeof text, "%019lld", static_cast<long long>(n));
  out->insert(out->end(), text, text + kDigits);
}

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

sys_days FirstDay() { return sys_days(std::chrono::year{1} / 1 / 1); }

}  // namespace

std::optional<ExtendedDate> DecodeExtendedDate(std::span<const uint8_t> b) {
  if (b.size() < kExtendedDateSize || b[kDigits] != ':' || b[kPrecisionAt - 1] != ':') return std::nullopt;
  const uint8_t precision = b[kPrecisionAt];
  if (precision < '0' || precision > '9' || b[kPrecisionAt + 1] != 0) return std::nullopt;
  std::optional<int64_t> day = ReadDigits(b, 0), ticks = ReadDigits(b, kTicksAt);
  if (!day || !ticks || *day > ExtendedDate::kLastDay || *ticks >= ExtendedDate::kTicksPerDay) return std::nullopt;
  return ExtendedDate{*day, *ticks, uint8_t(precision - '0')};
}

std::vector<uint8_t> EncodeExtendedDate(const ExtendedDate& date) {
  std::vector<uint8_t> out;
  out.reserve(kExtendedDateSize);
  PutDigits(date.days, &out);
  out.push_back(':');
  PutDigits(date.ticks, &out);
  out.push_back(':');
  out.push_back(uint8_t('0' + date.precision));
  out.push_back(0);
  return out;
}

std::string ExtendedDateText(const ExtendedDate& date) {
  const year_month_day ymd(FirstDay() + days(date.days));
  const int64_t seconds = date.ticks / 10'000'000, fraction = date.ticks % 10'000'000;
  char text[48];
  std::snprintf(text, sizeof text, "%04d.%02u.%02u %02lld:%02lld:%02lld.%07lld00", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                static_cast<long long>(fraction));
  return text;
}

namespace {

// Reads exactly `width` digits at text[*at].
bool Number(std::string_view text, size_t* at, size_t width, int64_t* out) {
  if (*at + width > text.size()) return false;
  *out = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[*at + i];
    if (c < '0' || c > '9') return false;
    *out = *out * 10 + (c - '0');
  }
  *at += width;
  return true;
}

bool Separator(std::string_view text, size_t* at, std::string_view allowed) {
  if (*at >= text.size() || allowed.find(text[*at]) == std::string_view::npos) return false;
  ++*at;
  return true;
}

}  // namespace

std::optional<ExtendedDate> ParseExtendedDate(std::string_view text) {
  size_t at = 0;
  int64_t y, m, d, hh = 0, mm = 0, ss = 0, fraction = 0;
  if (!Number(text, &at, 4, &y) || !Separator(text, &at, ".-") || !Number(text, &at, 2, &m) ||
      !Separator(text, &at, ".-") || !Number(text, &at, 2, &d))
    return std::nullopt;
  if (at < text.size()) {
    if (!Separator(text, &at, " T") || !Number(text, &at, 2, &hh) || !Separator(text, &at, ":") ||
        !Number(text, &at, 2, &mm))
      return std::nullopt;
    // The seconds may be left out too (« 2021-06-14 12:45 »).
    if (at < text.size() && (!Separator(text, &at, ":") || !Number(text, &at, 2, &ss))) return std::nullopt;
    if (at < text.size()) {
      if (!Separator(text, &at, ".,")) return std::nullopt;
      // Ticks are tenths of microseconds: past the seventh, digits must be 0.
      size_t digits = 0;
      for (; at < text.size(); ++at, ++digits) {
        const char c = text[at];
        if (c < '0' || c > '9' || (digits >= 7 && c != '0')) return std::nullopt;
        if (digits < 7) fraction = fraction * 10 + (c - '0');
      }
      if (digits == 0) return std::nullopt;
      for (; digits < 7; ++digits) fraction *= 10;
    }
  }
  const year_month_day ymd{std::chrono::year(int(y)), std::chrono::month(unsigned(m)), std::chrono::day(unsigned(d))};
  if (y < 1 || !ymd.ok() || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  const int64_t day = (sys_days(ymd) - FirstDay()).count();
  return ExtendedDate{day, ((hh * 60 + mm) * 60 + ss) * 10'000'000 + fraction, 7};
}

std::optional<ExtendedDate> ExtendedDateOfOleDate(double ole) {
  if (!std::isfinite(ole)) return std::nullopt;
  const double whole = std::trunc(ole);
  int64_t seconds = std::llround(std::fabs(ole - whole) * 86400.0);
  int64_t day = int64_t(whole) + (sys_days(std::chrono::year{1899} / 12 / 30) - FirstDay()).count();
  if (seconds >= 86400) {
    seconds -= 86400;
    day += 1;
  }
  if (day < 0 || day > ExtendedDate::kLastDay) return std::nullopt;
  return ExtendedDate{day, seconds * 10'000'000, 7};
}

}  // namespace zorpa::jet
