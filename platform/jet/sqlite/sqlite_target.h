// The SQLite target of a migration: a file made through SQLite's library,
// every row inserted through one prepared statement in one transaction,
// or (--sql sqlite) the script that the sqlite3 shell loads to make the same.
#pragma once

#include <memory>
#include <string>

#include "platform/jet/migrate/migration_target.h"

namespace zorpa::jet::migrate {

// A live target on the SQLite file at `path`, made when it does not exist.
// Its foreign keys are checked by PRAGMA foreign_key_check after the copy;
// a program using the file turns their enforcement on with PRAGMA foreign_keys.
Result<std::unique_ptr<MigrationTarget>> OpenSqliteTarget(const std::string& path);

// The script of the same migration, written to `out`.
std::unique_ptr<MigrationTarget> SqliteScript(ScriptOutput out);

}  // namespace zorpa::jet::migrate
