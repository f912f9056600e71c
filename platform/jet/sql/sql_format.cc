/*
 * Turns a value into the text a format pattern describes, in French notation: month and day names,
 * decimal comma, no-break space between thousands. FormatValue first tries the pattern as a named
 * format, which expands to a custom pattern, a pair of words or the plain text of the value; any
 * other pattern is cut into sections at its semicolons. The characters of the first section decide
 * whether the value is treated as number, date or text, and the section is then read again by the
 * writer for that kind. Nothing is kept between calls. Text that cannot be read as the number or
 * date wanted comes back unchanged, while other values that fail to convert return an error.
 */
#include "platform/jet/sql/sql_format.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_conversions.h"
#include "platform/jet/sql/sql_date_functions.h"
#include "platform/jet/sql/sql_letter_case.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {
namespace {

constexpr char16_t kThousands = u'\u00A0';  // a no-break space: a number never breaks across lines
constexpr char16_t kDecimalComma = u',';

// Sunday comes first because the lookups use WeekdayOf(serial, 1) - 1 as the index; the short
// names must keep the same order.
constexpr std::u16string_view kDays[] = {u"dimanche", u"lundi", u"mardi", u"mercredi",
                                         u"jeudi",    u"vendredi", u"samedi"};
constexpr std::u16string_view kShortDays[] = {u"dim.", u"lun.", u"mar.", u"mer.", u"jeu.", u"ven.", u"sam."};
constexpr std::u16string_view kMonths[] = {u"janvier", u"février", u"mars",      u"avril",   u"mai",      u"juin",
                                           u"juillet", u"août",    u"septembre", u"octobre", u"novembre", u"décembre"};
constexpr std::u16string_view kShortMonths[] = {u"janv.", u"févr.", u"mars", u"avr.", u"mai",  u"juin",
                                                u"juil.", u"août",  u"sept.", u"oct.", u"nov.", u"déc."};

std::u16string Lower(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) out.push_back(LowerOf(c));
  return out;
}

std::u16string Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return std::u16string(s);
}

// ---------------------------------------------------------------------------
// A format's sections and characters.

// The sections between the semicolons that are not quoted or escaped.
std::vector<std::u16string> Sections(std::u16string_view format) {
  // Starting with one empty section means callers can read sections[0] even for an empty pattern.
  std::vector<std::u16string> sections(1);
  bool quoted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c == u'"') quoted = !quoted;
    // The backslash and the character after it are copied together, so an escaped semicolon does
    // not split and an escaped quote does not open a quotation. Both stay in the section, as do
    // the quotes, because the section writers parse them again. Inside quotes a backslash is an
    // ordinary character.
    if (c == u'\\' && !quoted && i + 1 < format.size()) {
      sections.back() += format.substr(i, 2);
      ++i;
      continue;
    }
    if (c == u';' && !quoted) {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

enum class Category { kNumber, kDate, kText };

// What a section formats, from the characters it holds outside quotes.
Category CategoryOf(std::u16string_view section) {
  // The first 0 or # settles the matter as a number, even after date letters, so "Total 0" is a
  // number format although its t is a date character. Failing that, a text placeholder outranks
  // date letters, and a section with none of these counts as a number format.
  bool date = false, text = false;
  for (size_t i = 0; i < section.size(); ++i) {
    char16_t c = section[i];
    if (c == u'"') {
      size_t end = section.find(u'"', i + 1);
      // Stopping on the closing quote lets the loop's own increment step past it; an unclosed
      // quote runs to the end of the section.
      i = end == std::u16string_view::npos ? section.size() : end;
      continue;
    }
    if (c == u'\\') {
      ++i;
      continue;
    }
    if (c == u'0' || c == u'#') return Category::kNumber;
    if (c == u'@' || c == u'&' || c == u'<' || c == u'>' || c == u'!') text = true;
    char16_t l = LowerOf(c);
    if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u'n' || l == u's' || l == u'w' || l == u'q' ||
        l == u'c' || l == u't' || l == u'/' || l == u':')
      date = true;
  }
  if (text) return Category::kText;
  return date ? Category::kDate : Category::kNumber;
}

// ---------------------------------------------------------------------------
// Numbers.

// |value| = digits × 10^exponent, the digits without leading zeros ("" for zero).
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool zero() const { return digits.empty(); }
};

// The number's decimal digits, from the text & writes for it: exact for
// whole, Currency and Decimal numbers, fifteen significant digits for reals,
// as Access rounds them before it formats.
Result<DecimalNumber> DecimalOf(const Value& number) {
  std::string text;
  if (number.kind() == Value::Kind::kDouble || number.kind() == Value::Kind::kSingle) {
    char buffer[40];
    // One digit before the point and fourteen after it make the fifteen significant digits. 1234.5
    // prints as 1.23450000000000e+03: the decimals bring the exponent to -14, the e+03 to -11, and
    // dropping ten trailing zeros leaves "12345" with exponent -1.
    std::snprintf(buffer, sizeof buffer, "%.14e", number.real());
    text = buffer;
  } else {
    ZORPA_ASSIGN_OR_RETURN(std::u16string t, ValueAsText(number));
    text = Utf16ToUtf8(t);
  }
  DecimalNumber d;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  bool after_point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Either sign marks the decimals, since the text may come from snprintf or from ValueAsText.
    if (c == '.' || c == ',') after_point = true;
    else if (c >= '0' && c <= '9') {
      d.digits.push_back(c);
      if (after_point) --d.exponent;
    } else if (c == 'e' || c == 'E') {
      // Added rather than assigned, because the exponent already counts the decimals read before
      // the e.
      d.exponent += std::atoi(text.c_str() + i + 1);
      break;
    }
  }
  size_t first = d.digits.find_first_not_of('0');
  d.digits = first == std::string::npos ? "" : d.digits.substr(first);
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  // Zero is stored one way only, whatever zeros its text held; otherwise 0.00 would keep a stray
  // exponent.
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

// The number rounded half away from zero to `decimals` decimals: its whole
// part's digits ("" for zero) and exactly `decimals` decimal digits.
void Rounded(const DecimalNumber& n, int decimals, std::string* whole, std::string* fraction) {
  std::string digits = n.digits;
  int shift = n.exponent + decimals;  // digits × 10^shift is the number × 10^decimals
  if (shift >= 0) {
    if (!digits.empty()) digits.append(size_t(shift), '0');
  } else {
    size_t cut = size_t(-shift);
    bool up = false;
    // When exactly all digits are cut, the first one still decides the rounding: 0.5 to no
    // decimals gives 1. When more are cut, the number is below a tenth of the last unit kept, so
    // it becomes zero.
    if (cut <= digits.size()) {
      up = digits[digits.size() - cut] >= '5';
      digits.resize(digits.size() - cut);
    } else {
      digits.clear();
    }
    if (up) {
      // The carry turns trailing nines to zeros; if it runs off the left end, as with 99, or if no
      // digits remain, a new leading 1 is inserted.
      int i = int(digits.size()) - 1;
      while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
      if (i < 0) digits.insert(digits.begin(), '1');
      else ++digits[size_t(i)];
    }
  }
  // Pads so that the split below has all its decimals plus at least one whole digit: 0.05 to two
  // decimals goes from "5" to "005". The leading zeros of the whole part are removed again
  // afterwards, leaving "" below one.
  if (digits.size() < size_t(decimals) + 1) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
  *fraction = digits.substr(digits.size() - size_t(decimals));
  *whole = digits.substr(0, digits.size() - size_t(decimals));
  size_t first = whole->find_first_not_of('0');
  *whole = first == std::string::npos ? "" : whole->substr(first);
}

struct NumberItem {
  enum class Kind { kZero, kHash, kPoint, kComma, kPercent, kExponent, kLiteral };
  Kind kind;
  std::u16string text;  // kLiteral; kExponent: "E+", "e-"…
};

// Splits a section into placeholders and literals, unwrapping quotes and escapes. A character that
// has no special meaning where it stands becomes a literal: a second point, a final backslash, or
// an E not followed by + or -, so the E of a plain word is just printed.
std::vector<NumberItem> NumberItems(std::u16string_view section) {
  using K = NumberItem::Kind;
  std::vector<NumberItem> items;
  bool point = false;
  for (size_t i = 0; i < section.size(); ++i) {
    char16_t c = section[i];
    if (c == u'"') {
      size_t end = section.find(u'"', i + 1);
      if (end == std::u16string_view::npos) end = section.size();
      items.push_back({K::kLiteral, std::u16string(section.substr(i + 1, end - i - 1))});
      i = end;
    } else if (c == u'\\' && i + 1 < section.size()) {
      items.push_back({K::kLiteral, std::u16string(1, section[++i])});
    } else if (c == u'0') {
      items.push_back({K::kZero, {}});
    } else if (c == u'#') {
      items.push_back({K::kHash, {}});
    } else if (c == u'.' && !point) {
      point = true;
      items.push_back({K::kPoint, {}});
    } else if (c == u',') {
      items.push_back({K::kComma, {}});
    } else if (c == u'%') {
      items.push_back({K::kPercent, u"%"});
    } else if ((c == u'E' || c == u'e') && i + 1 < section.size() && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
      items.push_back({K::kExponent, std::u16string(section.substr(i, 2))});
      ++i;
    } else {
      items.push_back({K::kLiteral, std::u16string(1, c)});
    }
  }
  return items;
}

bool IsDigitItem(const NumberItem& item) {
  return item.kind == NumberItem::Kind::kZero || item.kind == NumberItem::Kind::kHash;
}

// The section's layout: which placeholders hold the whole part, the
// decimals and the exponent.
struct NumberLayout {
  std::vector<NumberItem> items;
  size_t point = std::string::npos, exponent = std::string::npos;  // their places among `items`
  int whole_places = 0, least_whole_digits = 0, decimals = 0, exponent_digits = 0;
  bool grouped = false;
  int scale_by_thousands = 0, percents = 0;
};

NumberLayout LayoutOf(std::u16string_view section) {
  using K = NumberItem::Kind;
  NumberLayout l;
  l.items = NumberItems(section);
  for (size_t i = 0; i < l.items.size(); ++i) {
    if (l.items[i].kind == K::kPoint && l.point == std::string::npos) l.point = i;
    if (l.items[i].kind == K::kExponent && l.exponent == std::string::npos) l.exponent = i;
  }
  // An absent point or exponent is npos, the largest size_t, so the minimum is the nearer of the
  // two, or no limit if neither exists.
  const size_t whole_end = std::min(l.point, l.exponent);
  size_t first_digit = std::string::npos, last_digit = std::string::npos;
  bool zero_seen = false;
  for (size_t i = 0; i < l.items.size(); ++i) {
    const NumberItem& item = l.items[i];
    if (item.kind == K::kPercent) ++l.percents;
    if (!IsDigitItem(item)) continue;
    if (i < whole_end) {
      if (first_digit == std::string::npos) first_digit = i;
      last_digit = i;
      ++l.whole_places;
      zero_seen = zero_seen || item.kind == K::kZero;
      // From the leftmost 0 on, a # also forces a digit, so "0##" shows at least three digits,
      // while "#,##0" shows at least one.
      if (zero_seen) ++l.least_whole_digits;
    } else if (i < l.exponent) {
      ++l.decimals;
    } else if (item.kind == K::kZero) {
      ++l.exponent_digits;
    }
  }
  // A comma between the whole part's placeholders groups thousands; commas
  // right after them divide by a thousand each.
  for (size_t i = 0; i < whole_end && i < l.items.size(); ++i) {
    if (l.items[i].kind != K::kComma || first_digit == std::string::npos) continue;
    if (i > first_digit && i < last_digit) l.grouped = true;
    else if (i > last_digit) ++l.scale_by_thousands;
  }
  return l;
}

std::u16string Grouped(const std::string& digits) {
  std::u16string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever a multiple of three digits remains: in "1234567" that is before the
    // 2 (six left) and before the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(kThousands);
    out.push_back(char16_t(digits[i]));
  }
  return out;
}

// The whole part, its digits placed on the placeholders from the right; the
// digits beyond the placeholders go on the first one.
void WriteWholePart(const NumberLayout& l, const std::string& whole, std::vector<std::u16string>* at) {
  std::string digits = whole;
  // Padding first guarantees that the 0 placeholders find a digit below; a # with no digit left
  // stays blank.
  if (int(digits.size()) < l.least_whole_digits) digits.insert(0, size_t(l.least_whole_digits) - digits.size(), '0');
  const size_t end = std::min(l.point, l.exponent);
  // With grouping, the whole number is written at the first placeholder and the others stay empty,
  // so the separators depend on the digits alone and not on where the commas stand.
  if (l.grouped) {
    for (size_t i = 0; i < end && i < l.items.size(); ++i)
      if (IsDigitItem(l.items[i])) {
        (*at)[i] = Grouped(digits);
        return;
      }
  }
  int place = l.whole_places;  // counts down to 1 for the rightmost placeholder
  for (size_t i = 0; i < end && i < l.items.size(); ++i) {
    if (!IsDigitItem(l.items[i])) continue;
    // After the decrement, this is the number of placeholders further right, which take one digit
    // each; the remaining digits belong here or further left. With "00-00" and 12345, the first
    // place has two available and takes "12", the next takes "3", then come the dash, "4" and "5":
    // 123-45.
    const int from_right = --place;  // digits of this place and the ones left of it
    const int available = int(digits.size()) - from_right;
    if (available <= 0) continue;
    const bool first = place == l.whole_places - 1;
    (*at)[i] = first ? Utf8ToUtf16(digits.substr(0, size_t(available)))
                     : std::u16string(1, char16_t(digits[size_t(available - 1)]));
  }
}

void WriteDecimals(const NumberLayout& l, const std::string& fraction, std::vector<std::u16string>* at) {
  using K = NumberItem::Kind;
  std::vector<size_t> places;
  for (size_t i = l.point + 1; i < l.exponent && i < l.items.size(); ++i)
    if (IsDigitItem(l.items[i])) places.push_back(i);
  // A # shows no trailing zero; a 0 shows every digit up to itself.
  size_t shown = 0;
  // The fraction must hold at least one digit per place; it does, because Rounded was called with
  // the layout's count of decimals. For 1.50 under "0.0##", the last place shown is the first one,
  // giving 1,5.
  for (size_t k = 0; k < places.size(); ++k)
    if (fraction[k] != '0' || l.items[places[k]].kind == K::kZero) shown = k + 1;
  for (size_t k = 0; k < shown; ++k) (*at)[places[k]] = std::u16string(1, char16_t(fraction[k]));
}

std::u16string FormatNumberSection(const NumberLayout& l, DecimalNumber n) {
  using K = NumberItem::Kind;
  // The sign is left to FormatNumber, which knows whether the chosen section already stands for
  // negatives.
  n.negative = false;
  // A percent sign multiplies by a hundred and a scaling comma divides by a thousand, before
  // rounding: 0.125 under "0%" becomes 12.5 and prints as 13%.
  if (!n.zero()) n.exponent += 2 * l.percents - 3 * l.scale_by_thousands;
  int exponent = 0;
  std::string whole, fraction;
  if (l.exponent != std::string::npos) {
    const int whole_digits = std::max(1, l.whole_places);
    // Picks the power of ten that fills the whole placeholders. 12345 under "0.00E+00" has five
    // digits and one whole place, so the exponent is 4 and the mantissa 1.2345, printed as
    // 1,23E+04.
    if (!n.zero()) exponent = int(n.digits.size()) - 1 + n.exponent - (whole_digits - 1);
    for (int tries = 0; tries < 2; ++tries) {
      DecimalNumber m = n;
      m.exponent -= exponent;
      Rounded(m, l.decimals, &whole, &fraction);
      if (int(whole.size()) <= whole_digits) break;
      ++exponent;  // 9,99 rounded up to 10,0
    }
  } else {
    Rounded(n, l.decimals, &whole, &fraction);
  }
  std::vector<std::u16string> at(l.items.size());
  WriteWholePart(l, whole, &at);
  if (l.point != std::string::npos) WriteDecimals(l, fraction, &at);
  // A pattern such as ".00" has no place for whole digits, so they go just before the point: 12.5
  // gives 12,50. With neither point nor exponent, the section is only literals and the number
  // itself is not shown.
  if (l.whole_places == 0 && !whole.empty()) {
    size_t before = std::min({l.point, l.exponent, l.items.size()});
    if (before < l.items.size()) at[before] = Utf8ToUtf16(whole) + at[before];
  }
  std::u16string out;
  for (size_t i = 0; i < l.items.size(); ++i) {
    const NumberItem& item = l.items[i];
    switch (item.kind) {
      case K::kZero:
      case K::kHash: out += at[i]; break;
      case K::kPoint: out += at[i]; out.push_back(kDecimalComma); break;
      case K::kComma: break;
      case K::kPercent:
      case K::kLiteral: out += item.text; break;
      // The exponent's digits are all written here, so its own placeholders print nothing later.
      // "E+" shows the sign either way, "E-" only a negative one.
      case K::kExponent: {
        std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
        if (int(digits.size()) < l.exponent_digits) digits.insert(0, size_t(l.exponent_digits) - digits.size(), '0');
        out += at[i];
        out.push_back(item.text[0]);
        if (exponent < 0) out.push_back(u'-');
        else if (item.text[1] == u'+') out.push_back(u'+');
        out += Utf8ToUtf16(digits);
        break;
      }
    }
  }
  return out;
}

Result<Value> FormatNumber(const Value& number, const std::vector<std::u16string>& sections) {
  ZORPA_ASSIGN_OR_RETURN(DecimalNumber n, DecimalOf(number));
  // Sections run positive, negative, zero; an omitted or empty one falls back to the first. A
  // negative number gets an automatic minus only in that fallback, so a negative section must
  // write its own sign or brackets.
  auto given = [&](size_t i) { return i < sections.size() && !sections[i].empty(); };
  std::u16string section = sections[0];
  bool minus = false;
  if (n.zero() && given(2)) section = sections[2];
  else if (n.negative && given(1)) section = sections[1];
  else minus = n.negative;
  std::u16string text = FormatNumberSection(LayoutOf(section), n);
  return Value::Text(minus ? u"-" + text : text);
}

// ---------------------------------------------------------------------------
// Dates.

std::u16string TwoDigits(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return Utf8ToUtf16(buffer);
}

std::u16string Number(int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

// The word must be in lower case, as only the section's characters are lowered.
bool StartsWithLower(std::u16string_view s, size_t i, std::u16string_view word) {
  if (i + word.size() > s.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (LowerOf(s[i + k]) != word[k]) return false;
  return true;
}

std::u16string FormatDateSection(std::u16string_view section, double ole);

// Weeks from Sunday, the first one holding 1 January.
int64_t WeekOfYear(int64_t serial, int year) {
  const int64_t jan1 = DaySerial(CivilDateTime{year, 1, 1, 0, 0, 0});
  // Counts from the Sunday on or before 1 January. If 1 January is a Wednesday, three days are
  // subtracted, so Saturday the 4th gives 6 / 7 + 1 = 1 and Sunday the 5th gives 7 / 7 + 1 = 2.
  return (serial - (jan1 - (WeekdayOf(jan1, 1) - 1))) / 7 + 1;
}

std::u16string GeneralDate(double ole) {
  Result<std::u16string> text = ValueAsText(Value::DateTime(ole));
  return text.ok() ? *text : std::u16string();
}

std::u16string FormatDateSection(std::u16string_view section, double ole) {
  const CivilDateTime c = OleDateToCivil(ole);
  const int64_t serial = DaySerial(c);
  bool twelve_hours = false;
  // The marker usually stands after the hour, so it must be looked for before anything is written.
  // In twelve-hour form 0 and 12 both show as 12, and 13 as 1.
  for (size_t i = 0; i < section.size(); ++i)
    if (StartsWithLower(section, i, u"am/pm") || StartsWithLower(section, i, u"a/p")) twelve_hours = true;
  const int hour = twelve_hours ? (c.hour % 12 == 0 ? 12 : c.hour % 12) : c.hour;
  std::u16string out;
  bool after_hour = false;  // an m just after an hour is the minutes
  for (size_t i = 0; i < section.size();) {
    char16_t ch = section[i];
    // Moves on only when the word matches, so the chain below must test longer codes before their
    // own prefixes: with "d" ahead of "dddd", a day name would print as four day numbers.
    auto take = [&](std::u16string_view word) {
      if (!StartsWithLower(section, i, word)) return false;
      i += word.size();
      return true;
    };
    if (ch == u'"') {
      size_t end = section.find(u'"', i + 1);
      if (end == std::u16string_view::npos) end = section.size();
      out += section.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (ch == u'\\' && i + 1 < section.size()) {
      out.push_back(section[i + 1]);
      i += 2;
      continue;
    }
    bool hour_now = false;
    // The patterns passed to the nested calls contain none of the codes that nest, so the
    // recursion stops after one level.
    if (take(u"dddddd")) out += FormatDateSection(u"dddd d mmmm yyyy", ole);
    else if (take(u"ddddd")) out += FormatDateSection(u"dd/mm/yyyy", ole);
    else if (take(u"dddd")) out += kDays[WeekdayOf(serial, 1) - 1];
    else if (take(u"ddd")) out += kShortDays[WeekdayOf(serial, 1) - 1];
    else if (take(u"dd")) out += TwoDigits(c.day);
    else if (take(u"d")) out += Number(c.day);
    else if (take(u"ww")) out += Number(WeekOfYear(serial, c.year));
    else if (take(u"w")) out += Number(WeekdayOf(serial, 1));
    else if (take(u"mmmm")) out += kMonths[c.month - 1];
    else if (take(u"mmm")) out += kShortMonths[c.month - 1];
    else if (take(u"mm")) out += after_hour ? TwoDigits(c.minute) : TwoDigits(c.month);
    else if (take(u"m")) out += after_hour ? Number(c.minute) : Number(c.month);
    else if (take(u"q")) out += Number((c.month - 1) / 3 + 1);
    else if (take(u"yyyy")) out += Number(c.year);
    else if (take(u"yy")) out += TwoDigits(c.year % 100);
    else if (take(u"y")) out += Number(serial - DaySerial(CivilDateTime{c.year, 1, 1, 0, 0, 0}) + 1);
    else if (take(u"hh")) { out += TwoDigits(hour); hour_now = true; }
    else if (take(u"h")) { out += Number(hour); hour_now = true; }
    else if (take(u"nn")) out += TwoDigits(c.minute);
    else if (take(u"n")) out += Number(c.minute);
    else if (take(u"ss")) out += TwoDigits(c.second);
    else if (take(u"s")) out += Number(c.second);
    else if (take(u"ttttt")) out += FormatDateSection(u"hh:nn:ss", ole);
    else if (take(u"c")) out += GeneralDate(ole);
    else if (StartsWithLower(section, i, u"am/pm")) {
      // The marker is copied from the pattern itself, which keeps its case: "AM/PM" gives AM or
      // PM, "am/pm" gives am or pm.
      std::u16string_view word = section.substr(i, 5);
      out += c.hour < 12 ? word.substr(0, 2) : word.substr(3, 2);
      i += 5;
    } else if (StartsWithLower(section, i, u"a/p")) {
      std::u16string_view word = section.substr(i, 3);
      out += c.hour < 12 ? word.substr(0, 1) : word.substr(2, 1);
      i += 3;
    } else {
      out.push_back(ch);
      ++i;
      // A separator between the hour and the minutes keeps the hour in view.
      if (ch == u':' || ch == u' ') continue;
    }
    // Any code other than an hour ends the minutes reading, so in "hh:mm dd/mm" the first mm is
    // the minutes and the second the month.
    after_hour = hour_now;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Texts.

std::u16string FormatTextSection(std::u16string_view section, std::u16string text) {
  bool left_to_right = false;
  int places = 0;
  // This first pass is needed because the placement below depends on the total number of
  // placeholders and on !, which may come anywhere, and because < and > change the case of the
  // whole text wherever they stand.
  for (size_t i = 0; i < section.size(); ++i) {
    char16_t c = section[i];
    if (c == u'"') {
      size_t end = section.find(u'"', i + 1);
      i = end == std::u16string_view::npos ? section.size() : end;
    } else if (c == u'\\') ++i;
    else if (c == u'!') left_to_right = true;
    else if (c == u'@' || c == u'&') ++places;
    else if (c == u'<') for (char16_t& t : text) t = LowerOf(t);
    else if (c == u'>') for (char16_t& t : text) t = UpperOf(t);
  }
  // What each placeholder shows, the text's characters beyond the
  // placeholders going with the first one (or the last, from the left).
  const int length = int(text.size());
  int place = 0;
  std::u16string out;
  for (size_t i = 0; i < section.size(); ++i) {
    char16_t c = section[i];
    if (c == u'"') {
      size_t end = section.find(u'"', i + 1);
      if (end == std::u16string_view::npos) end = section.size();
      out += section.substr(i + 1, end - i - 1);
      i = end;
      continue;
    }
    if (c == u'\\' && i + 1 < section.size()) {
      out.push_back(section[++i]);
      continue;
    }
    if (c == u'!' || c == u'<' || c == u'>') continue;
    if (c != u'@' && c != u'&') {
      out.push_back(c);
      continue;
    }
    int k = place++;
    int begin, end;
    // Filling from the left, "!@-@@" turns 12345 into 1-2345, the last place taking the rest.
    if (left_to_right) {
      begin = k;
      end = k == places - 1 ? length : k + 1;
    } else {
      // Filling from the right, missing goes negative when the text is longer than the places:
      // "@-@@" with 12345 gives -2, so the first place takes characters 0 to 2 and the result is
      // 123-45. With "@@@@" and ab it is 2, and the first two places print spaces; & would print
      // nothing there.
      const int missing = places - length;  // placeholders with no character, on the left
      begin = k == 0 ? 0 : k - missing;
      end = k - missing + 1;
    }
    begin = std::max(begin, 0);
    end = std::min(end, length);
    if (begin < end) out += text.substr(size_t(begin), size_t(end - begin));
    else if (c == u'@') out.push_back(u' ');
  }
  if (places == 0) out += text;  // "<" or ">" alone: the whole text
  return out;
}

// ---------------------------------------------------------------------------
// Named formats.

enum class Named { kNone, kGeneralNumber, kGeneralDate, kPattern, kWords };

struct NamedFormat {
  std::u16string_view french, english;
  Named kind;
  std::u16string_view pattern;  // kPattern: the custom format; kWords: "yes/no"
};

// Names are in lower case to match what FindNamed compares. Patterns use the point and comma of
// the format language, not the French signs that get printed. The currency patterns write a minus
// in their second section because FormatNumber adds none there.
constexpr NamedFormat kNamedFormats[] = {
    {u"nombre général", u"general number", Named::kGeneralNumber, u""},
    {u"monétaire", u"currency", Named::kPattern, u"#,##0.00 €;-#,##0.00 €"},
    {u"euro", u"euro", Named::kPattern, u"#,##0.00 €;-#,##0.00 €"},
    {u"fixe", u"fixed", Named::kPattern, u"0.00"},
    {u"standard", u"standard", Named::kPattern, u"#,##0.00"},
    {u"pourcentage", u"percent", Named::kPattern, u"0.00%"},
    {u"scientifique", u"scientific", Named::kPattern, u"0.00E+00"},
    {u"date, général", u"general date", Named::kGeneralDate, u""},
    {u"date, complet", u"long date", Named::kPattern, u"dddd d mmmm yyyy"},
    {u"date, réduit", u"medium date", Named::kPattern, u"dd-mmm-yy"},
    {u"date, abrégé", u"short date", Named::kPattern, u"dd/mm/yyyy"},
    {u"heure, complet", u"long time", Named::kPattern, u"hh:nn:ss"},
    {u"heure, réduit", u"medium time", Named::kPattern, u"hh:nn AM/PM"},
    {u"heure, abrégé", u"short time", Named::kPattern, u"hh:nn"},
    {u"oui/non", u"yes/no", Named::kWords, u"Oui/Non"},
    {u"vrai/faux", u"true/false", Named::kWords, u"Vrai/Faux"},
    {u"actif/inactif", u"on/off", Named::kWords, u"Actif/Inactif"},
};

const NamedFormat* FindNamed(std::u16string_view format) {
  std::u16string name = Lower(Trimmed(format));
  for (const NamedFormat& f : kNamedFormats)
    if (name == f.french || name == f.english) return &f;
  return nullptr;
}

Result<Value> AsText(const Value& v) {
  ZORPA_ASSIGN_OR_RETURN(std::u16string text, ValueAsText(v));
  return Value::Text(std::move(text));
}

// The value as a number for a number format; a text that is no number is
// left as it is (null).
Result<std::optional<Value>> AsNumber(const Value& v) {
  if (v.kind() == Value::Kind::kText) {
    Result<Value> n = NumberArgument(v);
    if (!n.ok()) return std::optional<Value>();
    return std::optional<Value>(*n);
  }
  ZORPA_ASSIGN_OR_RETURN(Value n, NumberArgument(v));
  return std::optional<Value>(n);
}

Result<std::optional<double>> AsDate(const Value& v) {
  Result<Value> d = DateArgument(v);
  if (!d.ok()) {
    if (v.kind() == Value::Kind::kText) return std::optional<double>();
    return d.status();
  }
  return std::optional<double>(d->real());
}

Result<Value> FormatWithSections(const Value& v, const std::vector<std::u16string>& sections) {
  // Only the first section is examined, so it fixes the meaning of the rest: for text, the second
  // serves null and empty values; for numbers and dates, the fourth serves null. Dates use no
  // section but these two.
  const Category category = CategoryOf(sections[0]);
  if (category == Category::kText) {
    bool empty = v.is_null() || (v.kind() == Value::Kind::kText && v.text().empty());
    if (empty && sections.size() > 1) return Value::Text(FormatTextSection(sections[1], u""));
    if (v.is_null()) return Value::Null();
    ZORPA_ASSIGN_OR_RETURN(std::u16string text, ValueAsText(v));
    return Value::Text(FormatTextSection(sections[0], std::move(text)));
  }
  if (v.is_null()) {
    if (sections.size() > 3) return Value::Text(FormatTextSection(sections[3], u""));
    return Value::Null();
  }
  if (category == Category::kDate) {
    ZORPA_ASSIGN_OR_RETURN(std::optional<double> ole, AsDate(v));
    if (!ole) return v;
    return Value::Text(FormatDateSection(sections[0], *ole));
  }
  ZORPA_ASSIGN_OR_RETURN(std::optional<Value> number, AsNumber(v));
  if (!number) return v;
  return FormatNumber(*number, sections);
}

Result<Value> FormatNamed(const Value& v, const NamedFormat& f) {
  if (v.is_null()) return Value::Null();
  switch (f.kind) {
    case Named::kGeneralNumber: {
      ZORPA_ASSIGN_OR_RETURN(std::optional<Value> number, AsNumber(v));
      return number ? AsText(*number) : v;
    }
    case Named::kGeneralDate: {
      ZORPA_ASSIGN_OR_RETURN(std::optional<double> ole, AsDate(v));
      return ole ? Value::Text(GeneralDate(*ole)) : v;
    }
    case Named::kWords: {
      if (v.kind() == Value::Kind::kBoolean) {
        size_t slash = f.pattern.find(u'/');
        return Value::Text(std::u16string(v.boolean() ? f.pattern.substr(0, slash) : f.pattern.substr(slash + 1)));
      }
      ZORPA_ASSIGN_OR_RETURN(std::optional<Value> number, AsNumber(v));
      if (!number) return v;
      ZORPA_ASSIGN_OR_RETURN(DecimalNumber n, DecimalOf(*number));
      size_t slash = f.pattern.find(u'/');
      // Any non-zero number counts as true, so -1 and 1 both give the word before the slash.
      return Value::Text(std::u16string(!n.zero() ? f.pattern.substr(0, slash) : f.pattern.substr(slash + 1)));
    }
    default: return FormatWithSections(v, Sections(f.pattern));
  }
}

}  // namespace

Result<Value> FormatValue(const Value& value, const Value& format) {
  // Without a format the value is simply converted to text. This comes before the kind checks, so
  // a binary or GUID value is refused only when there is a real format to apply.
  if (format.is_null() || (format.kind() == Value::Kind::kText && format.text().empty())) {
    if (value.is_null()) return Value::Null();
    return AsText(value);
  }
  if (format.kind() != Value::Kind::kText) return TypeMismatch(format);
  if (value.kind() == Value::Kind::kBinary || value.kind() == Value::Kind::kGuid) return TypeMismatch(value);
  // Names must be tried before the pattern is parsed, because their letters are format codes too:
  // "standard" would otherwise be read as a date format for its s, t and d.
  if (const NamedFormat* named = FindNamed(format.text())) return FormatNamed(value, *named);
  return FormatWithSections(value, Sections(format.text()));
}

}  // namespace zorpa::jet
