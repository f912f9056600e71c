#include "platform/jet/sql/sql_value_cast.h"

#include "platform/jet/base/extended_date.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/jet/base/extended_date.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr int kMostDecimalScale = 28;

// A whole or fixed-point number: mantissa / 10^scale.
struct Exact {
  i128 mantissa = 0;
  int scale = 0;
};

enum class NumberKind { kInteger, kCurrency, kDecimal, kReal, kDate };

i128 Pow10(int n) {
  i128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// |x| below 10^37 leaves room for one more step without overflow.
bool Small(i128 x) {
  static const i128 kLimit = Pow10(37);
  return x < kLimit && x > -kLimit;
}

std::optional<NumberKind> KindOfNumber(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger: return NumberKind::kInteger;
    case Value::Kind::kCurrency: return NumberKind::kCurrency;
    case Value::Kind::kDecimal: return NumberKind::kDecimal;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: return NumberKind::kReal;
    case Value::Kind::kDateTime: return NumberKind::kDate;
    default: return std::nullopt;
  }
}

Exact ExactOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBoolean: return Exact{v.boolean() ? -1 : 0, 0};
    case Value::Kind::kInteger: return Exact{v.integer(), 0};
    case Value::Kind::kCurrency: return Exact{v.integer(), 4};
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      i128 m = i128((u128(d.high) << 64) | d.low);
      return Exact{d.negative ? -m : m, d.scale};
    }
    default: return Exact{};
  }
}

double RealOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime: return v.real();
    default: {
      Exact e = ExactOf(v);
      return double(e.mantissa) / std::pow(10.0, e.scale);
    }
  }
}

// Half to even, to `scale` decimals.
i128 RoundedMantissa(const Exact& e, int scale) {
  if (e.scale <= scale) return e.mantissa * Pow10(scale - e.scale);
  i128 divisor = Pow10(e.scale - scale);
  i128 q = e.mantissa / divisor, r = e.mantissa % divisor;
  i128 twice = (r < 0 ? -r : r) * 2;
  if (twice > divisor || (twice == divisor && (q % 2 != 0))) q += e.mantissa < 0 ? -1 : 1;
  return q;
}

std::string ExactText(const Exact& e) {
  u128 m = e.mantissa < 0 ? u128(-e.mantissa) : u128(e.mantissa);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(m % 10)));
    m /= 10;
  } while (m);
  if (e.scale > 0) {
    if (int(digits.size()) <= e.scale) digits.insert(0, size_t(e.scale) - digits.size() + 1, '0');
    digits.insert(digits.size() - size_t(e.scale), ".");
  }
  return (e.mantissa < 0 ? "-" : "") + digits;
}

Value ExactValue(const Exact& e, NumberKind kind) {
  if (kind == NumberKind::kInteger && e.scale == 0 && e.mantissa >= INT64_MIN && e.mantissa <= INT64_MAX)
    return Value::Integer(int64_t(e.mantissa));
  if (kind == NumberKind::kCurrency) {
    i128 m = RoundedMantissa(e, 4);
    if (m >= INT64_MIN && m <= INT64_MAX) return Value::Currency(int64_t(m));
    return Value::Double(double(m) / 1e4);
  }
  Exact d = e;
  if (d.scale > kMostDecimalScale) d = Exact{RoundedMantissa(e, kMostDecimalScale), kMostDecimalScale};
  Decimal out;
  out.negative = d.mantissa < 0;
  u128 m = d.mantissa < 0 ? u128(-d.mantissa) : u128(d.mantissa);
  out.high = uint64_t(m >> 64);
  out.low = uint64_t(m);
  out.scale = uint8_t(d.scale);
  int digits = 0;
  for (u128 k = m; k; k /= 10) ++digits;
  out.precision = uint8_t(std::max(digits, d.scale));
  return Value::Dec(out);
}

Status Mismatch(const Value& a, char16_t op, const Value& b) {
  std::string o = Utf16ToUtf8(std::u16string(1, op));
  return Status::InvalidArgument("types incompatibles dans l'expression : " +
                                 Quoted(DescribeValue(a) + " " + o + " " + DescribeValue(b)));
}

std::string Shown(double d) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15G", d);
  std::string s = buffer;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

Result<std::u16string> DateText(double ole) {
  if (!std::isfinite(ole) || std::fabs(ole) > 3e6) return Status::InvalidArgument("date hors limites");
  CivilDateTime c = OleDateToCivil(ole);
  char buffer[48];
  bool has_day = !(c.year == 1899 && c.month == 12 && c.day == 30);
  bool has_time = c.hour || c.minute || c.second;
  std::string s;
  if (has_day || !has_time) {
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", c.day, c.month, c.year);
    s = buffer;
  }
  if (has_time) {
    std::snprintf(buffer, sizeof buffer, "%s%02d:%02d:%02d", s.empty() ? "" : " ", c.hour, c.minute, c.second);
    s += buffer;
  }
  return Utf8ToUtf16(s);
}

// A date worked out by arithmetic, refused past the days Access keeps: left
// alone, it would be shown as some other date, or none.
Result<Value> DateInRange(double ole) {
  const double day = std::trunc(ole);
  if (!std::isfinite(ole) || day < kFirstOleDay || day > kLastOleDay)
    return Status::InvalidArgument("la date calculée est hors des limites (du 01/01/100 au 31/12/9999)");
  return Value::DateTime(ole);
}

bool IsWholeTarget(ColumnType t) {
  return t == ColumnType::kByte || t == ColumnType::kInteger || t == ColumnType::kLong || t == ColumnType::kBigInt;
}

}  // namespace

Result<Value> Arithmetic(char16_t op, const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return Value::Null();
  // + joins two texts, as in Jet.
  if (op == u'+' && a.kind() == Value::Kind::kText && b.kind() == Value::Kind::kText) return Value::Text(a.text() + b.text());
  std::optional<NumberKind> ka = KindOfNumber(a), kb = KindOfNumber(b);
  if (!ka || !kb) return Mismatch(a, op, b);
  const bool date_a = *ka == NumberKind::kDate, date_b = *kb == NumberKind::kDate;
  if (date_a || date_b) {
    double x = RealOf(a), y = RealOf(b);
    if (op == u'+' && !(date_a && date_b)) return DateInRange(x + y);
    if (op == u'-' && date_a && !date_b) return DateInRange(x - y);
    if (op == u'-' && date_a && date_b) return Value::Double(x - y);
    return Mismatch(a, op, b);
  }
  if (op == u'/' || *ka == NumberKind::kReal || *kb == NumberKind::kReal) {
    double x = RealOf(a), y = RealOf(b);
    if (op == u'/' && y == 0) return Status::InvalidArgument("division par zéro");
    double r = op == u'+' ? x + y : op == u'-' ? x - y : op == u'*' ? x * y : x / y;
    if (!std::isfinite(r)) return Status::InvalidArgument("dépassement de capacité dans l'expression");
    return Value::Double(r);
  }
  NumberKind kind = (*ka == NumberKind::kDecimal || *kb == NumberKind::kDecimal) ? NumberKind::kDecimal
                    : (*ka == NumberKind::kCurrency || *kb == NumberKind::kCurrency) ? NumberKind::kCurrency
                                                                                      : NumberKind::kInteger;
  Exact x = ExactOf(a), y = ExactOf(b);
  Exact r;
  bool fits = Small(x.mantissa) && Small(y.mantissa);
  if (op == u'*') {
    if (fits) {
      // |x|, |y| < 10^37 is not enough for the product: check the digits.
      long double p = (long double)x.mantissa * (long double)y.mantissa;
      fits = std::fabs(p) < 1e37L;
    }
    r = Exact{fits ? x.mantissa * y.mantissa : 0, x.scale + y.scale};
  } else {
    int scale = std::max(x.scale, y.scale);
    fits = fits && scale <= 30;
    if (fits) {
      i128 xm = x.mantissa * Pow10(scale - x.scale), ym = y.mantissa * Pow10(scale - y.scale);
      fits = Small(xm) && Small(ym);
      r = Exact{op == u'+' ? xm + ym : xm - ym, scale};
    }
  }
  if (!fits) {
    double xd = RealOf(a), yd = RealOf(b);
    return Value::Double(op == u'+' ? xd + yd : op == u'-' ? xd - yd : xd * yd);
  }
  if (kind == NumberKind::kInteger && (r.mantissa > INT64_MAX || r.mantissa < INT64_MIN)) return Value::Double(double(r.mantissa));
  return ExactValue(r, kind);
}

Result<Value> Negate(const Value& a) {
  if (a.is_null()) return Value::Null();
  switch (a.kind()) {
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
      if (a.integer() == INT64_MIN) return Value::Double(-double(a.integer()));
      return Value::Integer(-(a.boolean() && a.kind() == Value::Kind::kBoolean ? -1 : a.integer()));
    case Value::Kind::kCurrency: return Value::Currency(-a.integer());
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: return Value::Double(-a.real());
    case Value::Kind::kDateTime: return DateInRange(-a.real());
    case Value::Kind::kDecimal: {
      Decimal d = a.decimal();
      d.negative = !d.negative;
      return Value::Dec(d);
    }
    default:
      return Status::InvalidArgument("types incompatibles dans l'expression : " + Quoted("-" + DescribeValue(a)));
  }
}

Result<std::u16string> ValueAsText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return std::u16string();
    case Value::Kind::kText: return v.text();
    case Value::Kind::kBoolean: return std::u16string(v.boolean() ? u"Vrai" : u"Faux");
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
    case Value::Kind::kDecimal: {
      Exact e = ExactOf(v);
      std::string s = ExactText(e);
      if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
      }
      for (char& c : s)
        if (c == '.') c = ',';
      return Utf8ToUtf16(s);
    }
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: return Utf8ToUtf16(Shown(v.real()));
    case Value::Kind::kDateTime: return DateText(v.real());
    case Value::Kind::kGuid:
    case Value::Kind::kBinary:
      return Status::InvalidArgument("une valeur binaire ne peut pas s'écrire comme du texte");
  }
  return std::u16string();
}

Result<Value> CastToColumn(const ColumnTarget& c, const Value& v) {
  if (v.is_null()) return v;
  // Made only for a refusal: a value that fits pays for no message.
  auto column = [&] { return "la colonne " + Quoted(c.name) + " (" + std::string(ColumnTypeName(c.type)) + ")"; };
  auto refuse = [&]() -> Status {
    return Status::InvalidArgument(column() + " ne peut pas recevoir la valeur " + Quoted(DescribeValue(v)));
  };
  std::optional<NumberKind> number = KindOfNumber(v);
  switch (c.type) {
    case ColumnType::kText:
    case ColumnType::kMemo: {
      if (v.kind() == Value::Kind::kText) {
        ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, v));
        return v;
      }
      Result<std::u16string> text = ValueAsText(v);
      if (!text.ok()) return refuse();
      Value t = Value::Text(std::move(*text));
      ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, t));
      return t;
    }
    case ColumnType::kBoolean:
      if (v.kind() == Value::Kind::kBoolean) return v;
      if (v.kind() == Value::Kind::kText) {
        if (std::optional<bool> b = BooleanWord(v.text())) return Value::Boolean(*b);
        return refuse();
      }
      if (number && *number != NumberKind::kDate) return Value::Boolean(RealOf(v) != 0);
      return refuse();
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kBigInt:
    case ColumnType::kCurrency:
    case ColumnType::kDecimal: {
      if (v.kind() == Value::Kind::kText) return ParseColumnText(c, v.text(), TextStyle::kCsv);
      if (!number) return refuse();
      int scale = IsWholeTarget(c.type) ? 0 : c.type == ColumnType::kCurrency ? 4 : c.scale;
      std::string text;
      if (*number == NumberKind::kReal || *number == NumberKind::kDate) {
        double d = RealOf(v);
        if (!std::isfinite(d)) return refuse();
        double scaled = std::nearbyint(d * std::pow(10.0, scale));  // half to even
        if (std::fabs(scaled) >= 1e37) return ParseColumnText(c, Utf8ToUtf16(Shown(d)), TextStyle::kCsv);
        text = ExactText(Exact{i128(scaled), scale});
      } else {
        Exact e = ExactOf(v);
        const int kept = std::min(scale, e.scale);
        text = ExactText(Exact{RoundedMantissa(e, kept), kept});
      }
      return ParseColumnText(c, Utf8ToUtf16(text), TextStyle::kCsv);
    }
    case ColumnType::kSingle:
    case ColumnType::kDouble: {
      if (v.kind() == Value::Kind::kText) return ParseColumnText(c, v.text(), TextStyle::kCsv);
      if (!number) return refuse();
      double d = RealOf(v);
      Value r = c.type == ColumnType::kSingle ? Value::Single(float(d)) : Value::Double(d);
      if (c.type == ColumnType::kSingle && std::isfinite(d) && std::fabs(d) > 3.402823466e38)
        r = Value::Double(d);  // out of a Single's range: refused below, with its value
      if (r.kind() != Value::Kind::kSingle && c.type == ColumnType::kSingle)
        return Status::InvalidArgument(column() + " ne peut pas recevoir la valeur " + Quoted(DescribeValue(v)) +
                                       " : hors des limites d'un réel simple");
      ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, r));
      return r;
    }
    case ColumnType::kExtendedDate: {
      if (v.kind() == Value::Kind::kText) return ParseColumnText(c, v.text(), TextStyle::kCsv);
      if (v.kind() != Value::Kind::kDateTime) return refuse();
      std::optional<ExtendedDate> date = ExtendedDateOfOleDate(v.real());
      if (!date) return refuse();
      return Value::Text(Utf8ToUtf16(ExtendedDateText(*date)));
    }
    case ColumnType::kDateTime: {
      if (v.kind() == Value::Kind::kText) return ParseColumnText(c, v.text(), TextStyle::kCsv);
      if (!number) return refuse();
      Value r = Value::DateTime(RealOf(v));
      ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, r));
      return r;
    }
    default: {
      if (v.kind() == Value::Kind::kText) return ParseColumnText(c, v.text(), TextStyle::kCsv);
      ZORPA_RETURN_IF_ERROR(CheckColumnValue(c, v));
      return v;
    }
  }
}

Result<Value> ParameterValue(const ColumnTarget* column, std::u16string_view text) {
  if (column) {
    if (text.empty()) {
      if (column->type == ColumnType::kText || column->type == ColumnType::kMemo) return Value::Text(u"");
      return Value::Null();
    }
    return ParseColumnText(*column, text, TextStyle::kCsv);
  }
  // A number written plainly: an optional minus, digits, at most one point.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  i128 m = 0;
  int digits = 0, scale = 0;
  bool point = false, ok = i < text.size();
  for (; i < text.size() && ok; ++i) {
    char16_t ch = text[i];
    if ((ch == u'.' || ch == u',') && !point) {
      point = true;
      continue;
    }
    if (ch < u'0' || ch > u'9' || ++digits > 30) {
      ok = false;
      break;
    }
    m = m * 10 + (ch - u'0');
    if (point) ++scale;
  }
  if (!ok || digits == 0) return Value::Text(std::u16string(text));
  Exact e{negative ? -m : m, scale};
  return ExactValue(e, scale == 0 ? NumberKind::kInteger : NumberKind::kDecimal);
}

}  // namespace zorpa::jet
