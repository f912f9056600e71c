#include "tools/zorpa-db/csv_reader.h"

#include <cstdio>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

jet::Status BadLine(int line, const std::string& what) {
  return jet::Status::InvalidArgument("ligne " + std::to_string(line) + " : " + what);
}

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong form, no
// surrogate, nothing past U+10FFFF.
size_t Utf8SequenceAt(std::string_view s, size_t at) {
  const auto byte = [&](size_t k) { return at + k < s.size() ? uint8_t(s[at + k]) : uint8_t(0); };
  const auto follows = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
  uint8_t b = byte(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return follows(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    if (b == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (b == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    if (b == 0xF0 && byte(1) < 0x90) return 0;
    if (b == 0xF4 && byte(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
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
    int line = 1;
    for (size_t i = 0; i < bytes.size();) {
      size_t n = Utf8SequenceAt(bytes, i);
      if (n == 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", unsigned(uint8_t(bytes[i])));
        return jet::Status::InvalidArgument(
            "le fichier n'est pas en UTF-8 (octet " + std::string(hex) + " à la ligne " + std::to_string(line) +
            ") ; rien n'a été importé. S'il vient d'un tableur sous Windows, essayez --encoding windows-1252");
      }
      if (bytes[i] == '\n') ++line;
      i += n;
    }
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
  return jet::ParseColumnText(column, text, jet::TextStyle::kCsv);
}

}  // namespace zorpa::tool
