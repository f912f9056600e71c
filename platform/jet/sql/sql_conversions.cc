#include "platform/jet/sql/sql_conversions.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/jet/base/quoted.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {
namespace {

bool IsNumberKind(Value::Kind k) {
  return k == Value::Kind::kInteger || k == Value::Kind::kCurrency || k == Value::Kind::kDecimal ||
         k == Value::Kind::kSingle || k == Value::Kind::kDouble;
}

ColumnTarget TargetOf(ColumnType type) {
  ColumnTarget t;
  t.name = u"argument";
  t.type = type;
  t.precision = 28;
  t.scale = 10;
  return t;
}

// A French user's writing first, then the export's.
Result<Value> ParseText(ColumnType type, std::u16string_view text) {
  ColumnTarget t = TargetOf(type);
  Result<Value> french = ParseColumnText(t, text, TextStyle::kFrench);
  if (french.ok()) return french;
  Result<Value> csv = ParseColumnText(t, text, TextStyle::kCsv);
  if (csv.ok()) return csv;
  return french.status();
}

// `v`, known not to be Null, converted to `type`, the conversion's own
// refusal replaced by the one Jet gives: a mismatch for a value that is no
// number, an overflow for one out of the type's range.
Result<Value> ConvertedTo(ColumnType type, const Value& v) {
  Value source = v;
  if (v.kind() == Value::Kind::kText && type != ColumnType::kText && type != ColumnType::kDateTime &&
      type != ColumnType::kBoolean) {
    // "12,5" becomes an Entier long through its number, rounded, not refused;
    // a Monétaire is read exactly ("1 234,50 €").
    if (type == ColumnType::kCurrency) {
      if (Result<Value> c = ParseText(ColumnType::kCurrency, v.text()); c.ok()) return c;
    }
    Result<Value> n = ParseText(ColumnType::kDouble, v.text());
    if (!n.ok()) return TypeMismatch(v);
    source = *n;
  }
  if (v.kind() == Value::Kind::kText && (type == ColumnType::kDateTime || type == ColumnType::kBoolean)) {
    Result<Value> r = ParseText(type, v.text());
    if (!r.ok()) return TypeMismatch(v);
    return r;
  }
  if (v.kind() == Value::Kind::kBinary || v.kind() == Value::Kind::kGuid) return TypeMismatch(v);
  Result<Value> r = CastToColumn(TargetOf(type), source);
  if (!r.ok()) return Status::InvalidArgument("dépassement de capacité : " + Quoted(DescribeValue(v)));
  return r;
}

int DigitOf(char16_t c, int base) {
  int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                             : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 99;
  return d < base ? d : -1;
}

bool IsValBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// &H1F, &O17: a 16-bit number up to four hexadecimal digits, else 32-bit, as Jet reads them.
Value ValOfBased(std::u16string_view rest, int base) {
  uint64_t n = 0;
  int digits = 0;
  for (char16_t c : rest) {
    if (IsValBlank(c)) continue;
    int d = DigitOf(c, base);
    if (d < 0) break;
    n = (n * uint64_t(base) + uint64_t(d)) & 0xFFFFFFFFu;
    ++digits;
  }
  bool short_one = base == 16 ? digits <= 4 : n <= 0xFFFF;
  if (short_one) return Value::Double(double(int16_t(uint16_t(n))));
  return Value::Double(double(int32_t(uint32_t(n))));
}

}  // namespace

Status InvalidUseOfNull() { return Status::InvalidArgument("utilisation incorrecte de Null"); }

Status TypeMismatch(const Value& v) {
  return Status::InvalidArgument("incompatibilité de type : " + Quoted(DescribeValue(v)));
}

Status InvalidArgumentValue(const Value& v) {
  return Status::InvalidArgument("argument incorrect : " + Quoted(DescribeValue(v)));
}

Result<Value> NumberArgument(const Value& v) {
  if (v.is_null() || IsNumberKind(v.kind())) return v;
  if (v.kind() == Value::Kind::kBoolean) return Value::Integer(v.boolean() ? -1 : 0);
  if (v.kind() == Value::Kind::kDateTime) return Value::Double(v.real());
  if (v.kind() == Value::Kind::kText) {
    Result<Value> n = ParseText(ColumnType::kDouble, v.text());
    if (n.ok()) return n;
  }
  return TypeMismatch(v);
}

Result<Value> DateArgument(const Value& v) {
  if (v.is_null() || v.kind() == Value::Kind::kDateTime) return v;
  if (v.kind() == Value::Kind::kText) {
    Result<Value> d = ParseText(ColumnType::kDateTime, v.text());
    if (!d.ok()) return TypeMismatch(v);
    return d;
  }
  if (!IsNumberKind(v.kind()) && v.kind() != Value::Kind::kBoolean) return TypeMismatch(v);
  Result<Value> d = CastToColumn(TargetOf(ColumnType::kDateTime), v);
  if (!d.ok()) return Status::InvalidArgument("dépassement de capacité : " + Quoted(DescribeValue(v)));
  return d;
}

Result<int64_t> LongArgument(const Value& v) {
  if (v.is_null()) return InvalidUseOfNull();
  ZORPA_ASSIGN_OR_RETURN(Value n, ConvertedTo(ColumnType::kLong, v));
  return n.integer();
}

std::optional<Result<Value>> Convert(std::string_view name, const Value& v) {
  static const struct {
    std::string_view name;
    ColumnType type;
  } kConversions[] = {
      {"CSTR", ColumnType::kText},       {"CLNG", ColumnType::kLong},         {"CINT", ColumnType::kInteger},
      {"CDBL", ColumnType::kDouble},     {"CCUR", ColumnType::kCurrency},     {"CDATE", ColumnType::kDateTime},
      {"CBOOL", ColumnType::kBoolean},
  };
  for (const auto& c : kConversions) {
    if (c.name != name) continue;
    if (v.is_null()) return Result<Value>(InvalidUseOfNull());
    if (c.type == ColumnType::kText) {
      Result<std::u16string> text = ValueAsText(v);
      if (!text.ok()) return Result<Value>(TypeMismatch(v));
      return Result<Value>(Value::Text(std::move(*text)));
    }
    if (c.type == ColumnType::kDateTime) return DateArgument(v);
    return ConvertedTo(c.type, v);
  }
  return std::nullopt;
}

Result<Value> Val(const Value& v) {
  if (v.is_null()) return InvalidUseOfNull();
  ZORPA_ASSIGN_OR_RETURN(std::u16string text, ValueAsText(v));
  std::u16string_view rest = text;
  while (!rest.empty() && IsValBlank(rest.front())) rest.remove_prefix(1);
  if (rest.size() >= 2 && rest[0] == u'&' && (rest[1] == u'H' || rest[1] == u'h'))
    return ValOfBased(rest.substr(2), 16);
  if (rest.size() >= 2 && rest[0] == u'&' && (rest[1] == u'O' || rest[1] == u'o'))
    return ValOfBased(rest.substr(2), 8);
  // The number's characters, blanks dropped, up to the first that cannot go on.
  std::string number;
  bool point = false, exponent = false, digits = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    char16_t c = rest[i];
    if (IsValBlank(c)) continue;
    if ((c == u'-' || c == u'+') && (number.empty() || (exponent && (number.back() == 'E')))) {
      number.push_back(char(c));
      continue;
    }
    if (c >= u'0' && c <= u'9') {
      number.push_back(char(c));
      digits = true;
      continue;
    }
    if (c == u'.' && !point && !exponent) {
      point = true;
      number.push_back('.');
      continue;
    }
    if ((c == u'e' || c == u'E' || c == u'd' || c == u'D') && digits && !exponent) {
      exponent = true;
      number.push_back('E');
      continue;
    }
    break;
  }
  // A dangling exponent or sign counts for nothing: "3e" is 3.
  while (!number.empty() && (number.back() == 'E' || number.back() == '+' || number.back() == '-')) number.pop_back();
  if (!digits) return Value::Double(0);
  if (number.front() == '+') number.erase(0, 1);  // from_chars takes no plus sign
  double d = 0;
  std::from_chars_result read = std::from_chars(number.data(), number.data() + number.size(), d);
  if (read.ec == std::errc::result_out_of_range || !std::isfinite(d)) return Status::InvalidArgument("dépassement de capacité : " + Quoted(DescribeValue(v)));
  return Value::Double(d);
}

}  // namespace zorpa::jet
