#include "tools/zorpa-db/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

using jet::Value;

// Every field is written straight into the output, at a place made large
// enough beforehand: each writer below has a bound on the bytes it writes.

// Bytes enough for the integer, currency, date, floating-point and GUID fields.
constexpr size_t kNumberBound = 48;

char* WriteHex(const uint8_t* bytes, size_t n, char* p) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 15];
  }
  return p;
}

char* WriteGuid(const uint8_t* g, size_t n, char* p) {
  if (n != 16) return WriteHex(g, n, p);
  char buf[48];
  const int length =
      std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                    g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  std::memcpy(p, buf, size_t(length));
  return p + length;
}

// Lays out the shortest round-trip digits of a number the way a person (and
// JavaScript) writes them: plain notation from 1e-6 up to 1e21, with zeros
// filling out the magnitude, scientific notation beyond. `sci` is the
// number in scientific notation ("-1.25e+05").
char* LayOutDigits(const char* sci, const char* end, char* p) {
  if (*sci == '-') {
    *p++ = '-';
    ++sci;
  }
  const char* e = std::find(sci, end, 'e');
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
  char digits[32];
  int count = 0;
  for (const char* c = sci; c < e; ++c)
    if (*c != '.') digits[count++] = *c;
  if (exponent >= 21 || exponent < -6) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      p = std::copy(digits + 1, digits + count, p);
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    return std::to_chars(p, p + 8, exponent < 0 ? -exponent : exponent).ptr;
  }
  if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -exponent - 1, '0');
    return std::copy(digits, digits + count, p);
  }
  if (count <= exponent + 1) {
    p = std::copy(digits, digits + count, p);
    return std::fill_n(p, exponent + 1 - count, '0');
  }
  p = std::copy(digits, digits + exponent + 1, p);
  *p++ = '.';
  return std::copy(digits + exponent + 1, digits + count, p);
}

template <typename T>
char* WriteShortest(T value, char* p) {
  auto put = [p](const char* text) { return std::copy(text, text + std::strlen(text), p); };
  if (std::isnan(value)) return put("NaN");
  if (std::isinf(value)) return put(value > 0 ? "Infinity" : "-Infinity");
  if (value == 0) return put("0");
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return LayOutDigits(buf, r.ptr, p);
}

// A Decimal writes at most its 39 digits, the zeros its scale adds before
// them, a point and a sign.
constexpr size_t DecimalBound(const jet::Decimal& d) { return 42 + d.scale; }

char* WriteDecimal(const jet::Decimal& d, char* p) {
  unsigned __int128 m = (static_cast<unsigned __int128>(d.high) << 64) | d.low;
  char reversed[40];
  size_t count = 0;
  do {
    reversed[count++] = char('0' + int(m % 10));
    m /= 10;
  } while (m != 0);
  const bool zero = d.high == 0 && d.low == 0;
  if (d.negative && !zero) *p++ = '-';
  // At least one digit before the point.
  const size_t shown = std::max<size_t>(count, size_t(d.scale) + 1);
  for (size_t i = shown; i-- > 0;) {
    if (d.scale > 0 && i + 1 == d.scale) *p++ = '.';
    *p++ = i < count ? reversed[i] : '0';
  }
  return p;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of `v`; writes 20 bytes at `p` (the digits first),
// of which it keeps the digits.
char* WriteUnsigned(uint64_t v, char* p) {
  char buf[40];
  char* const end = buf + 20;
  char* q = end;
  while (v >= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * v, 2);
  } else {
    *--q = char('0' + v);
  }
  std::memcpy(p, q, 20);
  return p + (end - q);
}

char* WriteInteger(int64_t v, char* p) {
  if (v < 0) *p++ = '-';
  return WriteUnsigned(v < 0 ? 0 - uint64_t(v) : uint64_t(v), p);
}

char* WriteCurrency(int64_t units, char* p) {
  uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
  if (units < 0) *p++ = '-';
  p = WriteUnsigned(magnitude / 10000, p);
  const unsigned fraction = unsigned(magnitude % 10000);
  p[0] = '.';
  std::memcpy(p + 1, kDigitPairs + 2 * (fraction / 100), 2);
  std::memcpy(p + 3, kDigitPairs + 2 * (fraction % 100), 2);
  return p + 5;
}

char* WriteTwoDigits(int v, char* p) {
  p[0] = char('0' + v / 10);
  p[1] = char('0' + v % 10);
  return p + 2;
}

char* WriteCivil(const jet::CivilDateTime& c, char* p) {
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

// A date off a whole second (one another program stored) takes the digits
// of its second's fraction that import needs to give back the same number:
// 2020-06-18 02:57:46.2716; on a whole second, the form every reader writes.
char* WriteDate(double ole, char* p) {
  jet::CivilDateTime c = jet::OleDateToCivil(ole);
  if (jet::CivilToOleDate(c) == ole || !std::isfinite(ole)) return WriteCivil(c, p);
  const std::string fraction = jet::SecondFraction(ole, &c);
  p = WriteCivil(c, p);
  if (fraction.empty()) return p;
  *p++ = '.';
  return std::copy(fraction.begin(), fraction.end(), p);
}

// ---- Text, quoted, in UTF-8: a character takes at most three bytes (a
// doubled quote two, a pair of surrogates four for two units).

constexpr size_t CsvTextBound(size_t characters) { return 3 * characters + 2; }

char* WriteUtf8(uint32_t c, char* p) {
  if (c < 0x80) {
    if (c == '"') *p++ = '"';
    *p++ = char(c);
  } else if (c < 0x800) {
    *p++ = char(0xC0 | (c >> 6));
    *p++ = char(0x80 | (c & 0x3F));
  } else {
    *p++ = char(0xE0 | (c >> 12));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  }
  return p;
}

// The quoted field of `n` UTF-16 units, unit(i) giving each.
template <typename Unit>
char* WriteCsvUnits(size_t n, Unit unit, char* p) {
  *p++ = '"';
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
      *p++ = char(0xF0 | (cp >> 18));
      *p++ = char(0x80 | ((cp >> 12) & 0x3F));
      *p++ = char(0x80 | ((cp >> 6) & 0x3F));
      *p++ = char(0x80 | (cp & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate
    p = WriteUtf8(c, p);
  }
  *p++ = '"';
  return p;
}

char* WriteCsvText(std::u16string_view text, char* p) {
  const char16_t* units = text.data();
  return WriteCsvUnits(text.size(), [units](size_t i) { return uint32_t(units[i]); }, p);
}

// Whether eight bytes are ASCII without a quote: then they are their own
// field bytes.
inline bool PlainAscii(uint64_t eight) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t quotes = eight ^ (kOnes * '"');  // a zero byte where a quote was
  return ((eight | ((quotes - kOnes) & ~quotes)) & kHigh) == 0;
}

// The quoted field of text a byte a character, `wide(byte)` giving the
// character of each byte past ASCII.
template <typename Wide>
char* WriteCsvBytes(jet::Bytes text, Wide wide, char* p) {
  *p++ = '"';
  const uint8_t* s = text.data();
  const size_t n = text.size();
  auto one = [&](uint8_t b) { p = WriteUtf8(b < 0x80 ? b : wide(b), p); };
  if (n < 8) {
    // A short text: its bytes as one word (zeros beyond it count as plain).
    uint64_t word = 0;
    if (n > 0) std::memcpy(&word, s, n);
    if (PlainAscii(word)) {
      for (size_t k = 0; k < n; ++k) p[k] = char(s[k]);
      p += n;
    } else {
      for (size_t k = 0; k < n; ++k) one(s[k]);
    }
    *p++ = '"';
    return p;
  }
  size_t i = 0;
  bool last_plain = false;  // whether the last eight bytes were copied as they are
  for (; i + 8 <= n; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, s + i, 8);
    last_plain = PlainAscii(eight);
    if (last_plain) {
      std::memcpy(p, &eight, 8);
      p += 8;
      continue;
    }
    for (size_t k = 0; k < 8; ++k) one(s[i + k]);
  }
  if (i < n && last_plain) {
    // The last eight bytes of the text, overlapping the ones just copied:
    // when they are plain too, they are written again over the same places.
    uint64_t eight;
    std::memcpy(&eight, s + n - 8, 8);
    if (PlainAscii(eight)) {
      std::memcpy(p - (i - (n - 8)), &eight, 8);
      p += n - i;
      i = n;
    }
  }
  for (; i < n; ++i) one(s[i]);
  *p++ = '"';
  return p;
}

// The bytes at most that a stored text's field takes.
size_t StoredTextBound(const jet::StoredText& text) {
  switch (text.form) {
    case jet::StoredText::Form::kLatin1: return 2 * text.bytes.size() + 2;
    case jet::StoredText::Form::kUtf16: return CsvTextBound(text.bytes.size() / 2);
    default: return CsvTextBound(text.bytes.size());
  }
}

char* WriteStoredText(const jet::StoredText& text, char* p) {
  switch (text.form) {
    case jet::StoredText::Form::kLatin1: return WriteCsvBytes(text.bytes, [](uint8_t b) { return uint32_t(b); }, p);
    case jet::StoredText::Form::kCodePage:
      return WriteCsvBytes(text.bytes, [](uint8_t b) { return uint32_t(jet::Cp1252Char(b)); }, p);
    case jet::StoredText::Form::kUtf16: {
      const uint8_t* s = text.bytes.data();
      return WriteCsvUnits(text.bytes.size() / 2, [s](size_t i) { return uint32_t(s[2 * i] | (s[2 * i + 1] << 8)); },
                           p);
    }
    case jet::StoredText::Form::kMixed:
    case jet::StoredText::Form::kExtendedDate: {
      thread_local std::u16string decoded;
      jet::DecodeStoredTextInto(text, &decoded);
      return WriteCsvText(decoded, p);
    }
  }
  return p;
}

// ---- A field, from a Value or read in place in its row.

size_t FieldBound(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return 0;
    case Value::Kind::kText: return CsvTextBound(v.text().size());
    case Value::Kind::kBinary:
    case Value::Kind::kGuid: return std::max(2 * v.bytes().size(), kNumberBound);
    case Value::Kind::kDecimal: return DecimalBound(v.decimal());
    default: return kNumberBound;
  }
}

char* WriteField(const Value& v, char* p) {
  switch (v.kind()) {
    case Value::Kind::kNull: return p;
    case Value::Kind::kBoolean: *p++ = v.boolean() ? '1' : '0'; return p;
    case Value::Kind::kInteger: return WriteInteger(v.integer(), p);
    case Value::Kind::kCurrency: return WriteCurrency(v.integer(), p);
    case Value::Kind::kSingle: return WriteShortest(float(v.real()), p);
    case Value::Kind::kDouble: return WriteShortest(v.real(), p);
    case Value::Kind::kDateTime: return WriteDate(v.real(), p);
    case Value::Kind::kText: return WriteCsvText(v.text(), p);
    case Value::Kind::kBinary: return WriteHex(v.bytes().data(), v.bytes().size(), p);
    case Value::Kind::kGuid: return WriteGuid(v.bytes().data(), v.bytes().size(), p);
    case Value::Kind::kDecimal: return WriteDecimal(v.decimal(), p);
  }
  return p;
}

char* WriteField(const jet::InlineField& f, char* p) {
  switch (f.kind) {
    case Value::Kind::kNull: return p;
    case Value::Kind::kBoolean: *p++ = f.integer ? '1' : '0'; return p;
    case Value::Kind::kInteger: return WriteInteger(f.integer, p);
    case Value::Kind::kCurrency: return WriteCurrency(f.integer, p);
    case Value::Kind::kSingle: return WriteShortest(float(f.real), p);
    case Value::Kind::kDouble: return WriteShortest(f.real, p);
    case Value::Kind::kDateTime: return WriteDate(f.real, p);
    case Value::Kind::kText: return WriteStoredText(f.text, p);
    case Value::Kind::kBinary: return WriteHex(f.bytes.data(), f.bytes.size(), p);
    case Value::Kind::kGuid: return WriteGuid(f.bytes.data(), f.bytes.size(), p);
    case Value::Kind::kDecimal: return WriteDecimal(f.decimal, p);
  }
  return p;
}

// Makes room for `bound` bytes at the end of `out`, lets `write` fill them
// from the start and keeps what it wrote.
template <typename Write>
void AppendBounded(size_t bound, std::string* out, Write write) {
  const size_t at = out->size();
  out->resize(at + bound);
  char* end = write(out->data() + at);
  out->resize(size_t(end - out->data()));
}

}  // namespace

std::string ShortestDouble(double d) {
  char buf[kNumberBound];
  return std::string(buf, WriteShortest(d, buf));
}

std::string ShortestFloat(float f) {
  char buf[kNumberBound];
  return std::string(buf, WriteShortest(f, buf));
}

std::string DecimalToString(const jet::Decimal& d) {
  std::string out;
  AppendBounded(DecimalBound(d), &out, [&](char* p) { return WriteDecimal(d, p); });
  return out;
}

void AppendCsvText(std::u16string_view text, std::string* out) {
  AppendBounded(CsvTextBound(text.size()), out, [&](char* p) { return WriteCsvText(text, p); });
}

void AppendCsvField(const Value& v, std::string* out) {
  AppendBounded(FieldBound(v), out, [&](char* p) { return WriteField(v, p); });
}

void AppendCsvRow(const std::vector<Value>& row, const std::vector<int>& columns, char delimiter, std::string* out) {
  size_t bound = columns.size() + 2;
  for (int column : columns) bound += FieldBound(row[size_t(column)]);
  AppendBounded(bound, out, [&](char* p) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) *p++ = delimiter;
      p = WriteField(row[size_t(columns[i])], p);
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
  });
}

jet::Status AppendCsvStoredRow(const jet::Format& format, const jet::TableDef& table, const std::vector<int>& columns,
                               const std::vector<jet::RawField>& fields, const std::vector<Value>& long_values,
                               char delimiter, std::string* out) {
  const int* column = columns.data();
  const size_t n = columns.size();
  const jet::ColumnDef* defs = table.columns.data();
  const jet::RawField* field = fields.data();
  const Value* long_value = long_values.data();
  // A bound of the line from the sizes of its stored fields (a field's
  // bytes give at most three bytes of CSV each, a number at most
  // kNumberBound, a Decimal its scale more), so that each field is read
  // and written in one go.
  size_t bound = n + 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = size_t(column[i]);
    const jet::ColumnDef& c = defs[at];
    bound += jet::IsLongValue(c.type) ? FieldBound(long_value[at]) : 3 * field[at].bytes.size() + kNumberBound + c.scale;
  }
  char stack[4096];
  thread_local std::string long_line;
  char* start = stack;
  if (bound > sizeof stack) {
    if (long_line.size() < bound) long_line.resize(bound);
    start = long_line.data();
  }
  char* p = start;
  jet::InlineField read;
  for (size_t i = 0; i < n; ++i) {
    if (i) *p++ = delimiter;
    const size_t at = size_t(column[i]);
    const jet::ColumnDef& c = defs[at];
    if (jet::IsLongValue(c.type)) {
      p = WriteField(long_value[at], p);
      continue;
    }
    ZORPA_RETURN_IF_ERROR(jet::ReadInlineField(format, c, field[at], &read));
    p = WriteField(read, p);
  }
  *p++ = '\r';
  *p++ = '\n';
  out->append(start, size_t(p - start));
  return jet::Status::Ok();
}

}  // namespace zorpa::tool
