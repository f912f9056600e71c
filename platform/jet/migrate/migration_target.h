// A database a migration writes to (SQLite, PostgreSQL), or the script that
// would build it (--sql). The migration (migration.h) calls, in this order:
//   Begin, CreateSchema (unless --donnees-seules), for each table CopyRows,
//   SetNextAutoNumber (tables with an AutoNumber), Commit;
// then, unless --sans-verification or the target cannot read back (a
// script), ReadBack of each table, CheckForeignKeys and NextAutoNumber.
// Any failing step makes the migration stop; a live target then rolls back
// (Rollback, or its destructor) so that nothing half-made stays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/migrate/canonical_value.h"
#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::migrate {

// The rows of one planned table, as the file has them: one Value per
// PlannedColumn, in that order, of the column's type (Value::Kind for
// ColumnType as the engine reads them: kBigInt an Integer, an extended date
// a Text as ExtendedDateText writes it).
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Fills *row with the next row; false at the end. A failure is a status.
  virtual Result<bool> Next(std::vector<Value>* row) = 0;
};

// Where a script target (--sql) writes its text: standard output, for zorpa-db.
using ScriptOutput = std::function<Status(std::string_view)>;

// One row the target's foreign-key check found without its parent.
struct ForeignKeyFault {
  std::string table;        // target names
  std::string foreign_key;
  std::string row;          // how the target names the row (its rowid, its key)
};

class MigrationTarget {
 public:
  virtual ~MigrationTarget() = default;

  // The conversions to this target that lose something, beyond the plan's
  // own notes: for --essai, which writes nothing.
  virtual std::vector<LossNote> Losses(const MigrationPlan& plan) const = 0;
  // Digits of a second's fraction the target keeps for a Date
  // (ColumnType::kDateTime) or an extended date: the check compares at them.
  virtual int DateDigits(ColumnType type) const = 0;

  // One transaction over everything that follows, up to Commit.
  virtual Status Begin() = 0;
  // Tables (with NOT NULL, CHECK, DEFAULT and the primary key), indexes and
  // foreign keys, which hold only at Commit: the rows come in table order.
  virtual Status CreateSchema(const MigrationPlan& plan) = 0;
  // Every row of `rows` into `table`.
  virtual Status CopyRows(const MigrationPlan& plan, const PlannedTable& table, RowSource& rows) = 0;
  // The next AutoNumber the target gives `table` (an insert without id) is `next`.
  virtual Status SetNextAutoNumber(const MigrationPlan& plan, const PlannedTable& table, int64_t next) = 0;
  virtual Status Commit() = 0;
  virtual void Rollback() = 0;

  // False for a script: the check is then left out.
  virtual bool CanReadBack() const = 0;
  // Every row of `table` in canonical form (canonical_value.h), one
  // CanonicalValue per PlannedColumn, ordered by `order` (positions in
  // table.columns): numbers by value, every other type by its canonical
  // text, byte by byte (COLLATE "C", BINARY), NULL first.
  virtual Status ReadBack(const MigrationPlan& plan, const PlannedTable& table, const std::vector<int>& order,
                          const std::function<Status(const CanonicalRow&)>& row) = 0;
  // The rows whose foreign key names no parent, over the whole plan.
  virtual Result<std::vector<ForeignKeyFault>> CheckForeignKeys(const MigrationPlan& plan) = 0;
  // The value an insert without id would get now in `table`'s AutoNumber
  // column; NotSupported when the target does not number that column (a
  // loss its Losses told), which the check then leaves alone.
  virtual Result<int64_t> NextAutoNumber(const MigrationPlan& plan, const PlannedTable& table) = 0;
};

}  // namespace zorpa::jet::migrate
