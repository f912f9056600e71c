#include "platform/data/value_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {

namespace {

using jet::ColumnType;

using u128 = unsigned __int128;

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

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

// The column's name and the text typed, in every refusal.
using jet::Quoted;

}  // namespace

Result<Value> TextToValue(const std::u16string& text, const ColumnInfo& column) {
  if (column.autonumber) {
    return Status::InvalidArgument("la colonne " + Quoted(column.name) +
                                       " est numérotée automatiquement : " + Quoted(text) + " ne peut y être écrit",
                                   jet::errors::kNotUpdatable);
  }
  const bool text_column = column.type == ColumnType::kText || column.type == ColumnType::kMemo;
  if (text.empty() || (!text_column && Trimmed(text).empty())) {
    if (column.required) {
      return Status::Constraint("la colonne " + Quoted(column.name) + " doit être renseignée",
                                jet::errors::kValueRequired);
    }
    return Value::Null();
  }
  jet::ColumnTarget target;
  target.name = column.name;
  target.type = column.type;
  target.max_chars = column.type == ColumnType::kText ? column.max_length : 0;
  target.precision = column.decimal_precision;
  target.scale = column.decimal_scale;
  return jet::ParseColumnText(target, text, jet::TextStyle::kFrench);
}

}  // namespace zorpa::platform
