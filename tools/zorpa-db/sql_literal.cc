#include "tools/zorpa-db/sql_literal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/jet/base/guid_text.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_date_literal.h"
#include "tools/zorpa-db/csv_writer.h"

namespace zorpa::tool {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::optional<std::string> DateLiteral(double ole) {
  if (!std::isfinite(ole)) return std::nullopt;
  const jet::CivilDateTime c = jet::OleDateToCivil(ole);
  char text[40];
  if (c.hour == 0 && c.minute == 0 && c.second == 0)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
  jet::Result<double> back = jet::OleDateFromJetLiteral(jet::Utf8ToUtf16(text));
  if (back.ok() && SameBits(*back, ole)) return "#" + std::string(text) + "#";
  // With an exponent the lexer reads a Double, to the nearest bit; the
  // shortest such text is the one that gives back this very number.
  char number[40];
  const auto written = std::to_chars(number, number + sizeof number, ole, std::chars_format::scientific);
  return std::string(number, written.ptr);
}

}  // namespace

std::optional<std::string> SqlLiteral(const jet::Value& v) {
  switch (v.kind()) {
    case jet::Value::Kind::kNull: return "NULL";
    case jet::Value::Kind::kBoolean: return v.integer() ? "True" : "False";
    case jet::Value::Kind::kText: {
      std::string out = "'";
      for (char c : jet::Utf16ToUtf8(v.text())) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    case jet::Value::Kind::kInteger:
    case jet::Value::Kind::kCurrency:
    case jet::Value::Kind::kSingle:
    case jet::Value::Kind::kDouble:
    case jet::Value::Kind::kDecimal: {
      std::string out;
      AppendCsvField(v, &out);
      // Infinities and NaN are no literal.
      if (out.find_first_not_of("0123456789.-E+e") != std::string::npos) return std::nullopt;
      return out;
    }
    case jet::Value::Kind::kDateTime: return DateLiteral(v.real());
    case jet::Value::Kind::kGuid: {
      if (v.bytes().size() != 16) return std::nullopt;
      std::array<uint8_t, 16> stored;
      std::copy(v.bytes().begin(), v.bytes().end(), stored.begin());
      return "{guid {" + jet::GuidText(stored) + "}}";
    }
    case jet::Value::Kind::kBinary: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string out = "0x";
      out.reserve(2 + 2 * v.bytes().size());
      for (uint8_t b : v.bytes()) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace zorpa::tool
