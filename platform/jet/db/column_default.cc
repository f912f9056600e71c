#include "platform/jet/db/column_default.h"

#include <cmath>
#include <string>

#include "platform/jet/base/random_guid.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_date_literal.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

std::optional<Value> OrNone(Result<Value> r) {
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string Trimmed(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

std::u16string WithoutBlanks(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s)
    if (!IsBlank(c)) out += c;
  return out;
}

bool Same(std::u16string_view a, std::u16string_view b) { return SameNameIgnoringCase(a, b); }

// "text" or 'text', the quote doubled inside; none when it is not exactly that.
std::optional<std::u16string> QuotedText(std::u16string_view s) {
  if (s.size() < 2 || (s.front() != u'"' && s.front() != u'\'')) return std::nullopt;
  char16_t quote = s.front();
  std::u16string out;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != quote) {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == quote) {
      out += quote;
      ++i;
      continue;
    }
    if (i + 1 != s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

bool IsNumberLiteral(std::u16string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i, ++digits;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

bool IsNumeric(ColumnType t) {
  switch (t) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDecimal: return true;
    default: return false;
  }
}

bool IsText(ColumnType t) { return t == ColumnType::kText || t == ColumnType::kMemo; }

// What a default gives before it is checked against the column; none when
// not understood.
std::optional<Value> Evaluate(const ColumnTarget& target, std::u16string_view written, double now) {
  std::u16string s = Trimmed(written);
  if (!s.empty() && s.front() == u'=') s = Trimmed(std::u16string_view(s).substr(1));
  if (s.empty()) return std::nullopt;
  const ColumnType type = target.type;
  std::u16string bare = WithoutBlanks(s);
  if (Same(s, u"Null")) return Value::Null();
  if (Same(bare, u"GenGUID()")) {
    if (type != ColumnType::kGuid) return std::nullopt;
    return RandomGuid();
  }
  if (Same(bare, u"Date()") || Same(bare, u"Now()") || Same(bare, u"Time()")) {
    if (type != ColumnType::kDateTime) return std::nullopt;
    double day = std::floor(now), time = now - day;
    if (Same(bare, u"Date()")) return Value::DateTime(day);
    if (Same(bare, u"Time()")) return Value::DateTime(time);
    return Value::DateTime(now);
  }
  for (std::u16string_view yes : {u"True", u"Yes", u"On", u"Vrai", u"Oui"})
    if (Same(s, yes)) {
      if (type == ColumnType::kBoolean) return Value::Boolean(true);
      if (IsNumeric(type)) return OrNone(ParseColumnText(target, u"-1", TextStyle::kCsv));
      return std::nullopt;
    }
  for (std::u16string_view no : {u"False", u"No", u"Off", u"Faux", u"Non"})
    if (Same(s, no)) {
      if (type == ColumnType::kBoolean) return Value::Boolean(false);
      if (IsNumeric(type)) return OrNone(ParseColumnText(target, u"0", TextStyle::kCsv));
      return std::nullopt;
    }
  if (std::optional<std::u16string> text = QuotedText(s)) {
    if (IsText(type)) return Value::Text(*text);
    if (text->empty()) return std::nullopt;
    return OrNone(ParseColumnText(target, *text, TextStyle::kCsv));
  }
  if (s.size() >= 2 && s.front() == u'#' && s.back() == u'#') {
    if (type != ColumnType::kDateTime) return std::nullopt;
    Result<double> date = OleDateFromJetLiteral(std::u16string_view(s).substr(1, s.size() - 2));
    if (!date.ok()) return std::nullopt;
    return Value::DateTime(*date);
  }
  if (IsNumberLiteral(s)) {
    if (IsText(type)) return Value::Text(s);
    if (type == ColumnType::kBoolean) {
      Result<Value> d = ParseColumnText(ColumnTarget{.name = target.name, .type = ColumnType::kDouble}, s,
                                        TextStyle::kCsv);
      if (!d.ok()) return std::nullopt;
      return Value::Boolean(d->real() != 0);
    }
    if (IsNumeric(type)) return OrNone(ParseColumnText(target, s, TextStyle::kCsv));
  }
  return std::nullopt;
}

std::optional<Value> Checked(const ColumnTarget& target, std::optional<Value> v) {
  if (!v || !CheckColumnValue(target, *v).ok()) return std::nullopt;
  return v;
}

}  // namespace

DefaultState DefaultStateOf(JetVersion version, const ColumnDef& column) {
  if (!column.properties.default_value) return DefaultState::kNone;
  ColumnTarget target = ColumnTarget::Of(version, column);
  // Any day in range does to see whether the default is understood.
  return Checked(target, Evaluate(target, *column.properties.default_value, 45000.5)) ? DefaultState::kApplied
                                                                                     : DefaultState::kNotApplied;
}

std::optional<Value> DefaultValueFor(JetVersion version, const ColumnDef& column, double now) {
  if (!column.properties.default_value) return std::nullopt;
  ColumnTarget target = ColumnTarget::Of(version, column);
  return Checked(target, Evaluate(target, *column.properties.default_value, now));
}

}  // namespace zorpa::jet
