#include "platform/jet/migrate/canonical_value.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>

#include "platform/jet/base/extended_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet::migrate {

namespace {

struct CivilDay {
  int64_t year;
  int month, day;
};

// The proleptic Gregorian day `days` after 0000-03-01, counted in 400-year
// eras of 146097 days, each year starting in March so that February's
// leap day ends it.
CivilDay FromDaysSinceMarch0(int64_t days) {
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t of_era = days - era * 146097;
  const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const int day = int(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const int month = int(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  return CivilDay{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 1899-12-30, OLE day 0, and 0001-01-01, day 0 of an extended date, counted from 0000-03-01.
constexpr int64_t kOleEpoch = 693899;
constexpr int64_t kExtendedEpoch = 306;

int64_t PowerOfTen(int digits) {
  int64_t p = 1;
  for (int i = 0; i < digits; ++i) p *= 10;
  return p;
}

void AppendPadded(int64_t v, int width, std::string* out) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) out->push_back('-');
  if (int(digits.size()) < width) out->append(size_t(width) - digits.size(), '0');
  out->append(digits);
}

// A day and a time of day in units of 10^-digits second.
std::string DayAndTime(int64_t day_since_march0, int64_t units, int digits) {
  const int64_t per_second = PowerOfTen(digits);
  const int64_t per_day = 86400 * per_second;
  if (units >= per_day) {
    units -= per_day;
    ++day_since_march0;
  }
  CivilDay d = FromDaysSinceMarch0(day_since_march0);
  const int64_t seconds = units / per_second;
  return CanonicalDateTime(int(d.year), d.month, d.day, int(seconds / 3600), int(seconds / 60 % 60),
                           int(seconds % 60), units % per_second, digits);
}

std::string MagnitudeText(const Decimal& d) {
  unsigned __int128 m = (static_cast<unsigned __int128>(d.high) << 64) | d.low;
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(m % 10)));
    m /= 10;
  } while (m != 0);
  if (d.scale > 0) {
    if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
    digits.insert(digits.size() - d.scale, ".");
  }
  return (d.negative ? "-" : "") + digits;
}

std::string ExtendedDateCanonical(const std::u16string& text, int digits) {
  std::optional<ExtendedDate> date = ParseExtendedDate(Utf16ToUtf8(text));
  if (!date) return Utf16ToUtf8(text);  // unreadable: compared as written
  const int64_t drop = PowerOfTen(7 - std::min(digits, 7));
  const int64_t units = (date->ticks + drop / 2) / drop;
  return DayAndTime(date->days + kExtendedEpoch, units, std::min(digits, 7));
}

// The text in UTF-8, but a surrogate without its pair (a text no program
// meant, yet stored) in the three bytes of its number, as no UTF-8 has it:
// the UTF-8 a target holds shows it as U+FFFD, and the check sees the loss.
std::string ExactUtf8(const std::u16string& text) {
  bool lone = false;
  for (size_t i = 0; i < text.size() && !lone; ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    else if (c >= 0xD800 && c <= 0xDFFF) lone = true;
  }
  if (!lone) return Utf16ToUtf8(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool paired = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (paired) {
      out += Utf16ToUtf8(text.substr(i, 2));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += Utf16ToUtf8(text.substr(i, 1));
    }
  }
  return out;
}

}  // namespace

std::string CanonicalInteger(int64_t v) { return std::to_string(v); }

std::string CanonicalTenThousandths(int64_t v) {
  const bool negative = v < 0;
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000) + ".";
  AppendPadded(int64_t(magnitude % 10000), 4, &out);
  return out;
}

std::optional<std::string> CanonicalDecimalText(std::string_view text, int scale) {
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole.push_back(text[i++]);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction.push_back(text[i++]);
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) return std::nullopt;
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  // Digits past the scale stay when they are not zeros: a value the target
  // rounded must not compare equal.
  while (int(fraction.size()) > scale && fraction.back() == '0') fraction.pop_back();
  if (int(fraction.size()) < scale) fraction.append(size_t(scale) - fraction.size(), '0');
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  return std::string(negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

// Zero has no sign here: SQLite keeps none, and Access shows none.
std::string CanonicalDouble(double v) {
  if (v == 0) v = 0;
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

std::string CanonicalSingle(float v) {
  if (v == 0) v = 0;
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

std::string CanonicalDateTime(int year, int month, int day, int hour, int minute, int second, int64_t fraction,
                              int digits) {
  std::string out;
  AppendPadded(year, 4, &out);
  out.push_back('-');
  AppendPadded(month, 2, &out);
  out.push_back('-');
  AppendPadded(day, 2, &out);
  out.push_back(' ');
  AppendPadded(hour, 2, &out);
  out.push_back(':');
  AppendPadded(minute, 2, &out);
  out.push_back(':');
  AppendPadded(second, 2, &out);
  if (digits > 0) {
    out.push_back('.');
    AppendPadded(fraction, digits, &out);
  }
  return out;
}

std::string CanonicalOleDate(double ole, int digits) {
  // The whole days count from 1899-12-30, the fraction is the time of that
  // day whatever the sign: -1.25 is 1899-12-29 at six.
  const double whole = std::trunc(ole);
  const double time = std::fabs(ole - whole);
  const int64_t units = std::llround(time * 86400.0 * double(PowerOfTen(digits)));
  return DayAndTime(int64_t(whole) + kOleEpoch, units, digits);
}

std::string CanonicalGuid(std::span<const uint8_t> g) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out = "{";
  for (int i = 0; i < 16 && g.size() == 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[g[size_t(kOrder[i])] >> 4]);
    out.push_back(kHex[g[size_t(kOrder[i])] & 15]);
  }
  return out + "}";
}

std::string CanonicalBinary(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out + ":" + std::to_string(bytes.size());
}

CanonicalValue CanonicalOf(const Value& v, const PlannedColumn& column, int date_digits) {
  switch (v.kind()) {
    case Value::Kind::kNull: return std::nullopt;
    case Value::Kind::kBoolean: return std::string(v.boolean() ? "1" : "0");
    case Value::Kind::kInteger: return CanonicalInteger(v.integer());
    case Value::Kind::kCurrency: return CanonicalTenThousandths(v.integer());
    case Value::Kind::kSingle: return CanonicalSingle(float(v.real()));
    case Value::Kind::kDouble: return CanonicalDouble(v.real());
    case Value::Kind::kDateTime: return CanonicalOleDate(v.real(), date_digits);
    case Value::Kind::kText:
      if (column.type == ColumnType::kExtendedDate) return ExtendedDateCanonical(v.text(), date_digits);
      return ExactUtf8(v.text());
    case Value::Kind::kBinary: return CanonicalBinary(v.bytes());
    case Value::Kind::kGuid: return CanonicalGuid(v.bytes());
    case Value::Kind::kDecimal:
      return CanonicalDecimalText(MagnitudeText(v.decimal()), column.scale).value_or(MagnitudeText(v.decimal()));
  }
  return std::nullopt;
}

}  // namespace zorpa::jet::migrate
