#include "platform/data/value_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/jet/ole_date.h"
#include "platform/jet/text_encoding.h"

namespace zorpa::platform {

namespace {

using jet::ColumnType;

// Jet's numbers for these refusals, so that the report can give them.
constexpr int kTypeMismatch = 3421;
constexpr int kNumericOverflow = 3349;
constexpr int kTextTooLong = 3163;
constexpr int kRequiredValue = 3314;
constexpr int kNotUpdatable = 3164;

using u128 = unsigned __int128;

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Utf8(const std::u16string& s) { return jet::Utf16ToUtf8(s); }

// Digits of `magnitude` with a comma `scale` places from the right and no
// trailing zeros after it.
std::string ScaledDigits(u128 magnitude, int scale, bool negative) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (static_cast<int>(digits.size()) <= scale) {
    digits.insert(0, static_cast<size_t>(scale) - digits.size() + 1, '0');
  }
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(scale));
  std::string fraction = digits.substr(digits.size() - static_cast<size_t>(scale));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const bool zero = whole.find_first_not_of('0') == std::string::npos && fraction.empty();
  std::string out = (negative && !zero) ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "," + fraction;
  return out;
}

std::string RealText(double d, int significant) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-1,#INF" : "1,#INF";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", significant, d);
  std::string s = buffer;
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

std::string DateText(double ole) {
  const jet::CivilDateTime c = jet::OleDateToCivil(ole);
  char buffer[48];
  const bool midnight = c.hour == 0 && c.minute == 0 && c.second == 0;
  const bool day_zero = c.year == 1899 && c.month == 12 && c.day == 30;
  if (day_zero && !midnight) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  } else if (midnight) {
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", c.day, c.month, c.year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", c.day, c.month, c.year,
                  c.hour, c.minute, c.second);
  }
  return buffer;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string GuidText(const std::vector<uint8_t>& b) {
  if (b.size() != 16) return HexText(b);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return buffer;
}

}  // namespace

std::u16string ValueToText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return u"";
    case Value::Kind::kBoolean: return value.boolean() ? u"Vrai" : u"Faux";
    case Value::Kind::kInteger: return Ascii(std::to_string(value.integer()));
    case Value::Kind::kCurrency: {
      const int64_t v = value.integer();
      const u128 magnitude = v < 0 ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
      return Ascii(ScaledDigits(magnitude, 4, v < 0));
    }
    case Value::Kind::kSingle: return Ascii(RealText(value.real(), 7));
    case Value::Kind::kDouble: return Ascii(RealText(value.real(), 15));
    case Value::Kind::kDateTime: return Ascii(DateText(value.real()));
    case Value::Kind::kText: return value.text();
    case Value::Kind::kBinary: return Ascii(HexText(value.bytes()));
    case Value::Kind::kGuid: return Ascii(GuidText(value.bytes()));
    case Value::Kind::kDecimal: {
      const jet::Decimal& d = value.decimal();
      const u128 magnitude = (static_cast<u128>(d.high) << 64) | d.low;
      return Ascii(ScaledDigits(magnitude, d.scale, d.negative));
    }
  }
  return u"";
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F' || c == u'\t'; }

std::u16string Trimmed(const std::u16string& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// The column's name and the text typed, for every refusal.
std::string Quoted(const std::u16string& s) { return "« " + Utf8(s) + " »"; }

Status NotANumber(const std::u16string& text, const ColumnInfo& column) {
  return Status::InvalidArgument("la colonne " + Quoted(column.name) + " attend un nombre : " +
                                     Quoted(text) + " n'en est pas un",
                                 kTypeMismatch);
}

Status TooLarge(const std::u16string& text, const ColumnInfo& column) {
  return Status::InvalidArgument(Quoted(text) + " est hors des limites de la colonne " +
                                     Quoted(column.name),
                                 kNumericOverflow);
}

// A number as typed: sign, digits, and the digits after the decimal separator
// (a comma or a point), blanks and a euro sign removed.
struct TypedNumber {
  bool negative = false;
  std::string whole;
  std::string fraction;
  std::string exponent;  // digits with their sign, reals only
};

bool ParseNumber(const std::u16string& text, bool allow_exponent, TypedNumber& out) {
  std::string s;
  for (char16_t c : text) {
    if (IsBlank(c)) continue;
    if (c > 0x7F && c != u'\u20AC') return false;
    s += c == u'\u20AC' ? '$' : static_cast<char>(c);
  }
  // The euro sign may stand before or after the number, not inside it.
  if (!s.empty() && s.back() == '$') s.pop_back();
  else if (!s.empty() && s.front() == '$') s.erase(0, 1);
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) out.negative = s[i++] == '-';
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out.whole += s[i++];
  if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out.fraction += s[i++];
  }
  if (out.whole.empty() && out.fraction.empty()) return false;
  if (allow_exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) out.exponent += s[i++];
    const size_t digits_start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out.exponent += s[i++];
    if (i == digits_start) return false;
  }
  return i == s.size();
}

// The number × 10^scale, rounded half away from zero; false on overflow of 128 bits.
bool ScaledMagnitude(const TypedNumber& n, int scale, u128& out) {
  std::string digits = n.whole;
  std::string fraction = n.fraction;
  bool round_up = false;
  if (static_cast<int>(fraction.size()) > scale) {
    round_up = fraction[static_cast<size_t>(scale)] >= '5';
    fraction.resize(static_cast<size_t>(scale));
  }
  fraction.append(static_cast<size_t>(scale) - fraction.size(), '0');
  digits += fraction;
  u128 v = 0;
  const u128 limit = ~static_cast<u128>(0) / 10;
  for (char c : digits) {
    if (v > limit) return false;
    v = v * 10 + static_cast<u128>(c - '0');
  }
  if (round_up) ++v;
  out = v;
  return true;
}

Result<Value> ToInteger(const std::u16string& text, const ColumnInfo& column) {
  TypedNumber n;
  if (!ParseNumber(text, false, n)) return NotANumber(text, column);
  if (n.fraction.find_first_not_of('0') != std::string::npos) {
    return Status::InvalidArgument("la colonne " + Quoted(column.name) +
                                       " attend un nombre entier : " + Quoted(text) +
                                       " n'en est pas un",
                                   kTypeMismatch);
  }
  u128 magnitude = 0;
  if (!ScaledMagnitude(n, 0, magnitude) || magnitude > (static_cast<u128>(1) << 63)) {
    return TooLarge(text, column);
  }
  const int64_t v = n.negative ? -static_cast<int64_t>(magnitude - 1) - 1 : static_cast<int64_t>(magnitude);
  int64_t low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
  if (column.type == ColumnType::kByte) low = 0, high = 255;
  if (column.type == ColumnType::kInteger) low = -32768, high = 32767;
  if (v < low || v > high) return TooLarge(text, column);
  return Value::Integer(v);
}

Result<Value> ToCurrency(const std::u16string& text, const ColumnInfo& column) {
  TypedNumber n;
  if (!ParseNumber(text, false, n)) return NotANumber(text, column);
  u128 magnitude = 0;
  if (!ScaledMagnitude(n, 4, magnitude) || magnitude > (static_cast<u128>(1) << 63) ||
      (!n.negative && magnitude == (static_cast<u128>(1) << 63))) {
    return TooLarge(text, column);
  }
  const int64_t v = n.negative ? -static_cast<int64_t>(magnitude - 1) - 1 : static_cast<int64_t>(magnitude);
  return Value::Currency(magnitude == 0 ? 0 : v);
}

Result<Value> ToReal(const std::u16string& text, const ColumnInfo& column) {
  TypedNumber n;
  if (!ParseNumber(text, true, n)) return NotANumber(text, column);
  std::string c_text = (n.negative ? "-" : "") + (n.whole.empty() ? "0" : n.whole) + "." +
                       (n.fraction.empty() ? "0" : n.fraction);
  if (!n.exponent.empty()) c_text += "e" + n.exponent;
  const double d = std::strtod(c_text.c_str(), nullptr);
  if (std::isinf(d)) return TooLarge(text, column);
  if (column.type == ColumnType::kSingle) {
    if (std::fabs(d) > std::numeric_limits<float>::max()) return TooLarge(text, column);
    return Value::Single(static_cast<float>(d));
  }
  return Value::Double(d);
}

Result<Value> ToDecimal(const std::u16string& text, const ColumnInfo& column) {
  TypedNumber n;
  if (!ParseNumber(text, false, n)) return NotANumber(text, column);
  u128 magnitude = 0;
  if (!ScaledMagnitude(n, column.decimal_scale, magnitude)) return TooLarge(text, column);
  u128 limit = 1;
  for (int i = 0; i < column.decimal_precision; ++i) limit *= 10;
  if (magnitude >= limit) return TooLarge(text, column);
  jet::Decimal d;
  d.negative = n.negative && magnitude != 0;
  d.high = static_cast<uint64_t>(magnitude >> 64);
  d.low = static_cast<uint64_t>(magnitude);
  d.scale = static_cast<uint8_t>(column.decimal_scale);
  d.precision = static_cast<uint8_t>(column.decimal_precision);
  return Value::Dec(d);
}

// Reads up to `max_digits` digits into `out`; false when there are none.
bool ReadField(const std::u16string& s, size_t& i, int max_digits, int& out) {
  int count = 0;
  out = 0;
  while (i < s.size() && count < max_digits && s[i] >= u'0' && s[i] <= u'9') {
    out = out * 10 + (s[i++] - u'0');
    ++count;
  }
  return count > 0;
}

bool ParseTime(const std::u16string& s, size_t& i, jet::CivilDateTime& c) {
  if (!ReadField(s, i, 2, c.hour) || i >= s.size() || s[i++] != u':') return false;
  if (!ReadField(s, i, 2, c.minute)) return false;
  if (i < s.size() && s[i] == u':') {
    ++i;
    if (!ReadField(s, i, 2, c.second)) return false;
  }
  return true;
}

bool ParseDate(const std::u16string& s, size_t& i, jet::CivilDateTime& c) {
  const size_t start = i;
  if (!ReadField(s, i, 2, c.day) || i >= s.size()) return false;
  const char16_t separator = s[i];
  if (separator != u'/' && separator != u'.' && separator != u'-') return false;
  ++i;
  if (!ReadField(s, i, 2, c.month) || i >= s.size() || s[i++] != separator) return false;
  const size_t year_start = i;
  if (!ReadField(s, i, 4, c.year)) return false;
  // Two-digit years fall in 1930-2029, as the French settings of the time did.
  if (i - year_start <= 2) c.year += c.year < 30 ? 2000 : 1900;
  return i > start;
}

Result<Value> ToDate(const std::u16string& text, const ColumnInfo& column) {
  const std::u16string s = Trimmed(text);
  jet::CivilDateTime c;
  c.hour = c.minute = c.second = 0;
  size_t i = 0;
  bool ok = false;
  if (s.find(u':') != std::u16string::npos && s.find_first_of(u"/.-") == std::u16string::npos) {
    ok = ParseTime(s, i, c);
  } else {
    ok = ParseDate(s, i, c);
    if (ok && i < s.size()) {
      while (i < s.size() && IsBlank(s[i])) ++i;
      ok = ParseTime(s, i, c);
    }
  }
  if (!ok || i != s.size() || !jet::IsValidCivil(c)) {
    return Status::InvalidArgument("la colonne " + Quoted(column.name) +
                                       " attend une date (jj/mm/aaaa hh:mm:ss) : " + Quoted(text) +
                                       " n'en est pas une",
                                   kTypeMismatch);
  }
  return Value::DateTime(jet::CivilToOleDate(c));
}

bool SameWord(const std::u16string& a, std::u16string_view b) { return jet::SameNameIgnoringCase(a, b); }

Result<Value> ToBoolean(const std::u16string& text, const ColumnInfo& column) {
  const std::u16string s = Trimmed(text);
  for (std::u16string_view yes : {u"Vrai", u"Oui", u"True", u"-1", u"1"}) {
    if (SameWord(s, yes)) return Value::Boolean(true);
  }
  for (std::u16string_view no : {u"Faux", u"Non", u"False", u"0"}) {
    if (SameWord(s, no)) return Value::Boolean(false);
  }
  return Status::InvalidArgument("la colonne " + Quoted(column.name) + " attend Vrai ou Faux : " +
                                     Quoted(text) + " n'est ni l'un ni l'autre",
                                 kTypeMismatch);
}

Result<Value> ToText(const std::u16string& text, const ColumnInfo& column) {
  if (column.type == ColumnType::kText && column.max_length > 0 &&
      text.size() > static_cast<size_t>(column.max_length)) {
    return Status::InvalidArgument(Quoted(text) + " est trop long pour la colonne " +
                                       Quoted(column.name) + " (" +
                                       std::to_string(column.max_length) + " caractères au plus)",
                                   kTextTooLong);
  }
  return Value::Text(text);
}

}  // namespace

Result<Value> TextToValue(const std::u16string& text, const ColumnInfo& column) {
  if (column.autonumber) {
    return Status::InvalidArgument("la colonne " + Quoted(column.name) +
                                       " est numérotée automatiquement : " + Quoted(text) +
                                       " ne peut y être écrit",
                                   kNotUpdatable);
  }
  const bool text_column = column.type == ColumnType::kText || column.type == ColumnType::kMemo;
  if (text.empty() || (!text_column && Trimmed(text).empty())) {
    if (column.required) {
      return Status::Constraint("la colonne " + Quoted(column.name) + " doit être renseignée",
                                kRequiredValue);
    }
    return Value::Null();
  }
  switch (column.type) {
    case ColumnType::kText:
    case ColumnType::kMemo: return ToText(text, column);
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: return ToInteger(text, column);
    case ColumnType::kCurrency: return ToCurrency(text, column);
    case ColumnType::kSingle:
    case ColumnType::kDouble: return ToReal(text, column);
    case ColumnType::kDecimal: return ToDecimal(text, column);
    case ColumnType::kDateTime: return ToDate(text, column);
    case ColumnType::kBoolean: return ToBoolean(text, column);
    case ColumnType::kBinary:
    case ColumnType::kOle:
    case ColumnType::kGuid: break;
  }
  return Status::InvalidArgument("la colonne " + Quoted(column.name) +
                                     " ne peut pas être modifiée depuis la fenêtre : " + Quoted(text),
                                 kNotUpdatable);
}

}  // namespace zorpa::platform
