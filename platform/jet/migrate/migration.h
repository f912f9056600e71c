// A migration run: the plan's tables into a target, then the check that
// reads them back. zorpa-db migrer is this and the printing of its report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/migrate/migration_plan.h"
#include "platform/jet/migrate/migration_target.h"

namespace zorpa::jet::migrate {

struct MigrationOptions {
  bool structure = true;  // false: --donnees-seules (the tables exist already)
  bool data = true;       // false: --structure-seule
  bool check = true;      // false: --sans-verification
  // The file's rows the copy keeps in the check's form, in bytes: the
  // check reads the tables past it from the file again.
  size_t kept_rows_budget = size_t(256) << 20;
};

// One difference the check found.
struct Difference {
  std::u16string table;
  std::u16string column;   // empty for a whole row or the table
  std::string key;         // the row's key, canonical, « Id=3 »; empty for the table
  std::string expected;    // in the file (canonical, « NULL » for none)
  std::string found;       // in the target
};

struct MigrationReport {
  struct Table {
    std::u16string name;
    uint64_t rows_copied = 0;
    uint64_t rows_checked = 0;
  };
  std::vector<Table> tables;
  bool checked = false;
  std::vector<Difference> differences;  // empty: the target holds the file's data exactly
};

// Copies `plan` from `db` into `target` and, when asked and it can, checks
// it. A failure to write is the status (the target rolled back); the
// differences found are in the report, not a failed status.
Result<MigrationReport> Migrate(Database& db, MigrationPlan& plan, MigrationTarget& target,
                                const MigrationOptions& options);

// The rows of `table` in the file, as a RowSource (the copy and the check
// read them the same way). `db` must be inside a read for as long as it is used.
Result<std::unique_ptr<RowSource>> ReadRows(Database& db, const MigrationPlan& plan, const PlannedTable& table);

}  // namespace zorpa::jet::migrate
