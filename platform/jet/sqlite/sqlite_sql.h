// The SQL a migration to SQLite is made of, shared by the live target and
// the script (--sql sqlite): the tables as STRICT tables, their indexes,
// and values in the form the target keeps them:
//   Yes/No                INTEGER NOT NULL CHECK (x IN (0,1))
//   Byte … Large Number   INTEGER (the AutoNumber key alone: INTEGER PRIMARY KEY AUTOINCREMENT)
//   Currency              INTEGER of ten-thousandths: exact, summed and sorted as numbers
//   Decimal(p,s)          TEXT, the exact decimal with s decimals
//   Single, Double        REAL
//   Date, extended date   TEXT « 2024-03-06 12:00:00 », « .250 » when there are milliseconds
//                         (an extended date keeps its seven digits)
//   Text(n)               TEXT CHECK (length(x) <= n)
//   Memo, hyperlink       TEXT
//   OLE, Binary(n)        BLOB (Binary: CHECK (length(x) <= n))
//   GUID                  TEXT « {6F9619FF-8B86-D011-B42D-00C04FC964FF} »
#pragma once

#include <string>
#include <vector>

#include "platform/jet/migrate/canonical_value.h"
#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::migrate {

// "name", its double quotes doubled.
std::string SqliteQuoted(std::string_view name);

// Digits of a second's fraction the target keeps for a date column.
int SqliteDateDigits(ColumnType type);

// CREATE TABLE, with its columns, primary key, checks and foreign keys.
std::string SqliteCreateTable(const MigrationPlan& plan, const PlannedTable& table);
// CREATE [UNIQUE] INDEX, one per index of the table.
std::vector<std::string> SqliteCreateIndexes(const PlannedTable& table);
// True when the table's AutoNumber is its INTEGER PRIMARY KEY, the only
// column SQLite numbers itself.
bool SqliteNumbersItself(const PlannedTable& table);

// How a value of `column` is stored: what a live target binds and a script writes.
struct SqliteValue {
  enum class Kind { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;  // kText (UTF-8)
  const std::vector<uint8_t>* blob = nullptr;  // kBlob: the value's own bytes
};
// A text is made into out->text; a blob is the value's own bytes, so `value` must outlive *out.
void ToSqlite(const Value& value, const PlannedColumn& column, SqliteValue* out);
// The value as an SQL literal of a script.
std::string SqliteLiteral(const SqliteValue& value);

// The canonical form (canonical_value.h) of what SQLite gives back for
// `column`: `text` is its text (kText) or its bytes (kBlob).
CanonicalValue SqliteCanonical(const SqliteValue& stored, const PlannedColumn& column);

// The statements after CREATE TABLE that make `table`'s next AutoNumber be `next`.
std::string SqliteSetNextAutoNumber(const PlannedTable& table, int64_t next);

// The conversions that lose something in SQLite, for --essai.
std::vector<LossNote> SqliteLosses(const MigrationPlan& plan);

}  // namespace zorpa::jet::migrate
