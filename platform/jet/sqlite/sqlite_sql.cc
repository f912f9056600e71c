/*
 * Turns a migration plan into SQLite DDL and converts values to and from the form SQLite stores.
 * ToSqlite is the centre: it chooses storage class and text form, and SqliteLiteral then spells
 * the result as SQL. Defaults and validation rules take the same two steps, so a literal in a
 * CHECK has the form of the stored values it meets. SqliteCanonical goes the other way, turning a
 * stored value into canonical form. TypeName, ToSqlite and SqliteCanonical must agree on the
 * storage class of each column type, so a change to one needs the others. State is limited to the
 * plan passed in and the SqliteValue being filled.
 */
#include "platform/jet/sqlite/sqlite_sql.h"

#include <algorithm>
#include <cmath>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/migrate/rule_translation.h"

namespace zorpa::jet::migrate {

namespace {

bool IsText(ColumnType t) { return t == ColumnType::kText || t == ColumnType::kMemo; }
bool IsDate(ColumnType t) { return t == ColumnType::kDateTime || t == ColumnType::kExtendedDate; }

// The tables are STRICT, where SQLite accepts a short list of type names and refuses a value that
// cannot be converted to the declared one. A type not listed here becomes INTEGER, and
// SqliteCanonical's default case likewise expects an integer, so a new type held as text or bytes
// needs a case in both.
std::string TypeName(ColumnType t) {
  switch (t) {
    case ColumnType::kSingle:
    case ColumnType::kDouble: return "REAL";
    case ColumnType::kText:
    case ColumnType::kMemo:
    case ColumnType::kDateTime:
    case ColumnType::kExtendedDate:
    case ColumnType::kGuid:
    case ColumnType::kDecimal: return "TEXT";
    case ColumnType::kBinary:
    case ColumnType::kOle: return "BLOB";
    default: return "INTEGER";
  }
}

// A date's text without the fraction when it is all zeros: « 2024-03-06 12:00:00 ».
std::string WithoutZeroFraction(std::string text) {
  // "12:00:00.000" loses its fraction and "12:00:00.250" is left whole. One spelling per moment
  // matters because SQLite compares these dates as text: a whole second is a prefix of the same
  // second with a fraction, so it sorts first, as it should.
  const size_t dot = text.find('.');
  if (dot != std::string::npos && text.find_first_not_of('0', dot + 1) == std::string::npos) text.resize(dot);
  return text;
}

// Rules name columns as the source does, so the search uses source_name and not the name written
// in the SQL. Returns -1 when no column matches.
int PositionOf(const PlannedTable& table, std::u16string_view source_name) {
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (SameNameIgnoringCase(table.columns[i].source_name, source_name)) return int(i);
  return -1;
}

// A literal of a rule put in the type of the column it meets.
Value Coerced(const Value& literal, ColumnType type) {
  const bool number = literal.kind() == Value::Kind::kInteger || literal.kind() == Value::Kind::kDouble ||
                      literal.kind() == Value::Kind::kSingle || literal.kind() == Value::Kind::kCurrency ||
                      literal.kind() == Value::Kind::kDecimal;
  // The literal as a double whatever its numeric kind. A Currency holds ten-thousandths, so 23500
  // gives 2.35; a Decimal is first written out at its own scale, then parsed.
  auto as_double = [&]() {
    switch (literal.kind()) {
      case Value::Kind::kInteger: return double(literal.integer());
      case Value::Kind::kCurrency: return double(literal.integer()) / 10000;
      case Value::Kind::kDecimal: {
        PlannedColumn c;
        c.type = ColumnType::kDecimal;
        c.scale = literal.decimal().scale;
        return std::strtod(CanonicalOf(literal, c, 0)->c_str(), nullptr);
      }
      default: return literal.real();
    }
  };
  // A Currency column stores ten-thousandths, so the literal must be scaled too: the integer 12
  // becomes 120000, and the double 2.35 becomes 23500. llround is needed because the product of a
  // binary fraction may fall just beside the whole number.
  if (type == ColumnType::kCurrency && number) {
    if (literal.kind() == Value::Kind::kInteger) return Value::Currency(literal.integer() * 10000);
    if (literal.kind() == Value::Kind::kCurrency) return literal;
    return Value::Currency(std::llround(as_double() * 10000));
  }
  // Yes/No is stored as 0 or 1 while a rule may write True as -1. Going through Boolean turns -1,
  // or another non-zero integer, into 1.
  if (type == ColumnType::kBoolean && literal.kind() == Value::Kind::kInteger) return Value::Boolean(literal.integer() != 0);
  // Integers are left alone here, since SQLite compares an INTEGER with a REAL by numeric value.
  if ((type == ColumnType::kDecimal || type == ColumnType::kDouble || type == ColumnType::kSingle) && number &&
      literal.kind() != Value::Kind::kInteger)
    return Value::Double(as_double());
  return literal;
}

// Stands in for the opposite column when a literal does not face a known one, so that Side can
// convert it by its own kind. Text, NULL and the remaining kinds fall to Memo, which adds no
// conversion.
PlannedColumn ColumnForLiteral(const Value& v) {
  PlannedColumn c;
  switch (v.kind()) {
    case Value::Kind::kBoolean: c.type = ColumnType::kBoolean; break;
    case Value::Kind::kInteger: c.type = ColumnType::kLong; break;
    case Value::Kind::kCurrency: c.type = ColumnType::kCurrency; break;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: c.type = ColumnType::kDouble; break;
    case Value::Kind::kDateTime: c.type = ColumnType::kDateTime; break;
    case Value::Kind::kDecimal: c.type = ColumnType::kDecimal; c.scale = v.decimal().scale; break;
    default: c.type = ColumnType::kMemo;
  }
  return c;
}

// Writes a parsed validation rule as an SQL expression by walking its condition tree. It keeps a
// reference to the table, which must outlive the writer.
class RuleWriter {
 public:
  explicit RuleWriter(const PlannedTable& table) : table_(table) {}

  std::string Write(const Condition& c) {
    switch (c.kind) {
      case Condition::Kind::kCompare: return Compare(c);
      case Condition::Kind::kLike:
        // NOT binds more loosely than LIKE in SQLite, so the prefix negates the whole match. The
        // pattern must be one that SqlLikePattern can translate, because its result is
        // dereferenced without a test.
        return std::string(c.negated ? "NOT " : "") + Column(c.left) + " LIKE " +
               SqliteLiteral(TextValue(Utf16ToUtf8(*SqlLikePattern(c.pattern)))) + " ESCAPE '\\'";
      case Condition::Kind::kIsNull: return Column(c.left) + (c.negated ? " IS NOT NULL" : " IS NULL");
      // A bare column used as a condition; Yes/No is kept as 0 or 1, so non-zero means true.
      case Condition::Kind::kTruth: return Column(c.left) + " <> 0";
      // Operands are put in parentheses at each level, so the tree's grouping survives whatever
      // the operators' precedence: a AND (b OR c) comes out as (a) AND ((b) OR (c)).
      case Condition::Kind::kNot: return "NOT (" + Write(*c.first) + ")";
      case Condition::Kind::kAnd: return "(" + Write(*c.first) + ") AND (" + Write(*c.second) + ")";
      case Condition::Kind::kOr: return "(" + Write(*c.first) + ") OR (" + Write(*c.second) + ")";
    }
    return "1";
  }

 private:
  static SqliteValue TextValue(std::string text) {
    SqliteValue v;
    v.kind = SqliteValue::Kind::kText;
    v.text = std::move(text);
    return v;
  }

  // The planned column an operand names, or null for a literal or an unknown name. The pointer
  // leads into the table's own vector.
  const PlannedColumn* Named(const Operand& o) const {
    if (o.kind != Operand::Kind::kColumn) return nullptr;
    int p = PositionOf(table_, o.column.name);
    return p < 0 ? nullptr : &table_.columns[size_t(p)];
  }

  std::string Column(const Operand& o) const {
    const PlannedColumn* c = Named(o);
    // A comparison with NULL yields NULL, which a CHECK accepts, so comparing with an unknown
    // column refuses no row.
    if (!c) return "NULL";
    // Decimals are stored as text, and text order would put "10.00" before "9.00". The cast makes
    // the comparison numeric; Side writes the facing literal as a number to match.
    if (c->type == ColumnType::kDecimal) return "CAST(" + SqliteQuoted(c->name) + " AS REAL)";
    return SqliteQuoted(c->name);
  }

  // Access compares texts without regard to case.
  std::string Side(const Operand& o, const PlannedColumn* other) const {
    if (o.kind == Operand::Kind::kColumn) {
      const PlannedColumn* c = Named(o);
      // An explicit COLLATE on one operand governs the whole comparison, so the literal needs
      // none. NOCASE folds the ASCII letters only, which SqliteLosses reports.
      return Column(o) + (c && IsText(c->type) ? " COLLATE NOCASE" : "");
    }
    // The literal takes the type of the column it faces: against a Currency column 2.5 is written
    // 25000, against a Double column it stays a real. The column is copied because its type may be
    // changed just below.
    PlannedColumn column = other ? *other : ColumnForLiteral(o.literal);
    if (column.type == ColumnType::kDecimal) column.type = ColumnType::kDouble;  // compared as REAL
    SqliteValue stored;
    Value literal = Coerced(o.literal, column.type);
    ToSqlite(literal, column, &stored);
    return SqliteLiteral(stored);
  }

  std::string Compare(const Condition& c) const {
    // Indexed by the numeric value of the comparison, so the order here must follow the enum's:
    // equal, not equal, less, less or equal, greater, greater or equal.
    static constexpr const char* kOperators[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    // Each side is given the other side's column, which is how a literal learns its type whether
    // it stands left or right.
    return Side(c.left, Named(c.right)) + kOperators[int(c.comparison)] + Side(c.right, Named(c.left));
  }

  const PlannedTable& table_;
};

// The date defaults produce the same 19-character text as ToSqlite does for whole seconds, so new
// rows compare and sort with migrated ones. SQLite's clock is UTC, hence 'localtime'. The outer
// parentheses are required by SQLite when a default is an expression.
std::string DefaultSql(const PlannedDefault& d, const PlannedColumn& column) {
  switch (d.kind) {
    case PlannedDefault::Kind::kCurrentDate: return "(date('now', 'localtime') || ' 00:00:00')";
    case PlannedDefault::Kind::kCurrentTimestamp: return "(datetime('now', 'localtime'))";
    // A time alone is a moment of OLE day zero, 1899-12-30.
    case PlannedDefault::Kind::kCurrentTime: return "('1899-12-30 ' || time('now', 'localtime'))";
    case PlannedDefault::Kind::kValue: break;
  }
  SqliteValue stored;
  ToSqlite(d.value, column, &stored);
  return "(" + SqliteLiteral(stored) + ")";
}

std::string ColumnSql(const PlannedTable& table, size_t i) {
  const PlannedColumn& c = table.columns[i];
  const std::string name = SqliteQuoted(c.name);
  std::string sql = name + " " + TypeName(c.type);
  // SQLite allows AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY. The early return
  // means the clauses below are not written for this column.
  if (SqliteNumbersItself(table) && int(i) == table.autonumber_column) return sql + " PRIMARY KEY AUTOINCREMENT";
  if (c.not_null || c.type == ColumnType::kBoolean) sql += " NOT NULL";
  if (c.default_value) sql += " DEFAULT " + DefaultSql(*c.default_value, c);
  if (c.type == ColumnType::kBoolean) sql += " CHECK (" + name + " IN (0, 1))";
  if (c.type == ColumnType::kByte) sql += " CHECK (" + name + " BETWEEN 0 AND 255)";
  // length() counts characters of a TEXT and bytes of a BLOB. A max_chars of 0 writes no limit.
  // Like the other checks here, this one lets NULL through, because a CHECK fails only on a false
  // result; NOT NULL alone refuses it.
  if ((c.type == ColumnType::kText || c.type == ColumnType::kBinary) && c.max_chars > 0)
    sql += " CHECK (length(" + name + ") <= " + std::to_string(c.max_chars) + ")";
  if (c.zero_length_refused) sql += " CHECK (" + name + " <> '')";
  if (c.check) sql += " CHECK (" + RuleWriter(table).Write(*c.check->condition) + ")";
  return sql;
}

std::string NameList(const PlannedTable& table, const std::vector<int>& positions) {
  std::string out;
  for (int p : positions) out += (out.empty() ? "" : ", ") + SqliteQuoted(table.columns[size_t(p)].name);
  return out;
}

// The digit must be from 0 to 15; HexOf ensures it by splitting a byte into its high and low
// halves.
char Hex(int d) { return "0123456789ABCDEF"[d]; }

std::string HexOf(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(Hex(bytes[i] >> 4));
    out.push_back(Hex(bytes[i] & 15));
  }
  return out;
}

}  // namespace

std::string SqliteQuoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

int SqliteDateDigits(ColumnType type) { return type == ColumnType::kExtendedDate ? 7 : 3; }

// AUTOINCREMENT makes its column the entire primary key, so a key of several columns, or one on
// another column, rules it out. ColumnSql, SqliteCreateTable, SqliteSetNextAutoNumber and
// SqliteLosses all rely on this one test and must keep doing so to agree.
bool SqliteNumbersItself(const PlannedTable& table) {
  return table.autonumber_column >= 0 && table.primary_key.size() == 1 &&
         table.primary_key[0] == table.autonumber_column;
}

std::string SqliteCreateTable(const MigrationPlan& plan, const PlannedTable& table) {
  std::string sql = "CREATE TABLE " + SqliteQuoted(table.name) + " (\n";
  for (size_t i = 0; i < table.columns.size(); ++i) sql += (i ? ",\n  " : "  ") + ColumnSql(table, i);
  // When ColumnSql has already put PRIMARY KEY on the AutoNumber column, a second clause would
  // make SQLite refuse the table.
  if (!table.primary_key.empty() && !SqliteNumbersItself(table))
    sql += ",\n  PRIMARY KEY (" + NameList(table, table.primary_key) + ")";
  if (table.check) sql += ",\n  CHECK (" + RuleWriter(table).Write(*table.check->condition) + ")";
  for (const PlannedForeignKey& key : table.foreign_keys) {
    // parent_table is an index into plan.tables, so the key must come from this same plan. Key
    // columns are positions in the child, parent_columns positions in the parent.
    const PlannedTable& parent = plan.tables[key.parent_table];
    sql += ",\n  CONSTRAINT " + SqliteQuoted(key.name) + " FOREIGN KEY (" + NameList(table, key.columns) +
           ") REFERENCES " + SqliteQuoted(parent.name) + " (" + NameList(parent, key.parent_columns) + ")";
    if (key.cascade_deletes) sql += " ON DELETE CASCADE";
    if (key.cascade_updates) sql += " ON UPDATE CASCADE";
  }
  // No closing semicolon: a caller that joins statements into a script must add it.
  return sql + "\n) STRICT";
}

std::vector<std::string> SqliteCreateIndexes(const PlannedTable& table) {
  std::vector<std::string> out;
  for (const PlannedIndex& index : table.indexes) {
    std::string columns;
    // index.columns and index.descending run in parallel and must have the same length.
    for (size_t i = 0; i < index.columns.size(); ++i)
      columns += (i ? ", " : "") + SqliteQuoted(table.columns[size_t(index.columns[i])].name) +
                 (index.descending[i] ? " DESC" : "");
    out.push_back(std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + SqliteQuoted(index.name) +
                  " ON " + SqliteQuoted(table.name) + " (" + columns + ")");
  }
  return out;
}

// The value's kind decides the storage class; the column matters only for extended dates and for a
// Decimal's scale. Apart from blob, fields not used by the new kind keep what an earlier call
// left, so a reused SqliteValue must be read through its kind.
void ToSqlite(const Value& value, const PlannedColumn& column, SqliteValue* out) {
  out->blob = nullptr;
  switch (value.kind()) {
    case Value::Kind::kNull: out->kind = SqliteValue::Kind::kNull; return;
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
      out->kind = SqliteValue::Kind::kInteger;
      // True becomes 1, as the Yes/No CHECK demands. For a Currency, integer() is already the
      // count of ten-thousandths, so nothing is scaled.
      out->integer = value.kind() == Value::Kind::kBoolean ? (value.boolean() ? 1 : 0) : value.integer();
      return;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
      out->kind = SqliteValue::Kind::kReal;
      out->real = value.real();
      return;
    case Value::Kind::kDateTime:
      out->kind = SqliteValue::Kind::kText;
      out->text = WithoutZeroFraction(CanonicalOleDate(value.real(), SqliteDateDigits(ColumnType::kDateTime)));
      return;
    case Value::Kind::kText:
      out->kind = SqliteValue::Kind::kText;
      // An extended date arrives as a text value, so the column's type is what tells it from
      // ordinary text.
      if (column.type == ColumnType::kExtendedDate)
        out->text = WithoutZeroFraction(*CanonicalOf(value, column, SqliteDateDigits(column.type)));
      else
        out->text = Utf16ToUtf8(value.text());
      return;
    case Value::Kind::kBinary:
      out->kind = SqliteValue::Kind::kBlob;
      out->blob = &value.bytes();
      return;
    case Value::Kind::kGuid:
      out->kind = SqliteValue::Kind::kText;
      out->text = CanonicalGuid(value.bytes());
      return;
    case Value::Kind::kDecimal: {
      // With the digits the value has: a calculated column's results each have their own scale.
      PlannedColumn own = column;
      // With a column scale of 2, a value of scale 4 keeps its four decimals and a value of scale
      // 1 is written with two.
      own.scale = std::max(column.scale, value.decimal().scale);
      out->kind = SqliteValue::Kind::kText;
      out->text = *CanonicalOf(value, own, 0);
      return;
    }
  }
}

std::string SqliteLiteral(const SqliteValue& v) {
  switch (v.kind) {
    case SqliteValue::Kind::kNull: return "NULL";
    case SqliteValue::Kind::kInteger: return std::to_string(v.integer);
    case SqliteValue::Kind::kReal:
      // SQLite has no NaN and turns one into NULL. It has no word for infinity in every release
      // either, but 9e999 exceeds the range of a double and is read as infinite.
      if (std::isnan(v.real)) return "NULL";
      if (std::isinf(v.real)) return v.real > 0 ? "9e999" : "-9e999";
      return CanonicalDouble(v.real);
    case SqliteValue::Kind::kText: {
      // A text holding NUL cannot be a quoted literal: its bytes, cast.
      if (v.text.find('\0') != std::string::npos)
        return "CAST(X'" + HexOf(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size()) + "' AS TEXT)";
      std::string out = "'";
      // Doubling the quote is the only escape an SQLite string has: l'eau becomes 'l''eau', and a
      // backslash stays as it is.
      for (char c : v.text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      return out + "'";
    }
    // The blob pointer must be set and its bytes still alive, since they are read here and not
    // when ToSqlite ran.
    case SqliteValue::Kind::kBlob: return "X'" + HexOf(v.blob->data(), v.blob->size()) + "'";
  }
  return "NULL";
}

// Undoes the storage choices of ToSqlite so that the result can be compared with a canonical
// source value. NULL gives an empty optional, distinct from an empty text.
CanonicalValue SqliteCanonical(const SqliteValue& stored, const PlannedColumn& column) {
  if (stored.kind == SqliteValue::Kind::kNull) return std::nullopt;
  // A value of another storage class than the column's shows as such: it differs.
  auto odd = [&]() -> CanonicalValue {
    return "(" + std::string(stored.kind == SqliteValue::Kind::kText ? "texte " + stored.text : "autre") + ")";
  };
  switch (column.type) {
    case ColumnType::kSingle:
    case ColumnType::kDouble:
      if (stored.kind == SqliteValue::Kind::kReal)
        return column.type == ColumnType::kSingle ? CanonicalSingle(float(stored.real)) : CanonicalDouble(stored.real);
      return odd();
    case ColumnType::kCurrency:
      if (stored.kind == SqliteValue::Kind::kInteger) return CanonicalTenThousandths(stored.integer);
      return odd();
    case ColumnType::kDateTime:
    case ColumnType::kExtendedDate: {
      if (stored.kind != SqliteValue::Kind::kText) return odd();
      const int digits = SqliteDateDigits(column.type);
      // 19 is the length of "2024-03-06 12:00:00", a date whose zero fraction was dropped. The
      // zeros are put back, three for a date and seven for an extended one; a text with a fraction
      // passes unchanged.
      if (stored.text.size() == 19) return stored.text + "." + std::string(size_t(digits), '0');
      return stored.text;
    }
    case ColumnType::kDecimal:
      if (stored.kind == SqliteValue::Kind::kText) {
        // Text that cannot be read as a decimal falls through to odd() and is shown as found.
        if (auto d = CanonicalDecimalText(stored.text, column.scale)) return d;
      }
      return odd();
    case ColumnType::kText:
    case ColumnType::kMemo:
    case ColumnType::kGuid:
      if (stored.kind == SqliteValue::Kind::kText) return stored.text;
      return odd();
    case ColumnType::kBinary:
    case ColumnType::kOle:
      if (stored.kind == SqliteValue::Kind::kBlob) return CanonicalBinary(*stored.blob);
      return odd();
    default:
      if (stored.kind == SqliteValue::Kind::kInteger) return CanonicalInteger(stored.integer);
      return odd();
  }
}

// sqlite_sequence holds the last number given, so for 42 to come next, 41 is stored. The table has
// no unique key, hence the DELETE before the INSERT, which would otherwise leave two rows for one
// name. SQLite creates it with the first AUTOINCREMENT table, so these statements must come later.
// Returns an empty string when SQLite does not number the table.
std::string SqliteSetNextAutoNumber(const PlannedTable& table, int64_t next) {
  if (!SqliteNumbersItself(table)) return "";
  SqliteValue name;
  name.kind = SqliteValue::Kind::kText;
  name.text = table.name;
  return "DELETE FROM sqlite_sequence WHERE name = " + SqliteLiteral(name) +
         ";\nINSERT INTO sqlite_sequence (name, seq) VALUES (" + SqliteLiteral(name) + ", " + std::to_string(next - 1) +
         ")";
}

std::vector<LossNote> SqliteLosses(const MigrationPlan& plan) {
  std::vector<LossNote> notes;
  bool dates = false;
  for (const PlannedTable& table : plan.tables) {
    if (table.autonumber_column >= 0 && !SqliteNumbersItself(table))
      notes.push_back(LossNote{table.source_name, table.columns[size_t(table.autonumber_column)].source_name,
                               "NuméroAuto hors de la clé primaire seule : SQLite ne le numérote pas, "
                               "les valeurs sont copiées"});
    // Only columns with a rule of their own are noted: text because of NOCASE, Decimal because of
    // the cast to REAL.
    auto text_rule = [&](const PlannedColumn& c) { return c.check && (IsText(c.type) || c.type == ColumnType::kDecimal); };
    for (const PlannedColumn& c : table.columns) {
      if (IsDate(c.type)) dates = true;
      if (text_rule(c))
        notes.push_back(LossNote{table.source_name, c.source_name,
                                 IsText(c.type) ? "la règle de validation ne néglige la casse que des lettres sans accent"
                                                : "la règle de validation compare le décimal en nombre à virgule"});
    }
  }
  // One note for the whole plan, with empty table and column names, however many date columns
  // there are.
  if (dates)
    notes.push_back(LossNote{u"", u"", "les dates sont gardées à la milliseconde près (Access les tient en nombre à virgule)"});
  return notes;
}

}  // namespace zorpa::jet::migrate
