#include "tools/zorpa-db/csv_reader.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "tools/zorpa-db/utf8_check.h"

namespace zorpa::tool {
namespace {

jet::Status BadLine(int line, const std::string& what) {
  return jet::Status::InvalidArgument("ligne " + std::to_string(line) + " : " + what);
}

// A real that is no number, as export writes one that another program
// stored: NaN, Infinity, -Infinity, exactly so and unquoted. Any other
// spelling stays refused as the values a person types are.
std::optional<double> ExportedSpecialReal(const jet::ColumnTarget& column, const CsvField& field) {
  if ((column.type != jet::ColumnType::kSingle && column.type != jet::ColumnType::kDouble) || field.quoted)
    return std::nullopt;
  if (field.text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (field.text == "Infinity") return std::numeric_limits<double>::infinity();
  if (field.text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

}  // namespace

jet::Result<CsvEncoding> CsvEncodingNamed(std::string_view name) {
  std::string lower;
  for (char c : name) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "utf-8" || lower == "utf8") return CsvEncoding::kUtf8;
  if (lower == "windows-1252" || lower == "cp1252") return CsvEncoding::kWindows1252;
  if (lower == "iso-8859-1" || lower == "latin1" || lower == "latin-1") return CsvEncoding::kLatin1;
  return jet::Status::InvalidArgument("encodage " + jet::Quoted(name) + " inconnu (utf-8, windows-1252 ou iso-8859-1)");
}

jet::Result<char> CsvDelimiterNamed(std::string_view name) {
  if (name == "tab" || name == "\\t" || name == "\t") return '\t';
  if (name.size() == 1 && (name[0] == ',' || name[0] == ';' || name[0] == '|')) return name[0];
  return jet::Status::InvalidArgument("séparateur " + jet::Quoted(name) + " refusé (« , », « ; », « | » ou tab)");
}

jet::Result<std::string> DecodeCsvBytes(std::string_view bytes, CsvEncoding encoding) {
  if (encoding == CsvEncoding::kUtf8) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (std::optional<Utf8Fault> fault = FirstUtf8Fault(bytes))
      return jet::Status::InvalidArgument("le fichier n'est pas en UTF-8 (" + Describe(*fault) +
                                          ") ; rien n'a été importé. S'il vient d'un tableur sous Windows, essayez "
                                          "--encoding windows-1252");
    return std::string(bytes);
  }
  std::u16string text;
  if (encoding == CsvEncoding::kWindows1252) {
    text = jet::Cp1252ToUtf16(bytes);
  } else {
    text.reserve(bytes.size());
    for (char c : bytes) text.push_back(char16_t(uint8_t(c)));
  }
  return jet::Utf16ToUtf8(text);
}

jet::Result<std::vector<CsvRecord>> ParseCsv(std::string_view text, char delimiter) {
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
        if (i < text.size() && text[i] != delimiter && text[i] != '\n' && text[i] != '\r')
          return BadLine(line, "du texte suit un guillemet fermant");
      } else {
        while (i < text.size() && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') field.text.push_back(text[i++]);
      }
      record.fields.push_back(std::move(field));
      if (i < text.size() && text[i] == delimiter) {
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

jet::Result<jet::Value> ParseCsvValue(const jet::ColumnTarget& column, const CsvField& field) {
  using jet::ColumnType;
  std::u16string text = jet::Utf8ToUtf16(field.text);
  if (column.type == ColumnType::kText || column.type == ColumnType::kMemo) {
    if (!field.quoted && text.empty()) return jet::Value::Null();
    return jet::ParseColumnText(column, text, jet::TextStyle::kCsv);
  }
  if (text.find_first_not_of(u' ') == std::u16string::npos) return jet::Value::Null();
  if (std::optional<double> special = ExportedSpecialReal(column, field)) {
    if (column.type == ColumnType::kSingle) return jet::Value::Single(float(*special));
    return jet::Value::Double(*special);
  }
  return jet::ParseColumnText(column, text, jet::TextStyle::kCsv);
}

}  // namespace zorpa::tool
