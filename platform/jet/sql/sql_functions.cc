/*
 * Works out a function call by its name: CallFunction offers the name to the date functions, then
 * to the conversions, then compares it with the names handled here. A refused argument comes back
 * as a failed Result, which differs from the nullopt of an unknown name. Whole parts, absolute
 * values and signs follow the number's own kind, with Currency and Decimal kept in integers so
 * that no digit is lost to a double. InStr and Replace share one search, which compares letters
 * through UpperOf when case does not count.
 */
#include "platform/jet/sql/sql_functions.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/jet/sql/sql_conversions.h"
#include "platform/jet/sql/sql_date_functions.h"
#include "platform/jet/sql/sql_format.h"
#include "platform/jet/sql/sql_letter_case.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {
namespace {

using i128 = __int128;

// The signed digits without their scale: 2.35 gives 235, and the caller divides by 10^scale if it
// needs to. A magnitude of up to 38 digits stays below 2^127, so it fits the signed type.
i128 MantissaOf(const Decimal& d) {
  i128 m = i128((static_cast<unsigned __int128>(d.high) << 64) | d.low);
  return d.negative ? -m : m;
}

// The opposite way, for whole numbers: the scale is 0, so `m` is the value itself. The sign goes
// to its own flag and the magnitude is split into two 64-bit halves.
Value DecimalOfMantissa(i128 m, uint8_t precision) {
  Decimal d;
  d.negative = m < 0;
  unsigned __int128 u = m < 0 ? static_cast<unsigned __int128>(-m) : static_cast<unsigned __int128>(m);
  d.high = uint64_t(u >> 64);
  d.low = uint64_t(u);
  d.scale = 0;
  d.precision = precision;
  return Value::Dec(d);
}

// Int (toward minus infinity) or Fix (toward zero), keeping the number's type.
Result<Value> WholePart(const Value& arg, bool floor) {
  ZORPA_ASSIGN_OR_RETURN(Value v, NumberArgument(arg));
  auto cut = [floor](double d) { return floor ? std::floor(d) : std::trunc(d); };
  switch (v.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kInteger: return v;
    case Value::Kind::kCurrency: {
      // Currency counts ten-thousandths, and C++ division drops the fraction toward zero. For
      // -2.5, stored as -25000, q is -2 and r is -5000: Fix keeps -2, Int steps down to -3.
      int64_t q = v.integer() / 10000, r = v.integer() % 10000;
      if (floor && r < 0) --q;
      return Value::Currency(q * 10000);
    }
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      i128 p = 1;
      for (int i = 0; i < d.scale; ++i) p *= 10;
      // The same step as for Currency, with 10^scale as divisor: -2.35 is -235 / 100, so q is -2
      // with -35 left, and Int gives -3.
      i128 m = MantissaOf(d), q = m / p;
      if (floor && m % p < 0) --q;
      return DecimalOfMantissa(q, d.precision);
    }
    case Value::Kind::kSingle: return Value::Single(float(cut(v.real())));
    default: {
      // The test is on `arg`, not on `v`, so that the whole part of a date is handed back as a
      // date.
      if (arg.kind() == Value::Kind::kDateTime) return Value::DateTime(cut(v.real()));
      return Value::Double(cut(v.real()));
    }
  }
}

Result<Value> Abs(const Value& arg) {
  ZORPA_ASSIGN_OR_RETURN(Value v, NumberArgument(arg));
  switch (v.kind()) {
    case Value::Kind::kInteger:
      // The lowest 64-bit integer has no positive counterpart in its type, so this one value
      // becomes a Double, 2^63.
      if (v.integer() == INT64_MIN) return Value::Double(-double(v.integer()));
      return Value::Integer(v.integer() < 0 ? -v.integer() : v.integer());
    case Value::Kind::kCurrency: return Value::Currency(v.integer() < 0 ? -v.integer() : v.integer());
    case Value::Kind::kDecimal: {
      Decimal d = v.decimal();
      d.negative = false;
      return Value::Dec(d);
    }
    case Value::Kind::kSingle: return Value::Single(std::fabs(float(v.real())));
    case Value::Kind::kDouble: return Value::Double(std::fabs(v.real()));
    default: return v;
  }
}

// The sign as -1, 0 or 1, by the number's own kind.
Result<Value> Sgn(const Value& arg) {
  ZORPA_ASSIGN_OR_RETURN(Value v, NumberArgument(arg));
  switch (v.kind()) {
    case Value::Kind::kNull: return v;
    case Value::Kind::kInteger:
    // The scale of a Currency does not change its sign, so the stored integer is enough.
    case Value::Kind::kCurrency: return Value::Integer(v.integer() > 0 ? 1 : v.integer() < 0 ? -1 : 0);
    case Value::Kind::kDecimal: {
      // A zero mantissa gives 0 even when the sign flag is set.
      i128 m = MantissaOf(v.decimal());
      return Value::Integer(m > 0 ? 1 : m < 0 ? -1 : 0);
    }
    default: return Value::Integer(v.real() > 0 ? 1 : v.real() < 0 ? -1 : 0);
  }
}

Result<Value> Sqr(const Value& arg) {
  // Null is refused here, whereas Abs, Int and Sgn hand it back.
  if (arg.is_null()) return InvalidUseOfNull();
  ZORPA_ASSIGN_OR_RETURN(Value v, NumberArgument(arg));
  ColumnTarget t;
  t.name = u"Sqr";
  t.type = ColumnType::kDouble;
  // Brings the integer, Currency and Decimal kinds to one Double, so a single sign test and square
  // root serve them all.
  ZORPA_ASSIGN_OR_RETURN(Value d, CastToColumn(t, v));
  if (d.real() < 0) return InvalidArgumentValue(arg);
  return Value::Double(std::sqrt(d.real()));
}

// Jet compares texts in these functions without regard to letter case
// unless told 0 (binary), as a query of the database's own comparison does.
Result<bool> TextCompare(const std::vector<Value>& args, size_t i) {
  // An argument left out means that case is ignored; `i` may lie past the end.
  if (i >= args.size()) return true;
  ZORPA_ASSIGN_OR_RETURN(int64_t mode, LongArgument(args[i]));
  // Modes -1, 1 and 2 all ignore case; 0 compares the characters as they are.
  if (mode < -1 || mode > 2) return InvalidArgumentValue(args[i]);
  return mode != 0;
}

// Letters are folded one for one, so a match is as long as `word` itself. Replace counts on this
// when it moves past a match.
bool SameAt(std::u16string_view text, size_t at, std::u16string_view word, bool ignore_case) {
  if (at + word.size() > text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char16_t a = text[at + k], b = word[k];
    if (a != b && !(ignore_case && UpperOf(a) == UpperOf(b))) return false;
  }
  return true;
}

// The first match at or after `from`, or npos. An empty `word` would match at `from` itself, so
// InStr and Replace deal with that case before calling.
size_t Find(std::u16string_view text, std::u16string_view word, size_t from, bool ignore_case) {
  for (size_t i = from; i + word.size() <= text.size(); ++i)
    if (SameAt(text, i, word, ignore_case)) return i;
  return std::u16string_view::npos;
}

// InStr([start,] text, sought[, compare]): the place of `sought` from 1, 0 when absent.
Result<Value> InStr(const std::vector<Value>& args) {
  // With three arguments or more the first is the start, which shifts the text, the sought text
  // and the compare mode by one place.
  size_t first = 0;
  int64_t start = 1;
  if (args.size() > 2) {
    ZORPA_ASSIGN_OR_RETURN(start, LongArgument(args[0]));
    if (start < 1) return InvalidArgumentValue(args[0]);
    first = 1;
  }
  ZORPA_ASSIGN_OR_RETURN(bool ignore_case, TextCompare(args, first + 2));
  const Value &a = args[first], &b = args[first + 1];
  if (a.is_null() || b.is_null()) return Value::Null();
  ZORPA_ASSIGN_OR_RETURN(std::u16string text, ValueAsText(a));
  ZORPA_ASSIGN_OR_RETURN(std::u16string sought, ValueAsText(b));
  // Tested before the empty `sought`, so an empty text gives 0 whatever is sought. InStr(3,
  // "abcb", "b") searches from index 2, finds index 3 and gives 4.
  if (start > int64_t(text.size())) return Value::Integer(0);
  if (sought.empty()) return Value::Integer(start);
  size_t at = Find(text, sought, size_t(start - 1), ignore_case);
  return Value::Integer(at == std::u16string_view::npos ? 0 : int64_t(at) + 1);
}

// Replace(text, find, with[, start[, count[, compare]]]): the text from
// `start` on, `count` of its `find` replaced (-1: all).
Result<Value> Replace(const std::vector<Value>& args) {
  for (size_t i = 0; i < 3; ++i)
    if (args[i].is_null()) return InvalidUseOfNull();
  ZORPA_ASSIGN_OR_RETURN(std::u16string text, ValueAsText(args[0]));
  ZORPA_ASSIGN_OR_RETURN(std::u16string find, ValueAsText(args[1]));
  ZORPA_ASSIGN_OR_RETURN(std::u16string with, ValueAsText(args[2]));
  int64_t start = 1, count = -1;
  if (args.size() > 3) {
    ZORPA_ASSIGN_OR_RETURN(start, LongArgument(args[3]));
    if (start < 1) return InvalidArgumentValue(args[3]);
  }
  if (args.size() > 4) {
    ZORPA_ASSIGN_OR_RETURN(count, LongArgument(args[4]));
    if (count < -1) return InvalidArgumentValue(args[4]);
  }
  ZORPA_ASSIGN_OR_RETURN(bool ignore_case, TextCompare(args, 5));
  if (start > int64_t(text.size())) return Value::Text(u"");
  // What precedes `start` is dropped from the result, not just skipped: Replace("abcabc", "b",
  // "x", 3) gives "caxc".
  std::u16string_view rest = std::u16string_view(text).substr(size_t(start - 1));
  // An empty `find` would match without moving `from`, and with a count of -1 the loop below would
  // never end.
  if (find.empty() || count == 0) return Value::Text(std::u16string(rest));
  std::u16string out;
  size_t from = 0;
  for (int64_t done = 0; count < 0 || done < count; ++done) {
    size_t at = Find(rest, find, from, ignore_case);
    if (at == std::u16string_view::npos) break;
    out += rest.substr(from, at - from);
    out += with;
    // The search goes on after the match in the source text, so inserted text is not searched
    // again: replacing "a" by "aa" in "aa" gives "aaaa".
    from = at + find.size();
  }
  out += rest.substr(from);
  return Value::Text(std::move(out));
}

// Choose(n, first, second, …): the n-th value, its fraction dropped; Null
// when there is no n-th.
Result<Value> Choose(const std::vector<Value>& args) {
  if (args[0].is_null()) return InvalidUseOfNull();
  ZORPA_ASSIGN_OR_RETURN(Value n, WholePart(args[0], false));
  ColumnTarget t;
  t.name = u"Choose";
  t.type = ColumnType::kDouble;
  ZORPA_ASSIGN_OR_RETURN(Value d, CastToColumn(t, n));
  // The range is checked on the double, before the conversion to an index. args[0] is n itself, so
  // the n-th value is args[n]: n = 2.9 was cut to 2 and picks args[2].
  if (d.real() < 1 || d.real() >= double(args.size())) return Value::Null();
  return args[size_t(d.real())];
}

// Switch(test, value, test, value, …): the value of the first true test;
// Null when none is.
Result<Value> Switch(const std::vector<Value>& args) {
  // A test counts when it is a Boolean and true; Null or a number is passed over. A last test
  // without a value is ignored.
  for (size_t i = 0; i + 1 < args.size(); i += 2)
    if (args[i].kind() == Value::Kind::kBoolean && args[i].boolean()) return args[i + 1];
  return Value::Null();
}

}  // namespace

// An empty argument list gives none too, so the code below can read args[0].
std::optional<Result<Value>> CallFunction(std::string_view name, const std::vector<Value>& args) {
  if (args.empty()) return std::nullopt;
  if (std::optional<Result<Value>> date = DateFunction(name, args)) return date;
  if (std::optional<Result<Value>> converted = Convert(name, args[0])) return converted;
  if (name == "FORMAT") return FormatValue(args[0], args.size() > 1 ? args[1] : Value::Null());
  if (name == "VAL") return Val(args[0]);
  if (name == "ABS") return Abs(args[0]);
  if (name == "INT") return WholePart(args[0], true);
  if (name == "FIX") return WholePart(args[0], false);
  if (name == "SGN") return Sgn(args[0]);
  if (name == "SQR") return Sqr(args[0]);
  if (name == "INSTR") return InStr(args);
  if (name == "REPLACE") return Replace(args);
  if (name == "CHOOSE") return Choose(args);
  if (name == "SWITCH") return Switch(args);
  return std::nullopt;
}

}  // namespace zorpa::jet
