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

void AppendInteger(int64_t v, std::string* out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendCurrency(int64_t units, std::string* out) {
  uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
  if (units < 0) out->push_back('-');
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
  out->append(buf, r.ptr);
  unsigned fraction = unsigned(magnitude % 10000);
  const char digits[5] = {'.', char('0' + fraction / 1000), char('0' + fraction / 100 % 10), char('0' + fraction / 10 % 10),
                          char('0' + fraction % 10)};
  out->append(digits, 5);
}

void AppendDate(double ole, std::string* out) {
  jet::CivilDateTime c = jet::OleDateToCivil(ole);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  out->append(buf);
}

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

void AppendCsvText(std::u16string_view text, std::string* out) {
  // At most three bytes a UTF-16 unit, two for a doubled quote, two quotes around.
  const size_t at = out->size();
  out->resize(at + 3 * text.size() + 2);
  char* p = out->data() + at;
  *p++ = '"';
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      if (c == '"') *p++ = '"';
      *p++ = char(c);
    } else if (c < 0x800) {
      *p++ = char(0xC0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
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
  out->resize(size_t(p - out->data()));
}

void AppendCsvField(const Value& v, std::string* out) {
  switch (v.kind()) {
    case Value::Kind::kNull: return;
    case Value::Kind::kBoolean: out->push_back(v.boolean() ? '1' : '0'); return;
    case Value::Kind::kInteger: AppendInteger(v.integer(), out); return;
    case Value::Kind::kCurrency: AppendCurrency(v.integer(), out); return;
    case Value::Kind::kSingle: out->append(ShortestFloat(float(v.real()))); return;
    case Value::Kind::kDouble: out->append(ShortestDouble(v.real())); return;
    case Value::Kind::kDateTime: AppendDate(v.real(), out); return;
    case Value::Kind::kText: AppendCsvText(v.text(), out); return;
    case Value::Kind::kBinary: AppendHex(v.bytes(), out); return;
    case Value::Kind::kGuid: AppendGuid(v.bytes(), out); return;
    case Value::Kind::kDecimal: out->append(DecimalToString(v.decimal())); return;
  }
}

}  // namespace zorpa::tool
