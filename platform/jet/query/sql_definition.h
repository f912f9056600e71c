// Running the statements that change a database's design: CREATE TABLE,
// CREATE INDEX, DROP INDEX, DROP TABLE, ALTER TABLE … ADD CONSTRAINT (a
// relationship), CREATE and DROP VIEW or PROCEDURE (saved queries), inside the pager's current write (the caller commits, or
// rolls back on failure).
#pragma once

#include <string>

#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// What was done, in French (« table « clients » créée »).
Result<std::string> RunDefinition(Database& db, const Statement& statement);

}  // namespace zorpa::jet
