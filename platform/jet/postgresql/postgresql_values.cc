#include "platform/jet/postgresql/postgresql_values.h"

#include <charconv>
#include <cstdlib>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/postgresql/postgresql_names.h"
#include "platform/jet/postgresql/postgresql_types.h"

namespace zorpa::jet::postgresql {

using migrate::CanonicalValue;
using migrate::PlannedColumn;

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(const std::vector<uint8_t>& bytes, std::string* out) {
  out->reserve(out->size() + 2 * bytes.size());
  for (uint8_t b : bytes) {
    out->push_back(kHexDigits[b >> 4]);
    out->push_back(kHexDigits[b & 15]);
  }
}

// UTF-16 to UTF-8 with COPY's escapes in one pass, an unpaired surrogate as U+FFFD as
// Utf16ToUtf8 makes it (the check's side goes through that one).
bool AppendEscapedText(std::u16string_view text, std::string* out) {
  out->reserve(out->size() + text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    switch (c) {
      case 0: return false;
      case u'\\': out->append("\\\\"); continue;
      case u'\t': out->append("\\t"); continue;
      case u'\n': out->append("\\n"); continue;
      case u'\r': out->append("\\r"); continue;
      default: break;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
  return true;
}

// The shortest digits that read back to the same number, -0 kept: PostgreSQL's real and double
// precision hold it, where the canonical form, for targets that do not, makes it 0.
template <typename Number>
std::string ShortestText(Number v) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

std::string WithoutBraces(std::string guid) {
  if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') return guid.substr(1, guid.size() - 2);
  return guid;
}

// « 2024-03-05 14:07:09.25 » at `digits` digits of fraction; none when it is not of that form.
std::optional<std::string> CanonicalTimestamp(std::string_view text, int digits) {
  int year, month, day, hour, minute, second;
  char tail[32] = {0};
  std::string copy(text);
  int n = std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d%31s", &year, &month, &day, &hour, &minute, &second, tail);
  if (n < 6) return std::nullopt;
  std::string fraction;
  if (n == 7) {
    if (tail[0] != '.') return std::nullopt;
    fraction = tail + 1;
    if (fraction.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  // PostgreSQL has already rounded to the type's digits: only zeros are dropped here.
  if (int(fraction.size()) > digits) return std::nullopt;
  fraction.append(size_t(digits) - fraction.size(), '0');
  return migrate::CanonicalDateTime(year, month, day, hour, minute, second,
                                    fraction.empty() ? 0 : std::atoll(fraction.c_str()), digits);
}

std::optional<std::string> CanonicalBytea(std::string_view text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2 - 1);
  for (size_t i = 2; i < text.size(); i += 2) {
    uint8_t b = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(b);
  }
  return migrate::CanonicalBinary(bytes);
}

}  // namespace

std::string ValueText(const Value& value, const PlannedColumn& column) {
  switch (value.kind()) {
    case Value::Kind::kBoolean: return value.boolean() ? "t" : "f";
    case Value::Kind::kText:
      if (column.type == ColumnType::kExtendedDate) {
        return migrate::CanonicalOf(value, column, DateDigits(column.type)).value_or("");
      }
      return Utf16ToUtf8(value.text());
    case Value::Kind::kBinary: {
      std::string out = "\\x";
      AppendHex(value.bytes(), &out);
      return out;
    }
    case Value::Kind::kGuid: return WithoutBraces(migrate::CanonicalGuid(value.bytes()));
    case Value::Kind::kSingle: return ShortestText(float(value.real()));
    case Value::Kind::kDouble: return ShortestText(value.real());
    case Value::Kind::kDecimal:
      if (column.precision == 0) {
        // A numeric without a scale of its own keeps the one it is given: each value's own.
        PlannedColumn own_scale = column;
        own_scale.scale = value.decimal().scale;
        return migrate::CanonicalOf(value, own_scale, 0).value_or("");
      }
      break;
    default: break;
  }
  return migrate::CanonicalOf(value, column, DateDigits(column.type)).value_or("");
}

std::string ValueLiteral(const Value& value, const PlannedColumn& column) {
  if (value.is_null()) return "NULL";
  return StringLiteral(ValueText(value, column));
}

Status AppendCopyField(const Value& value, const PlannedColumn& column, std::string* out) {
  switch (value.kind()) {
    case Value::Kind::kNull: out->append("\\N"); return Status::Ok();
    case Value::Kind::kText:
      if (column.type != ColumnType::kExtendedDate) {
        if (AppendEscapedText(value.text(), out)) return Status::Ok();
        return Status::NotSupported("la colonne " + Quoted(column.source_name) +
                                    " a une valeur qui contient le caractère nul (U+0000), que PostgreSQL ne "
                                    "peut pas enregistrer dans un texte");
      }
      break;
    case Value::Kind::kBinary:
      out->append("\\\\x");
      AppendHex(value.bytes(), out);
      return Status::Ok();
    default: break;
  }
  out->append(ValueText(value, column));
  return Status::Ok();
}

CanonicalValue CanonicalFromPostgres(std::optional<std::string_view> text, const PlannedColumn& column) {
  if (!text) return std::nullopt;
  std::string as_is(*text);
  std::optional<std::string> canonical;
  switch (column.type) {
    case ColumnType::kBoolean:
      if (as_is == "t") canonical = "1";
      if (as_is == "f") canonical = "0";
      break;
    case ColumnType::kCurrency: canonical = migrate::CanonicalDecimalText(as_is, 4); break;
    case ColumnType::kDecimal: canonical = migrate::CanonicalDecimalText(as_is, column.scale); break;
    case ColumnType::kSingle: {
      char* end = nullptr;
      float f = std::strtof(as_is.c_str(), &end);
      if (end && *end == 0 && !as_is.empty()) canonical = migrate::CanonicalSingle(f);
      break;
    }
    case ColumnType::kDouble: {
      char* end = nullptr;
      double d = std::strtod(as_is.c_str(), &end);
      if (end && *end == 0 && !as_is.empty()) canonical = migrate::CanonicalDouble(d);
      break;
    }
    case ColumnType::kDateTime:
    case ColumnType::kExtendedDate: canonical = CanonicalTimestamp(as_is, DateDigits(column.type)); break;
    case ColumnType::kGuid:
      if (as_is.size() == 36) {
        canonical = "{";
        for (char c : as_is) canonical->push_back(char(std::toupper(static_cast<unsigned char>(c))));
        canonical->push_back('}');
      }
      break;
    case ColumnType::kText:
    case ColumnType::kMemo:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kBigInt: canonical = as_is; break;
    default: canonical = CanonicalBytea(as_is); break;
  }
  return canonical ? canonical : CanonicalValue(as_is);
}

}  // namespace zorpa::jet::postgresql
