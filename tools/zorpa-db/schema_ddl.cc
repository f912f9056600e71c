#include "tools/zorpa-db/schema_ddl.h"

#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

// Names are always bracketed: Access allows no bracket inside one.
std::string Name(std::u16string_view name) { return "[" + jet::Utf16ToUtf8(name) + "]"; }

// The type as CREATE TABLE reads it; empty when Jet DDL has no name for it.
std::string TypeOf(const jet::ColumnDef& c, jet::JetVersion version) {
  using jet::ColumnType;
  switch (c.type) {
    case ColumnType::kBoolean: return "YESNO";
    case ColumnType::kByte: return "BYTE";
    case ColumnType::kInteger: return "SHORT";
    case ColumnType::kLong: return c.autonumber() ? "COUNTER" : "LONG";
    case ColumnType::kCurrency: return "CURRENCY";
    case ColumnType::kSingle: return "SINGLE";
    case ColumnType::kDouble: return "DOUBLE";
    case ColumnType::kDateTime: return "DATETIME";
    case ColumnType::kBinary: return "BINARY(" + std::to_string(c.length) + ")";
    case ColumnType::kText: return "TEXT(" + std::to_string(c.max_chars(version)) + ")";
    case ColumnType::kOle: return "OLEOBJECT";
    case ColumnType::kMemo: return "MEMO";
    case ColumnType::kGuid: return "GUID";
    case ColumnType::kDecimal:
      return "DECIMAL(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
    default: return "";
  }
}

std::string ColumnList(const jet::TableDef& table, const jet::RealIndexDef& index, bool with_order) {
  std::string out;
  for (const jet::IndexColumnRef& ref : index.columns) {
    const jet::ColumnDef* c = table.ColumnByNumber(ref.column_number);
    if (!out.empty()) out += ", ";
    out += c ? Name(c->name) : "[?]";
    if (with_order && !ref.ascending) out += " DESC";
  }
  return out;
}

const jet::RealIndexDef* RealIndexOf(const jet::TableDef& table, const jet::LogicalIndexDef& logical) {
  for (const jet::RealIndexDef& r : table.real_indexes)
    if (r.number == logical.real_index) return &r;
  return nullptr;
}

}  // namespace

bool InDdl(const jet::ColumnDef& column, jet::JetVersion version) {
  return !TypeOf(column, version).empty() && !column.calculated();
}

std::string TableDdl(const jet::TableDef& table, jet::JetVersion version) {
  std::string out = "CREATE TABLE " + Name(table.name) + " (";
  std::string notes;
  bool first = true;
  for (const jet::ColumnDef& c : table.columns) {
    const std::string type = TypeOf(c, version);
    if (!InDdl(c, version)) {
      notes += "-- la colonne " + Name(c.name) + " n'a pas d'équivalent en SQL de Jet : elle est laissée de côté\n";
      continue;
    }
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += Name(c.name) + " " + type;
    if (c.properties.required) out += " NOT NULL";
  }
  std::string indexes;
  for (const jet::LogicalIndexDef& logical : table.logical_indexes) {
    const jet::RealIndexDef* real = RealIndexOf(table, logical);
    if (!real) continue;
    if (logical.primary_key()) {
      out += ",\n  CONSTRAINT " + Name(logical.name) + " PRIMARY KEY (" + ColumnList(table, *real, false) + ")";
    } else if (logical.foreign_key()) {
      notes += "-- l'index " + Name(logical.name) + " d'une relation est laissé de côté\n";
    } else {
      indexes += std::string("CREATE ") + (real->unique() ? "UNIQUE " : "") + "INDEX " + Name(logical.name) + " ON " +
                 Name(table.name) + " (" + ColumnList(table, *real, true) + ")";
      if (real->required()) indexes += " WITH DISALLOW NULL";
      else if (real->ignore_nulls()) indexes += " WITH IGNORE NULL";
      indexes += ";\n";
    }
  }
  return notes + out + "\n);\n" + indexes;
}

}  // namespace zorpa::tool
