// What a migration moves, independent of the database it goes to: the user
// tables of an open file (system tables never), their columns with the
// Access type and size, NOT NULL, the CHECKs and DEFAULTs our expression
// parser could translate, keys, indexes and relationships, the AutoNumber
// counters, and the names in the target. Everything the target will not get
// exactly is a LossNote, shown by --essai; a rule or default that does not
// translate is one of them, never copied as written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_ast.h"

namespace zorpa::jet::migrate {

// --noms: exact names (quoted in the target), or lowercased; lowercasing
// two names of one scope into the same one refuses the plan.
enum class NameStyle { kExact, kLowercase };

// A column's DEFAULT, translated.
struct PlannedDefault {
  enum class Kind {
    kValue,             // `value`, of the column's type
    kCurrentDate,       // Date(): today, at midnight
    kCurrentTimestamp,  // Now()
    kCurrentTime,       // Time(): the time of day, on 1899-12-30
  };
  Kind kind = Kind::kValue;
  Value value;
};

// A CHECK, translated: a condition of our SQL dialect (sql_ast.h) over the
// table's Access column names, made only of what every target can say:
// comparisons of a column with a literal or another column, IS [NOT] NULL,
// LIKE with the wildcards * and ? alone (`like_pattern` gives it with % and
// _), NOT, AND, OR, a Yes/No column alone. Texts compare without regard to
// case in Access: a target says so (COLLATE) or notes the loss.
struct PlannedCheck {
  std::shared_ptr<const Condition> condition;
  std::u16string written;  // the rule as Access has it, for messages
};

struct PlannedColumn {
  std::u16string source_name;  // in the file
  std::string name;            // in the target, UTF-8, to be quoted
  ColumnType type = ColumnType::kText;  // the type of its values (a calculated column's result)
  int source_position = -1;    // in TableDef::columns; -1 for a child table's column
  int max_chars = 0;           // Text: characters; Binary: bytes; 0 otherwise
  uint8_t precision = 0, scale = 0;  // Decimal
  bool not_null = false;             // Required, or part of the primary key
  bool zero_length_refused = false;  // Text and Memo: CHECK (x <> '')
  bool autonumber = false;           // a Long numbered by the file's counter
  std::optional<PlannedDefault> default_value;
  std::optional<PlannedCheck> check;  // its ValidationRule
  // An attachment's FileData: the file itself is copied, out of the
  // wrapping Access keeps it in (the target sees a plain Binary).
  bool attachment_file = false;
};

struct PlannedIndex {
  std::string name;            // in the target, unique over the plan
  std::u16string source_name;
  std::vector<int> columns;    // positions in PlannedTable::columns
  std::vector<bool> descending;
  bool unique = false;
};

// One relationship, all its column pairs in their order: one composite foreign key.
struct PlannedForeignKey {
  std::string name;            // in the target
  std::u16string source_name;
  std::vector<int> columns;    // in the child, positions in PlannedTable::columns
  size_t parent_table = 0;     // position in MigrationPlan::tables
  std::vector<int> parent_columns;
  bool cascade_deletes = false;
  bool cascade_updates = false;
};

struct PlannedTable {
  std::u16string source_name;
  std::string name;            // in the target
  std::vector<PlannedColumn> columns;
  std::vector<int> primary_key;  // positions in `columns`, in key order; empty when none
  std::vector<PlannedIndex> indexes;  // every other index: unique, descending or plain
  std::vector<PlannedForeignKey> foreign_keys;
  std::optional<PlannedCheck> check;  // the table's ValidationRule, over several columns
  // The column numbered by the file's counter, and the value the counter
  // gives next (at least one more than the largest id, worked out when
  // the rows are copied).
  int autonumber_column = -1;
  int64_t next_autonumber = 1;
  // A child table made of a complex column (attachments, multiple
  // values, a memo's history): its rows are the values, each with the key
  // of its row in `parent_table` (its first columns, a foreign key with
  // ON DELETE CASCADE), the others read from the hidden flat table.
  // `source_name` is then « Table.Colonne », for messages.
  bool complex_child = false;
  std::u16string complex_column;  // the complex column's name in the parent
  std::u16string flat_table, flat_foreign_key;
  size_t parent_table = 0;
  uint32_t row_count = 0;  // in the file, for progress and the check
};

// What the target will not get exactly: --essai prints these.
struct LossNote {
  std::u16string table;        // empty for the whole file
  std::u16string column;       // empty for the whole table
  std::string what;            // in French: « la règle de validation « … » n'est pas traduite »
};

struct PlanOptions {
  NameStyle names = NameStyle::kExact;
  std::vector<std::u16string> tables;  // --tables; empty: every user table
  std::string schema;                  // --schema (PostgreSQL)
};

struct MigrationPlan {
  JetVersion version = JetVersion::kJet4;
  std::string schema;
  NameStyle names = NameStyle::kExact;
  std::vector<PlannedTable> tables;  // parents before their complex children
  std::vector<LossNote> losses;      // the target-neutral ones; a target adds its own
};

// The plan of `db`'s user tables, inside one read. A table of --tables that
// the file does not have, or a collision of names under kLowercase, refuses it.
Result<MigrationPlan> BuildPlan(Database& db, const PlanOptions& options);

// The name a target gets for `name` under `style`, in UTF-8.
std::string TargetName(std::u16string_view name, NameStyle style);

}  // namespace zorpa::jet::migrate
