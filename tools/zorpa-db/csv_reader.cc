#include "tools/zorpa-db/csv_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/jet/ole_date.h"
#include "platform/jet/text_encoding.h"

namespace zorpa::tool {
namespace {

jet::Status BadLine(int line, const std::string& what) {
  return jet::Status::InvalidArgument("ligne " + std::to_string(line) + " : " + what);
}

jet::Status BadValue(std::string_view column, const std::string& text, const std::string& expected) {
  return jet::Status::InvalidArgument("la valeur « " + text + " » de la colonne « " + std::string(column) +
                                      " » n'est pas " + expected);
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool ParseInteger(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// "12", "-3.5", "0,25" with up to four decimals, in ten-thousandths.
bool ParseCurrency(std::string s, int64_t* out) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative || (!s.empty() && s[0] == '+')) s.erase(0, 1);
  size_t point = s.find_first_of(".,");
  std::string whole = s.substr(0, point), fraction = point == std::string::npos ? "" : s.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || fraction.size() > 4 || whole.size() > 15) return false;
  for (char c : whole + fraction)
    if (c < '0' || c > '9') return false;
  fraction.resize(4, '0');
  int64_t v = (whole.empty() ? 0 : std::stoll(whole)) * 10000 + std::stoll(fraction);
  *out = negative ? -v : v;
  return true;
}

bool ParseReal(std::string s, double* out) {
  for (char& c : s)
    if (c == ',') c = '.';
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseDate(const std::string& s, double* out) {
  jet::CivilDateTime c{};
  c.hour = c.minute = c.second = 0;
  int n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &c.year, &c.month, &c.day, &n) != 3) return false;
  if (size_t(n) != s.size()) {
    int m = 0;
    if (std::sscanf(s.c_str() + n, " %2d:%2d:%2d%n", &c.hour, &c.minute, &c.second, &m) != 3) return false;
    if (size_t(n + m) != s.size()) return false;
  }
  if (!jet::IsValidCivil(c)) return false;
  *out = jet::CivilToOleDate(c);
  return true;
}

bool ParseHex(const std::string& s, std::vector<uint8_t>* out) {
  if (s.size() % 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(uint8_t(hi * 16 + lo));
  }
  return true;
}

}  // namespace

jet::Result<std::vector<CsvRecord>> ParseCsv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    while (true) {
      CsvField field;
      if (i < text.size() && text[i] == '"') {
        field.quoted = true;
        int opened_at = line;
        ++i;
        while (true) {
          if (i >= text.size()) return BadLine(opened_at, "guillemet ouvert jamais refermé");
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field.text.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field.text.push_back(c);
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
          return BadLine(line, "du texte suit un guillemet fermant");
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field.text.push_back(text[i++]);
      }
      record.fields.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
    // A blank line is no record.
    if (record.fields.size() == 1 && !record.fields[0].quoted && record.fields[0].text.empty()) continue;
    records.push_back(std::move(record));
  }
  return records;
}

jet::Result<jet::Value> ParseCsvValue(jet::ColumnType type, const CsvField& field, std::string_view column) {
  using jet::ColumnType;
  using jet::Value;
  if (type == ColumnType::kText || type == ColumnType::kMemo) {
    if (!field.quoted && field.text.empty()) return Value::Null();
    return Value::Text(jet::Utf8ToUtf16(field.text));
  }
  std::string s = Trimmed(field.text);
  if (s.empty()) return Value::Null();
  switch (type) {
    case ColumnType::kBoolean: {
      if (s == "1" || s == "-1" || s == "vrai" || s == "Vrai" || s == "true") return Value::Boolean(true);
      if (s == "0" || s == "faux" || s == "Faux" || s == "false") return Value::Boolean(false);
      return BadValue(column, s, "un booléen (1 ou 0)");
    }
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: {
      int64_t v;
      if (!ParseInteger(s, &v)) return BadValue(column, s, "un nombre entier");
      return Value::Integer(v);
    }
    case ColumnType::kCurrency: {
      int64_t v;
      if (!ParseCurrency(s, &v)) return BadValue(column, s, "un montant (au plus quatre décimales)");
      return Value::Currency(v);
    }
    case ColumnType::kSingle:
    case ColumnType::kDouble: {
      double v;
      if (!ParseReal(s, &v)) return BadValue(column, s, "un nombre");
      return type == ColumnType::kSingle ? Value::Single(float(v)) : Value::Double(v);
    }
    case ColumnType::kDateTime: {
      double v;
      if (!ParseDate(s, &v)) return BadValue(column, s, "une date AAAA-MM-JJ HH:MM:SS");
      return Value::DateTime(v);
    }
    case ColumnType::kBinary:
    case ColumnType::kOle: {
      std::vector<uint8_t> bytes;
      if (!ParseHex(s, &bytes)) return BadValue(column, s, "de l'hexadécimal");
      return Value::Binary(std::move(bytes));
    }
    default:
      return jet::Status::NotSupported("la colonne « " + std::string(column) + " » a un type que l'import ne lit pas encore");
  }
}

}  // namespace zorpa::tool
