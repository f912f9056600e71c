#include "tools/zorpa-db/sql_literal.h"

#include "platform/jet/base/text_encoding.h"
#include "tools/zorpa-db/csv_writer.h"

namespace zorpa::tool {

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
    default: return std::nullopt;
  }
}

}  // namespace zorpa::tool
