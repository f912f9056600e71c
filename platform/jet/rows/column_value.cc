#include "platform/jet/rows/column_value.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/jet/base/extended_date.h"
#include "platform/jet/base/guid_text.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

using u128 = unsigned __int128;

// The text as given, cut when very long, for messages.
std::string Shown(std::u16string_view text) {
  if (text.size() > 60) return Utf16ToUtf8(text.substr(0, 57)) + "…";
  return Utf16ToUtf8(text);
}

Status NotANumber(const ColumnTarget& c, std::u16string_view text) {
  return Status::InvalidArgument("la colonne " + Quoted(c.name) + " attend un nombre : " + Quoted(Shown(text)) +
                                     " n'en est pas un (chiffres décimaux seulement, par exemple 12,5)",
                                 errors::kTypeConversion);
}

Status OutOfLimits(const ColumnTarget& c, const std::string& shown, const std::string& limits) {
  return Status::InvalidArgument(Quoted(shown) + " est hors des limites de la colonne " + Quoted(c.name) + " (" +
                                     std::string(ColumnTypeName(c.type)) + " : " + limits + ")",
                                 errors::kNumericOverflow);
}

std::string IntegerLimits(ColumnType type) {
  switch (type) {
    case ColumnType::kByte: return "de 0 à 255";
    case ColumnType::kInteger: return "de -32 768 à 32 767";
    case ColumnType::kBigInt: return "de -9 223 372 036 854 775 808 à 9 223 372 036 854 775 807";
    default: return "de -2 147 483 648 à 2 147 483 647";
  }
}

void IntegerRange(ColumnType type, int64_t* low, int64_t* high) {
  *low = std::numeric_limits<int32_t>::min();
  *high = std::numeric_limits<int32_t>::max();
  if (type == ColumnType::kByte) *low = 0, *high = 255;
  if (type == ColumnType::kInteger) *low = -32768, *high = 32767;
  if (type == ColumnType::kBigInt) *low = std::numeric_limits<int64_t>::min(), *high = std::numeric_limits<int64_t>::max();
}

constexpr const char* kCurrencyLimits = "de -922 337 203 685 477,5808 à 922 337 203 685 477,5807";
constexpr const char* kSingleLimits = "±3,402823E+38 au plus";
// Written to the last digit: the value rounded to 15 digits (1,79769313486232E+308)
// is itself beyond the largest double, and a user who typed it would be refused.
constexpr const char* kDoubleLimits = "±1,7976931348623157E+308 au plus";
constexpr const char* kDateLimits = "du 01/01/100 au 31/12/9999";

std::string DecimalLimits(const ColumnTarget& c) {
  return std::to_string(c.precision) + " chiffres au plus, dont " + std::to_string(c.scale) + " après la virgule";
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F' || c == u'\t'; }

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number written in decimal: ±digits × 10^exponent, the digits without
// their leading zeros.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
  bool zero() const { return digits.empty(); }
};

// Exponents beyond this put any number outside every column's limits (or
// make it zero); capping them keeps the arithmetic below small.
constexpr int64_t kExponentCap = 100000;

// Sign, digits, one decimal separator (point or comma), digits, and for
// `exponent_allowed` E±digits. In the French style, blanks may group the
// digits and a euro sign may stand at either end. Everything else fails.
bool ReadDecimal(std::u16string_view text, TextStyle style, DecimalNumber* out) {
  std::string s;
  for (char16_t c : Trimmed(text)) {
    if (style == TextStyle::kFrench && IsBlank(c)) continue;
    if (style == TextStyle::kFrench && c == u'\u20AC') {
      s += '$';
      continue;
    }
    if (c > 0x7F || c == '$') return false;
    s += char(c);
  }
  if (!s.empty() && s.back() == '$') s.pop_back();
  else if (!s.empty() && s.front() == '$') s.erase(0, 1);
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) out->negative = s[i++] == '-';
  std::string whole, fraction;
  while (i < s.size() && IsDigit(s[i])) whole += s[i++];
  if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) fraction += s[i++];
  }
  if (whole.empty() && fraction.empty()) return false;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) minus = s[i++] == '-';
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start) return false;
    if (minus) exponent = -exponent;
  }
  if (i != s.size()) return false;
  std::string digits = whole + fraction;
  exponent -= int64_t(fraction.size());
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out->digits.clear();
    out->exponent = 0;
    return true;
  }
  digits.erase(0, first);
  // Trailing zeros go into the exponent.
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  out->digits = std::move(digits);
  out->exponent = std::clamp<int64_t>(exponent, -kExponentCap, kExponentCap);
  return true;
}

// |n| × 10^scale rounded half to even, or none when it passes 10^38.
// `inexact` tells whether digits were dropped.
std::optional<u128> Scaled(const DecimalNumber& n, int scale, bool* inexact) {
  *inexact = false;
  if (n.zero()) return u128(0);
  int64_t shift = n.exponent + scale;
  std::string kept = n.digits;
  bool round_up = false;
  if (shift < 0) {
    size_t cut = size_t(-shift);
    std::string dropped = cut >= kept.size() ? std::string(cut - kept.size(), '0') + kept : kept.substr(kept.size() - cut);
    kept = cut >= kept.size() ? std::string() : kept.substr(0, kept.size() - cut);
    *inexact = true;
    char first = dropped[0];
    bool rest_zero = dropped.find_first_not_of('0', 1) == std::string::npos;
    bool last_odd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    round_up = first > '5' || (first == '5' && (!rest_zero || last_odd));
  } else {
    if (kept.size() + size_t(shift) > 38) return std::nullopt;
    kept.append(size_t(shift), '0');
  }
  if (kept.size() > 38) return std::nullopt;
  u128 v = 0;
  for (char c : kept) v = v * 10 + u128(c - '0');
  if (round_up) ++v;
  return v;
}

std::string Digits(u128 v) {
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

Result<Value> ToInteger(const ColumnTarget& c, std::u16string_view text, TextStyle style) {
  DecimalNumber n;
  if (!ReadDecimal(text, style, &n)) return NotANumber(c, text);
  bool inexact = false;
  std::optional<u128> magnitude = Scaled(n, 0, &inexact);
  if (inexact)
    return Status::InvalidArgument(
        "la colonne " + Quoted(c.name) + " attend un nombre entier : " + Quoted(Shown(text)) + " n'en est pas un",
        errors::kTypeConversion);
  int64_t low, high;
  IntegerRange(c.type, &low, &high);
  if (!magnitude || *magnitude > u128(1) << 63 || (!n.negative && *magnitude == u128(1) << 63))
    return OutOfLimits(c, Shown(text), IntegerLimits(c.type));
  const int64_t v = n.negative ? int64_t(0 - uint64_t(*magnitude)) : int64_t(*magnitude);
  if (v < low || v > high) return OutOfLimits(c, Shown(text), IntegerLimits(c.type));
  return Value::Integer(v);
}

Result<Value> ToCurrency(const ColumnTarget& c, std::u16string_view text, TextStyle style) {
  DecimalNumber n;
  if (!ReadDecimal(text, style, &n)) return NotANumber(c, text);
  bool inexact = false;
  std::optional<u128> magnitude = Scaled(n, 4, &inexact);
  const u128 limit = u128(1) << 63;  // 922 337 203 685 477,5808
  if (!magnitude || *magnitude > limit || (!n.negative && *magnitude == limit))
    return OutOfLimits(c, Shown(text), kCurrencyLimits);
  if (*magnitude == 0) return Value::Currency(0);
  int64_t v = n.negative ? int64_t(0 - uint64_t(*magnitude)) : int64_t(*magnitude);
  return Value::Currency(v);
}

Result<Value> ToDecimal(const ColumnTarget& c, std::u16string_view text, TextStyle style) {
  DecimalNumber n;
  if (!ReadDecimal(text, style, &n)) return NotANumber(c, text);
  bool inexact = false;
  std::optional<u128> magnitude = Scaled(n, c.scale, &inexact);
  if (!magnitude || int(Digits(*magnitude).size()) > c.precision) return OutOfLimits(c, Shown(text), DecimalLimits(c));
  Decimal d;
  d.negative = n.negative && *magnitude != 0;
  d.high = uint64_t(*magnitude >> 64);
  d.low = uint64_t(*magnitude);
  d.scale = uint8_t(c.scale);
  d.precision = uint8_t(c.precision);
  return Value::Dec(d);
}

Result<Value> ToReal(const ColumnTarget& c, std::u16string_view text, TextStyle style) {
  DecimalNumber n;
  if (!ReadDecimal(text, style, &n)) return NotANumber(c, text);
  bool single = c.type == ColumnType::kSingle;
  if (n.zero()) return single ? Value::Single(0.0f) : Value::Double(0.0);
  // Only digits and an exponent reach strtod: nothing it could read as
  // hexadecimal, NaN or infinity.
  std::string plain = (n.negative ? "-" : "") + n.digits + "e" + std::to_string(n.exponent);
  errno = 0;
  if (single) {
    float f = std::strtof(plain.c_str(), nullptr);
    if (std::isinf(f)) return OutOfLimits(c, Shown(text), kSingleLimits);
    return Value::Single(f);
  }
  double d = std::strtod(plain.c_str(), nullptr);
  if (std::isinf(d)) return OutOfLimits(c, Shown(text), kDoubleLimits);
  return Value::Double(d);
}

// Up to `max_digits` digits; false when there are none.
bool ReadField(std::u16string_view s, size_t& i, int max_digits, int& out) {
  int count = 0;
  out = 0;
  while (i < s.size() && count < max_digits && s[i] >= u'0' && s[i] <= u'9') {
    out = out * 10 + (s[i++] - u'0');
    ++count;
  }
  return count > 0;
}

// `fraction`, when given, takes the digits after the seconds' point
// (12:30:15.25), as export writes a time off a whole second.
bool ReadTime(std::u16string_view s, size_t& i, CivilDateTime& c, std::string* fraction = nullptr) {
  if (!ReadField(s, i, 2, c.hour) || i >= s.size() || s[i++] != u':') return false;
  if (!ReadField(s, i, 2, c.minute)) return false;
  if (i < s.size() && s[i] == u':') {
    ++i;
    if (!ReadField(s, i, 2, c.second)) return false;
    if (fraction && i + 1 < s.size() && s[i] == u'.' && s[i + 1] >= u'0' && s[i + 1] <= u'9') {
      for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) fraction->push_back(char(s[i]));
    }
  }
  return true;
}

// jj/mm/aaaa (or with . or -), two-digit years in 1930 … 2029.
bool ReadFrenchDate(std::u16string_view s, size_t& i, CivilDateTime& c) {
  if (!ReadField(s, i, 2, c.day) || i >= s.size()) return false;
  const char16_t separator = s[i];
  if (separator != u'/' && separator != u'.' && separator != u'-') return false;
  ++i;
  if (!ReadField(s, i, 2, c.month) || i >= s.size() || s[i++] != separator) return false;
  const size_t year_start = i;
  if (!ReadField(s, i, 4, c.year)) return false;
  if (i - year_start <= 2) c.year += c.year < 30 ? 2000 : 1900;
  return true;
}

// aaaa-mm-jj, the year in four digits.
bool ReadIsoDate(std::u16string_view s, size_t& i, CivilDateTime& c) {
  size_t start = i;
  if (!ReadField(s, i, 4, c.year) || i - start != 4 || i >= s.size() || s[i++] != u'-') return false;
  start = i;
  if (!ReadField(s, i, 2, c.month) || i - start != 2 || i >= s.size() || s[i++] != u'-') return false;
  start = i;
  return ReadField(s, i, 2, c.day) && i - start == 2;
}

Result<Value> ToDate(const ColumnTarget& c, std::u16string_view text, TextStyle style) {
  std::u16string_view s = Trimmed(text);
  CivilDateTime civil;
  civil.hour = civil.minute = civil.second = 0;
  std::string fraction;  // of the second, from a CSV
  size_t i = 0;
  bool ok;
  if (style == TextStyle::kFrench && s.find(u':') != std::u16string_view::npos &&
      s.find_first_of(u"/.-") == std::u16string_view::npos) {
    ok = ReadTime(s, i, civil);
  } else {
    ok = style == TextStyle::kFrench ? ReadFrenchDate(s, i, civil) : ReadIsoDate(s, i, civil);
    if (ok && i < s.size()) {
      bool separated = false;
      while (i < s.size() && (IsBlank(s[i]) || (style == TextStyle::kCsv && s[i] == u'T' && !separated))) {
        ++i;
        separated = true;
      }
      ok = separated && ReadTime(s, i, civil, style == TextStyle::kCsv ? &fraction : nullptr);
    }
  }
  if (!ok || i != s.size() || !IsValidCivil(civil)) {
    std::string form = style == TextStyle::kFrench ? "jj/mm/aaaa hh:mm:ss" : "AAAA-MM-JJ HH:MM:SS";
    return Status::InvalidArgument("la colonne " + Quoted(c.name) + " attend une date (" + form +
                                       ") : " + Quoted(Shown(text)) + " n'en est pas une",
                                   errors::kTypeConversion);
  }
  if (civil.year < 100 || civil.year > 9999) return OutOfLimits(c, Shown(text), kDateLimits);
  return Value::DateTime(CivilToOleDate(civil, fraction));
}

Result<Value> ToBoolean(const ColumnTarget& c, std::u16string_view text) {
  std::optional<bool> b = BooleanWord(Trimmed(text));
  if (b) return Value::Boolean(*b);
  return Status::InvalidArgument("la colonne " + Quoted(c.name) + " attend Vrai ou Faux : " + Quoted(Shown(text)) +
                                     " n'est ni l'un ni l'autre (Vrai/Faux, Oui/Non, True/False, 1/0/-1)",
                                 errors::kTypeConversion);
}

Result<Value> ToBinary(const ColumnTarget& c, std::u16string_view text) {
  std::u16string_view s = Trimmed(text);
  std::vector<uint8_t> bytes;
  bool ok = s.size() % 2 == 0;
  for (size_t i = 0; ok && i < s.size(); i += 2) {
    int hi = HexDigitValue(s[i]), lo = HexDigitValue(s[i + 1]);
    ok = hi >= 0 && lo >= 0;
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  if (!ok)
    return Status::InvalidArgument(
        "la colonne " + Quoted(c.name) + " attend des octets en hexadécimal : " + Quoted(Shown(text)) + " n'en est pas",
        errors::kTypeConversion);
  Value v = Value::Binary(std::move(bytes));
  ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, v));
  return v;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, the first three groups stored little-endian.
Result<Value> ToGuid(const ColumnTarget& c, std::u16string_view text) {
  std::u16string_view s = Trimmed(text);
  if (s.size() == 38 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, 36);
  std::optional<std::array<uint8_t, 16>> g = GuidFromText(s);
  if (!g)
    return Status::InvalidArgument("la colonne " + Quoted(c.name) +
                                       " attend un identifiant {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} : " +
                                       Quoted(Shown(text)) + " n'en est pas un",
                                   errors::kTypeConversion);
  return Value::Guid(*g);
}

Value::Kind KindFor(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return Value::Kind::kBoolean;
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kBigInt:
    case ColumnType::kComplex: return Value::Kind::kInteger;
    case ColumnType::kCurrency: return Value::Kind::kCurrency;
    case ColumnType::kSingle: return Value::Kind::kSingle;
    case ColumnType::kDouble: return Value::Kind::kDouble;
    case ColumnType::kDateTime: return Value::Kind::kDateTime;
    case ColumnType::kText:
    case ColumnType::kMemo:
    case ColumnType::kExtendedDate: return Value::Kind::kText;
    case ColumnType::kGuid: return Value::Kind::kGuid;
    case ColumnType::kDecimal: return Value::Kind::kDecimal;
    default: return Value::Kind::kBinary;
  }
}

std::string RealShown(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infini" : "+Infini";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.9g", d);
  return buffer;
}

}  // namespace

ColumnTarget ColumnTarget::Of(JetVersion version, const ColumnDef& column) {
  ColumnTarget t;
  t.name = column.name;
  t.type = column.type;
  if (column.type == ColumnType::kText) t.max_chars = column.max_chars(version);
  if (column.type == ColumnType::kBinary) t.max_bytes = column.length;
  t.precision = column.precision;
  t.scale = column.scale;
  return t;
}

std::optional<bool> BooleanWord(std::u16string_view word) {
  for (std::u16string_view yes : {u"Vrai", u"Oui", u"True", u"Yes", u"-1", u"1"})
    if (SameNameIgnoringCase(word, yes)) return true;
  for (std::u16string_view no : {u"Faux", u"Non", u"False", u"No", u"0"})
    if (SameNameIgnoringCase(word, no)) return false;
  return std::nullopt;
}

std::string DescribeValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "Null";
    case Value::Kind::kBoolean: return v.boolean() ? "Vrai" : "Faux";
    case Value::Kind::kInteger: return std::to_string(v.integer());
    case Value::Kind::kCurrency: {
      int64_t units = v.integer();
      uint64_t m = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%s%llu,%04u", units < 0 ? "-" : "", (unsigned long long)(m / 10000),
                    unsigned(m % 10000));
      return buffer;
    }
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: return RealShown(v.real());
    case Value::Kind::kDateTime: {
      if (!std::isfinite(v.real())) return RealShown(v.real());
      if (std::fabs(v.real()) > 3e6) return "jour " + RealShown(v.real());
      CivilDateTime c = OleDateToCivil(v.real());
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", c.day, c.month, c.year, c.hour, c.minute,
                    c.second);
      return buffer;
    }
    case Value::Kind::kText: return Shown(v.text());
    case Value::Kind::kBinary:
    case Value::Kind::kGuid: return std::to_string(v.bytes().size()) + " octets";
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      std::string digits = Digits((u128(d.high) << 64) | d.low);
      if (d.scale > 0) {
        if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
        digits.insert(digits.size() - d.scale, ",");
      }
      return (d.negative ? "-" : "") + digits;
    }
  }
  return "?";
}

Status CheckColumnValue(const ColumnTarget& c, const Value& v) {
  if (v.is_null()) return Status::Ok();
  if (v.kind() != KindFor(c.type))
    return Status::InvalidArgument("la colonne " + Quoted(c.name) + " (" + std::string(ColumnTypeName(c.type)) +
                                       ") ne peut pas recevoir la valeur " + Quoted(DescribeValue(v)),
                                   errors::kTypeMismatch);
  switch (c.type) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kBigInt: {
      int64_t low, high;
      IntegerRange(c.type, &low, &high);
      if (v.integer() < low || v.integer() > high)
        return OutOfLimits(c, DescribeValue(v), IntegerLimits(c.type));
      return Status::Ok();
    }
    // NaN and the infinities are numbers a real column holds when another
    // program stored them: kept as they are when their row changes, and given
    // back by import from export. Typed input never makes them: its readers
    // take decimal digits only, and arithmetic refuses an overflow.
    case ColumnType::kSingle:
      if (std::isfinite(v.real()) && std::fabs(v.real()) > double(FLT_MAX))
        return OutOfLimits(c, DescribeValue(v), kSingleLimits);
      return Status::Ok();
    case ColumnType::kDouble: return Status::Ok();
    case ColumnType::kDateTime: {
      double day = std::trunc(v.real());
      if (!std::isfinite(v.real()) || day < kFirstOleDay || day > kLastOleDay)
        return OutOfLimits(c, DescribeValue(v), kDateLimits);
      return Status::Ok();
    }
    case ColumnType::kText:
    case ColumnType::kMemo:
      if (v.text().find(u'\0') != std::u16string::npos)
        return Status::InvalidArgument("la colonne " + Quoted(c.name) +
                                           " ne peut pas recevoir de caractère NUL (dans " + Quoted(Shown(v.text())) +
                                           ")",
                                       errors::kTypeConversion);
      if (c.max_chars > 0 && v.text().size() > size_t(c.max_chars))
        return Status::Constraint(Quoted(Shown(v.text())) + " est trop long pour la colonne " + Quoted(c.name) + " (" +
                                      std::to_string(c.max_chars) + " caractères au plus)",
                                  errors::kFieldTooSmall);
      return Status::Ok();
    case ColumnType::kBinary:
      if (c.max_bytes > 0 && v.bytes().size() > size_t(c.max_bytes))
        return Status::Constraint("la valeur est trop longue pour la colonne " + Quoted(c.name) + " (" +
                                      std::to_string(c.max_bytes) + " octets au plus)",
                                  errors::kFieldTooSmall);
      return Status::Ok();
    case ColumnType::kGuid:
      if (v.bytes().size() != 16)
        return Status::InvalidArgument("la colonne " + Quoted(c.name) + " attend un identifiant de 16 octets",
                                       errors::kTypeConversion);
      return Status::Ok();
    case ColumnType::kDecimal: {
      const Decimal& d = v.decimal();
      if (d.scale != c.scale)
        return Status::InvalidArgument("la colonne " + Quoted(c.name) + " attend " + std::to_string(c.scale) +
                                           " décimales : la valeur " + Quoted(DescribeValue(v)) + " en a " +
                                           std::to_string(d.scale),
                                       errors::kTypeConversion);
      if (int(Digits((u128(d.high) << 64) | d.low).size()) > c.precision)
        return OutOfLimits(c, DescribeValue(v), DecimalLimits(c));
      return Status::Ok();
    }
    default: return Status::Ok();
  }
}

Result<Value> ParseColumnText(const ColumnTarget& c, std::u16string_view text, TextStyle style) {
  switch (c.type) {
    case ColumnType::kText:
    case ColumnType::kMemo: {
      Value v = Value::Text(std::u16string(text));
      ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, v));
      return v;
    }
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kBigInt: return ToInteger(c, text, style);
    case ColumnType::kExtendedDate: {
      // Kept in the form a reader shows, whichever form it was written in,
      // so that it compares with the stored values as their text.
      std::optional<ExtendedDate> date = ParseExtendedDate(Utf16ToUtf8(text));
      if (!date)
        return Status::InvalidArgument(Quoted(Shown(text)) + " n'est pas une date étendue (AAAA.MM.JJ hh:mm:ss.fffffff) "
                                       "pour la colonne " + Quoted(c.name),
                                       errors::kTypeMismatch);
      return Value::Text(Utf8ToUtf16(ExtendedDateText(*date)));
    }
    case ColumnType::kCurrency: return ToCurrency(c, text, style);
    case ColumnType::kSingle:
    case ColumnType::kDouble: return ToReal(c, text, style);
    case ColumnType::kDecimal: return ToDecimal(c, text, style);
    case ColumnType::kDateTime: return ToDate(c, text, style);
    case ColumnType::kBoolean: return ToBoolean(c, text);
    case ColumnType::kBinary:
    case ColumnType::kOle:
      if (style == TextStyle::kCsv) return ToBinary(c, text);
      break;
    case ColumnType::kGuid:
      if (style == TextStyle::kCsv) return ToGuid(c, text);
      break;
    default: break;
  }
  return Status::InvalidArgument(
      "la colonne " + Quoted(c.name) + " ne peut pas être modifiée depuis la fenêtre : " + Quoted(Shown(text)),
      errors::kNotUpdatable);
}

}  // namespace zorpa::jet
