#include "tools/zorpa-db/schema_ddl.h"

#include <algorithm>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

// Names are always bracketed: Access allows no bracket inside one.
std::string Name(std::u16string_view name) { return "[" + jet::Utf16ToUtf8(name) + "]"; }

// The type as CREATE TABLE reads it; empty when Jet DDL has no name for it.
std::string TypeOf(const jet::ColumnDef& c, jet::JetVersion version) {
  using jet::ColumnType;
  // A calculated column is written with the type of its result.
  switch (c.value_type()) {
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
      // A calculated Decimal of Access's has no precision of its own: its results keep theirs.
      if (c.calculated() && c.precision == 0) return "DECIMAL(28, 0)";
      return "DECIMAL(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
    case ColumnType::kBigInt: return "BIGINT";
    case ColumnType::kExtendedDate: return "DATETIME2";
    default: return "";
  }
}

bool InDdlColumn(const jet::ColumnDef& column, jet::JetVersion version) {
  return !TypeOf(column, version).empty() && (!column.calculated() || column.properties.expression);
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

// A column of the index that the table's DDL leaves out; null when there is none.
const jet::ColumnDef* LeftOutColumn(const jet::TableDef& table, const jet::RealIndexDef& index, jet::JetVersion version) {
  for (const jet::IndexColumnRef& ref : index.columns) {
    const jet::ColumnDef* c = table.ColumnByNumber(ref.column_number);
    if (c && !InDdlColumn(*c, version)) return c;
  }
  return nullptr;
}

// The index a relationship made on its child's columns, which its constraint says.
bool MadeForRelationship(const jet::TableDef& table, const jet::LogicalIndexDef& index,
                         const std::vector<jet::Relationship>& relationships) {
  return std::any_of(relationships.begin(), relationships.end(), [&](const jet::Relationship& r) {
    return r.enforced() && jet::SameNameIgnoringCase(r.child_table, table.name) &&
           jet::SameNameIgnoringCase(r.name, index.name);
  });
}

bool TakesPart(const jet::TableDef& table, const std::vector<jet::Relationship>& relationships) {
  return std::any_of(relationships.begin(), relationships.end(), [&](const jet::Relationship& r) {
    return jet::SameNameIgnoringCase(r.child_table, table.name) || jet::SameNameIgnoringCase(r.parent_table, table.name);
  });
}

std::string NameList(const std::vector<std::u16string>& names) {
  std::string out;
  for (const std::u16string& n : names) out += (out.empty() ? "" : ", ") + Name(n);
  return out;
}

}  // namespace

bool InDdl(const jet::ColumnDef& column, jet::JetVersion version) { return InDdlColumn(column, version); }

std::string TableDdl(const jet::TableDef& table, jet::JetVersion version,
                     const std::vector<jet::Relationship>& relationships) {
  const bool related = TakesPart(table, relationships);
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
    if (c.calculated()) out += " AS (" + jet::Utf16ToUtf8(*c.properties.expression) + ")";
    else if (c.properties.required) out += " NOT NULL";
  }
  // By name, since the file keeps them in an order the statements do not set.
  std::vector<std::pair<std::u16string, std::string>> indexes;
  for (const jet::LogicalIndexDef& logical : table.logical_indexes) {
    const jet::RealIndexDef* real = RealIndexOf(table, logical);
    if (!real) continue;
    if (logical.foreign_key()) {
      if (related) continue;  // its relationship says it
      notes += "-- l'index " + Name(logical.name) + " d'une relation est laissé de côté\n";
    } else if (const jet::ColumnDef* left_out = LeftOutColumn(table, *real, version)) {
      notes += "-- l'index " + Name(logical.name) + " porte sur la colonne " + Name(left_out->name) +
               ", laissée de côté : il l'est aussi\n";
    } else if (!logical.primary_key() && MadeForRelationship(table, logical, relationships)) {
      continue;
    } else if (logical.primary_key()) {
      out += ",\n  CONSTRAINT " + Name(logical.name) + " PRIMARY KEY (" + ColumnList(table, *real, false) + ")";
    } else {
      std::string index = std::string("CREATE ") + (real->unique() ? "UNIQUE " : "") + "INDEX " + Name(logical.name) +
                          " ON " + Name(table.name) + " (" + ColumnList(table, *real, true) + ")";
      if (real->required()) index += " WITH DISALLOW NULL";
      else if (real->ignore_nulls()) index += " WITH IGNORE NULL";
      indexes.emplace_back(logical.name, index + ";\n");
    }
  }
  std::sort(indexes.begin(), indexes.end());
  out = notes + out + "\n);\n";
  for (const auto& [name, index] : indexes) out += index;
  return out;
}

std::string RelationshipsDdl(const std::vector<jet::Relationship>& relationships,
                             const std::vector<std::u16string>& tables) {
  std::string out;
  for (const jet::Relationship& r : relationships) {
    if (std::none_of(tables.begin(), tables.end(), [&](const std::u16string& t) {
          return jet::SameNameIgnoringCase(t, r.child_table);
        }))
      continue;
    if (!r.enforced()) {
      out += "-- la relation " + Name(r.name) + " de " + Name(r.child_table) + " vers " + Name(r.parent_table) +
             " n'impose pas l'intégrité référentielle, ce que le SQL de Jet ne sait pas dire : elle est laissée de côté\n";
      continue;
    }
    out += "ALTER TABLE " + Name(r.child_table) + " ADD CONSTRAINT " + Name(r.name) + " FOREIGN KEY (" +
           NameList(r.child_columns) + ") REFERENCES " + Name(r.parent_table) + " (" + NameList(r.parent_columns) + ")";
    if (r.cascades_updates()) out += " ON UPDATE CASCADE";
    if (r.cascades_deletes()) out += " ON DELETE CASCADE";
    out += ";\n";
  }
  return out;
}

}  // namespace zorpa::tool
