#include "tools/zorpa-db/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

using jet::Value;

void AppendHex(const std::vector<uint8_t>& bytes, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint8_t b : bytes) {
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 15]);
  }
}

void AppendGuid(const std::vector<uint8_t>& g, std::string* out) {
  if (g.size() != 16) return AppendHex(g, out);
  char buf[48];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  out->append(buf);
}

}  // namespace

namespace {

// Lays out the shortest round-trip digits of a number the way a person (and
// JavaScript) writes them: plain notation from 1e-6 up to 1e21, with zeros
// filling out the magnitude, scientific notation beyond.
std::string LayOutDigits(const char* sci, const char* end) {
  std::string s(sci, end);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t e = s.find('e');
  int exponent = std::stoi(s.substr(e + 1));
  std::string digits = s.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out = negative ? "-" : "";
  const int count = int(digits.size());
  if (exponent >= 21 || exponent < -6) {
    out += digits.substr(0, 1);
    if (count > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  } else if (exponent < 0) {
    out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
  } else if (count <= exponent + 1) {
    out += digits + std::string(size_t(exponent + 1 - count), '0');
  } else {
    out += digits.substr(0, size_t(exponent + 1)) + "." + digits.substr(size_t(exponent + 1));
  }
  return out;
}

template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return LayOutDigits(buf, r.ptr);
}

}  // namespace

std::string ShortestDouble(double d) { return Shortest(d); }
std::string ShortestFloat(float f) { return Shortest(f); }

std::string DecimalToString(const jet::Decimal& d) {
  unsigned __int128 m = (static_cast<unsigned __int128>(d.high) << 64) | d.low;
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(m % 10)));
    m /= 10;
  } while (m != 0);
  if (d.scale > 0) {
    if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
    digits.insert(digits.size() - d.scale, ".");
  }
  bool zero = d.high == 0 && d.low == 0;
  return (d.negative && !zero ? "-" : "") + digits;
}

namespace {

// The most bytes WriteCsvText writes for `units` UTF-16 units: three a unit
// (a doubled quote takes two), two quotes around.
constexpr size_t CsvTextBound(size_t units) { return 3 * units + 2; }

// Writes the quoted UTF-8 field of `text` at `p`; returns the end.
char* WriteCsvText(std::u16string_view text, char* p) {
  *p++ = '"';
  const char16_t* c16 = text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = c16[i];
    if (c < 0x80) {
      if (c == '"') *p++ = '"';
      *p++ = char(c);
    } else if (c < 0x800) {
      *p++ = char(0xC0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && c16[i + 1] >= 0xDC00 && c16[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (c16[++i] - 0xDC00);
      *p++ = char(0xF0 | (cp >> 18));
      *p++ = char(0x80 | ((cp >> 12) & 0x3F));
      *p++ = char(0x80 | ((cp >> 6) & 0x3F));
      *p++ = char(0x80 | (cp & 0x3F));
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate
      *p++ = char(0xE0 | (c >> 12));
      *p++ = char(0x80 | ((c >> 6) & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
    }
  }
  *p++ = '"';
  return p;
}

// Bytes enough for the integer, currency and date fields written in place.
constexpr size_t kNumberBound = 48;

char* WriteInteger(int64_t v, char* p) { return std::to_chars(p, p + 24, v).ptr; }

char* WriteCurrency(int64_t units, char* p) {
  uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
  if (units < 0) *p++ = '-';
  p = std::to_chars(p, p + 24, magnitude / 10000).ptr;
  unsigned fraction = unsigned(magnitude % 10000);
  p[0] = '.';
  p[1] = char('0' + fraction / 1000);
  p[2] = char('0' + fraction / 100 % 10);
  p[3] = char('0' + fraction / 10 % 10);
  p[4] = char('0' + fraction % 10);
  return p + 5;
}

char* WriteTwoDigits(int v, char* p) {
  p[0] = char('0' + v / 10);
  p[1] = char('0' + v % 10);
  return p + 2;
}

char* WriteDate(double ole, char* p) {
  jet::CivilDateTime c = jet::OleDateToCivil(ole);
  const bool plain = c.year >= 0 && c.year <= 9999 && c.month >= 0 && c.month <= 99 && c.day >= 0 && c.day <= 99 &&
                     c.hour >= 0 && c.hour <= 99 && c.minute >= 0 && c.minute <= 99 && c.second >= 0 && c.second <= 99;
  if (!plain) {
    const int n = std::snprintf(p, kNumberBound, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                                c.minute, c.second);
    return p + std::min(n, int(kNumberBound) - 1);
  }
  p = WriteTwoDigits(c.year / 100, p);
  p = WriteTwoDigits(c.year % 100, p);
  *p++ = '-';
  p = WriteTwoDigits(c.month, p);
  *p++ = '-';
  p = WriteTwoDigits(c.day, p);
  *p++ = ' ';
  p = WriteTwoDigits(c.hour, p);
  *p++ = ':';
  p = WriteTwoDigits(c.minute, p);
  *p++ = ':';
  return WriteTwoDigits(c.second, p);
}

// Fields written in place at a known bound; the others are made as text first.
bool WrittenInPlace(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull:
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
    case Value::Kind::kDateTime:
    case Value::Kind::kText: return true;
    default: return false;
  }
}

char* WriteInPlace(const Value& v, char* p) {
  switch (v.kind()) {
    case Value::Kind::kBoolean: *p++ = v.boolean() ? '1' : '0'; return p;
    case Value::Kind::kInteger: return WriteInteger(v.integer(), p);
    case Value::Kind::kCurrency: return WriteCurrency(v.integer(), p);
    case Value::Kind::kDateTime: return WriteDate(v.real(), p);
    case Value::Kind::kText: return WriteCsvText(v.text(), p);
    default: return p;
  }
}

}  // namespace

void AppendCsvText(std::u16string_view text, std::string* out) {
  const size_t at = out->size();
  out->resize(at + CsvTextBound(text.size()));
  char* end = WriteCsvText(text, out->data() + at);
  out->resize(size_t(end - out->data()));
}

void AppendCsvRow(const std::vector<Value>& row, const std::vector<int>& columns, char delimiter, std::string* out) {
  // The bound of the whole row, for one write into a buffer at hand.
  size_t bound = columns.size() + 2;
  bool in_place = true;
  for (int column : columns) {
    const Value& v = row[size_t(column)];
    if (!WrittenInPlace(v.kind())) {
      in_place = false;
      break;
    }
    bound += v.kind() == Value::Kind::kText ? CsvTextBound(v.text().size()) : kNumberBound;
  }
  if (!in_place) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out->push_back(delimiter);
      AppendCsvField(row[size_t(columns[i])], out);
    }
    out->append("\r\n");
    return;
  }
  char stack[2048];
  std::string long_row;
  char* start = stack;
  if (bound > sizeof stack) {
    long_row.resize(bound);
    start = long_row.data();
  }
  char* p = start;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) *p++ = delimiter;
    p = WriteInPlace(row[size_t(columns[i])], p);
  }
  *p++ = '\r';
  *p++ = '\n';
  out->append(start, size_t(p - start));
}

void AppendCsvField(const Value& v, std::string* out) {
  switch (v.kind()) {
    case Value::Kind::kNull: return;
    case Value::Kind::kBoolean: out->push_back(v.boolean() ? '1' : '0'); return;
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency: {
      char buf[kNumberBound];
      out->append(buf, WriteInPlace(v, buf));
      return;
    }
    case Value::Kind::kSingle: out->append(ShortestFloat(float(v.real()))); return;
    case Value::Kind::kDouble: out->append(ShortestDouble(v.real())); return;
    case Value::Kind::kDateTime:
    case Value::Kind::kText: {
      const size_t at = out->size();
      out->resize(at + (v.kind() == Value::Kind::kText ? CsvTextBound(v.text().size()) : kNumberBound));
      char* end = WriteInPlace(v, out->data() + at);
      out->resize(size_t(end - out->data()));
      return;
    }
    case Value::Kind::kBinary: AppendHex(v.bytes(), out); return;
    case Value::Kind::kGuid: AppendGuid(v.bytes(), out); return;
    case Value::Kind::kDecimal: out->append(DecimalToString(v.decimal())); return;
  }
}

}  // namespace zorpa::tool
