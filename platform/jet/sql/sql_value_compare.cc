#include "platform/jet/sql/sql_value_compare.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/jet/base/jet_errors.h"

namespace zorpa::jet {
namespace {

using Uint128 = unsigned __int128;

constexpr int kMostDigits = 38;  // 10^38 still fits in 128 bits

Uint128 PowerOfTen(int n) {
  Uint128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// A number without rounding: ±(whole + fraction / 10^scale).
struct ExactNumber {
  bool negative = false;
  Uint128 whole = 0;
  Uint128 fraction = 0;
  int scale = 0;
};

ExactNumber FromScaled(bool negative, Uint128 magnitude, int scale) {
  ExactNumber n;
  Uint128 unit = PowerOfTen(scale);
  n.whole = magnitude / unit;
  n.fraction = magnitude % unit;
  n.scale = scale;
  n.negative = negative && magnitude != 0;
  return n;
}

Uint128 Magnitude(int64_t i) { return i < 0 ? Uint128(0) - Uint128(i) : Uint128(i); }

// Integer, Currency, Decimal and Boolean (True is -1) are exact; the others are not.
std::optional<ExactNumber> AsExact(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInteger: return FromScaled(v.integer() < 0, Magnitude(v.integer()), 0);
    case Value::Kind::kCurrency: return FromScaled(v.integer() < 0, Magnitude(v.integer()), 4);
    case Value::Kind::kBoolean: return FromScaled(v.boolean(), v.boolean() ? 1 : 0, 0);
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      if (d.scale > kMostDigits) return std::nullopt;
      return FromScaled(d.negative, (Uint128(d.high) << 64) | d.low, d.scale);
    }
    default: return std::nullopt;
  }
}

std::strong_ordering CompareMagnitudes(const ExactNumber& a, const ExactNumber& b) {
  if (a.whole != b.whole) return a.whole < b.whole ? std::strong_ordering::less : std::strong_ordering::greater;
  int scale = std::max(a.scale, b.scale);
  Uint128 fa = a.fraction * PowerOfTen(scale - a.scale);
  Uint128 fb = b.fraction * PowerOfTen(scale - b.scale);
  if (fa == fb) return std::strong_ordering::equal;
  return fa < fb ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::strong_ordering CompareExact(const ExactNumber& a, const ExactNumber& b) {
  if (a.negative != b.negative) return a.negative ? std::strong_ordering::less : std::strong_ordering::greater;
  std::strong_ordering magnitude = CompareMagnitudes(a, b);
  return a.negative ? 0 <=> magnitude : magnitude;
}

// Most comparisons are a Long or a Currency against a short literal; those
// are done in 128-bit integers, without the general path's divisions.
struct ScaledInteger {
  __int128 mantissa;
  int scale;
};

std::optional<ScaledInteger> AsScaledInteger(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInteger: return ScaledInteger{v.integer(), 0};
    case Value::Kind::kCurrency: return ScaledInteger{v.integer(), 4};
    case Value::Kind::kBoolean: return ScaledInteger{v.boolean() ? -1 : 0, 0};
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      if (d.high != 0 || d.low > uint64_t(INT64_MAX) || d.scale > 18) return std::nullopt;
      __int128 m = __int128(d.low);
      return ScaledInteger{d.negative ? -m : m, d.scale};
    }
    default: return std::nullopt;
  }
}

// |mantissa| <= 2^63 and a factor <= 10^18 stay below 2^127.
std::strong_ordering CompareScaled(const ScaledInteger& a, const ScaledInteger& b) {
  static constexpr std::array<int64_t, 19> kPowers = [] {
    std::array<int64_t, 19> p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = i == 0 ? 1 : p[i - 1] * 10;
    return p;
  }();
  int scale = std::max(a.scale, b.scale);
  __int128 x = a.mantissa * kPowers[scale - a.scale];
  __int128 y = b.mantissa * kPowers[scale - b.scale];
  return x == y ? std::strong_ordering::equal : x < y ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::string Digits(Uint128 n) {
  std::string s;
  do {
    s.push_back(char('0' + int(n % 10)));
    n /= 10;
  } while (n != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

// The double nearest to an exact number, correctly rounded; from_chars keeps
// clear of the C locale, which the window layer sets to French.
double NearestDouble(const ExactNumber& n) {
  std::string text = (n.negative ? "-" : "") + Digits(n.whole);
  if (n.scale > 0) {
    std::string fraction = Digits(n.fraction);
    text += "." + std::string(size_t(n.scale) - fraction.size(), '0') + fraction;
  }
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

double AsDouble(const Value& v) {
  if (std::optional<ExactNumber> exact = AsExact(v)) return NearestDouble(*exact);
  return v.real();
}

std::partial_ordering CompareBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

Status TypeMismatch(ValueClass a, ValueClass b) {
  return Status::InvalidArgument(std::string("types incompatibles dans le critère : ") + DescribeClass(a) +
                                     " ne se compare pas à " + DescribeClass(b),
                                 errors::kTypeMismatch);
}

bool IsNumeric(ValueClass c) { return c == ValueClass::kBoolean || c == ValueClass::kNumber || c == ValueClass::kDate; }

// --- EqualValueOfType ---------------------------------------------------

EqualInType Found(Value v) { return {EqualInType::Outcome::kFound, std::move(v)}; }
EqualInType NoneEqual() { return {EqualInType::Outcome::kNone, Value()}; }
EqualInType Undecided() { return {EqualInType::Outcome::kUndecided, Value()}; }

bool IsWholeColumn(ColumnType t) {
  return t == ColumnType::kByte || t == ColumnType::kInteger || t == ColumnType::kLong;
}

bool InRangeOf(ColumnType t, bool negative, Uint128 whole) {
  Uint128 limit = t == ColumnType::kByte ? 255 : t == ColumnType::kInteger ? 32767 : 2147483647;
  if (t == ColumnType::kByte) return (!negative || whole == 0) && whole <= limit;
  return whole <= limit + (negative ? 1 : 0);
}

int64_t Signed(bool negative, Uint128 magnitude) {
  return negative ? int64_t(Uint128(0) - magnitude) : int64_t(magnitude);
}

EqualInType ExactInType(const ExactNumber& n, ColumnType type) {
  if (type == ColumnType::kBoolean) {
    if (n.fraction == 0 && n.whole == 0) return Found(Value::Boolean(false));
    if (n.fraction == 0 && n.whole == 1 && n.negative) return Found(Value::Boolean(true));
    return NoneEqual();
  }
  if (IsWholeColumn(type)) {
    if (n.fraction != 0 || !InRangeOf(type, n.negative, n.whole)) return NoneEqual();
    return Found(Value::Integer(Signed(n.negative, n.whole)));
  }
  if (type == ColumnType::kCurrency) {
    Uint128 fraction = n.fraction;
    if (n.scale > 4) {
      Uint128 dropped = PowerOfTen(n.scale - 4);
      if (fraction % dropped != 0) return NoneEqual();
      fraction /= dropped;
    } else {
      fraction *= PowerOfTen(4 - n.scale);
    }
    Uint128 limit = Uint128(INT64_MAX) + (n.negative ? 1 : 0);
    if (n.whole > limit / 10000) return NoneEqual();
    Uint128 magnitude = n.whole * 10000 + fraction;
    if (magnitude > limit) return NoneEqual();
    return Found(Value::Currency(Signed(n.negative, magnitude)));
  }
  // A Decimal's index key depends on the column's own scale, which the
  // type code alone does not give: leave those to a scan.
  return Undecided();
}

bool IsFloatColumn(ColumnType t) {
  return t == ColumnType::kSingle || t == ColumnType::kDouble || t == ColumnType::kDateTime;
}

EqualInType DoubleInType(double d, ColumnType type) {
  if (std::isnan(d)) return NoneEqual();  // NaN equals nothing
  // 0 and -0 are equal but have different index keys: one seek cannot find both.
  if (d == 0 && IsFloatColumn(type)) return Undecided();
  switch (type) {
    case ColumnType::kBoolean:
      if (d == 0) return Found(Value::Boolean(false));
      return d == -1 ? Found(Value::Boolean(true)) : NoneEqual();
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: {
      if (d != std::floor(d) || std::fabs(d) > 4e9) return NoneEqual();
      int64_t i = int64_t(d);
      return InRangeOf(type, i < 0, Magnitude(i)) ? Found(Value::Integer(i)) : NoneEqual();
    }
    case ColumnType::kCurrency: {
      // Beyond 2^53 ten-thousandths several amounts round to the same double.
      if (std::fabs(d) * 10000 >= 9007199254740992.0) return Undecided();
      int64_t nearest = std::llround(d * 10000);
      for (int64_t c = nearest - 1; c <= nearest + 1; ++c)
        if (AsDouble(Value::Currency(c)) == d) return Found(Value::Currency(c));
      return NoneEqual();
    }
    case ColumnType::kSingle: {
      float f = float(d);
      return double(f) == d ? Found(Value::Single(f)) : NoneEqual();
    }
    case ColumnType::kDouble: return Found(Value::Double(d));
    case ColumnType::kDateTime: return Found(Value::DateTime(d));
    default: return Undecided();
  }
}

}  // namespace

ValueClass ClassOf(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return ValueClass::kNull;
    case Value::Kind::kBoolean: return ValueClass::kBoolean;
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDecimal: return ValueClass::kNumber;
    case Value::Kind::kDateTime: return ValueClass::kDate;
    case Value::Kind::kText: return ValueClass::kText;
    case Value::Kind::kBinary: return ValueClass::kBinary;
    case Value::Kind::kGuid: return ValueClass::kGuid;
  }
  return ValueClass::kNull;
}

ValueClass ClassOf(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return ValueClass::kBoolean;
    case ColumnType::kDateTime: return ValueClass::kDate;
    case ColumnType::kText:
    case ColumnType::kMemo:
    case ColumnType::kExtendedDate: return ValueClass::kText;  // held as its text, which sorts as the dates do
    case ColumnType::kBinary:
    case ColumnType::kOle: return ValueClass::kBinary;
    case ColumnType::kGuid: return ValueClass::kGuid;
    default: return ValueClass::kNumber;
  }
}

const char* DescribeClass(ValueClass value_class) {
  switch (value_class) {
    case ValueClass::kNull: return "NULL";
    case ValueClass::kBoolean: return "un booléen (Oui/Non)";
    case ValueClass::kNumber: return "un nombre";
    case ValueClass::kDate: return "une date";
    case ValueClass::kText: return "du texte";
    case ValueClass::kBinary: return "des données binaires";
    case ValueClass::kGuid: return "un identifiant GUID";
  }
  return "une valeur";
}

bool CanCompare(ValueClass a, ValueClass b) {
  if (a == ValueClass::kNull || b == ValueClass::kNull || a == b) return true;
  return IsNumeric(a) && IsNumeric(b) && !(a == ValueClass::kBoolean && b == ValueClass::kDate) &&
         !(a == ValueClass::kDate && b == ValueClass::kBoolean);
}

Result<std::partial_ordering> CompareValues(const Value& a, const Value& b, const TextCollator& collator) {
  ValueClass ca = ClassOf(a.kind()), cb = ClassOf(b.kind());
  if (ca == ValueClass::kNull || cb == ValueClass::kNull) return std::partial_ordering::unordered;
  if (!CanCompare(ca, cb)) return TypeMismatch(ca, cb);
  switch (ca) {
    case ValueClass::kText: {
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> ka, collator.SortKey(a.text()));
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> kb, collator.SortKey(b.text()));
      return CompareBytes(ka, kb);
    }
    case ValueClass::kBinary:
    case ValueClass::kGuid: return CompareBytes(a.bytes(), b.bytes());
    default: break;
  }
  std::optional<ScaledInteger> sa = AsScaledInteger(a), sb = AsScaledInteger(b);
  if (sa && sb) return std::partial_ordering(CompareScaled(*sa, *sb));
  std::optional<ExactNumber> ea = AsExact(a), eb = AsExact(b);
  if (ea && eb) return std::partial_ordering(CompareExact(*ea, *eb));
  return AsDouble(a) <=> AsDouble(b);
}

Result<std::weak_ordering> CompareForSort(const Value& a, const Value& b, const TextCollator& collator) {
  if (a.is_null() || b.is_null()) return std::weak_ordering(!a.is_null() <=> !b.is_null());
  ZORPA_ASSIGN_OR_RETURN(std::partial_ordering order, CompareValues(a, b, collator));
  if (order == std::partial_ordering::less) return std::weak_ordering::less;
  if (order == std::partial_ordering::greater) return std::weak_ordering::greater;
  if (order == std::partial_ordering::equivalent) return std::weak_ordering::equivalent;
  bool a_nan = std::isnan(AsDouble(a)), b_nan = std::isnan(AsDouble(b));
  return std::weak_ordering(a_nan <=> b_nan);
}

EqualInType EqualValueOfType(const Value& literal, ColumnType type) {
  ValueClass literal_class = ClassOf(literal.kind());
  if (literal_class == ValueClass::kNull) return NoneEqual();
  if (!CanCompare(literal_class, ClassOf(type))) return NoneEqual();
  switch (literal_class) {
    case ValueClass::kText: return Found(literal);
    case ValueClass::kBinary:
    case ValueClass::kGuid: return Undecided();
    default: break;
  }
  std::optional<ExactNumber> exact = AsExact(literal);
  if (exact && !IsFloatColumn(type)) return ExactInType(*exact, type);
  return DoubleInType(AsDouble(literal), type);
}

}  // namespace zorpa::jet
