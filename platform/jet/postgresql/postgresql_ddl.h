// The statements that build a plan's tables in PostgreSQL, in the order a restore takes: the
// tables bare, then their rows, then the primary keys, indexes and foreign keys, each built once
// over all the rows (three times faster than keeping them up to date row by row). The foreign
// keys are DEFERRABLE, so that a copy into tables that already have them (--donnees-seules)
// defers them to its COMMIT; the applications that use the tables afterwards meet them at once,
// as in Access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::postgresql {

// The schema (when the plan names one), then each table with its columns, NOT NULL, DEFAULT
// and CHECKs.
std::vector<std::string> TableStatements(const migrate::MigrationPlan& plan);
// Once the rows are in: the primary keys, the indexes, then the foreign keys.
std::vector<std::string> KeyStatements(const migrate::MigrationPlan& plan);
// CREATE TABLE of one table.
std::string CreateTableStatement(const migrate::MigrationPlan& plan, const migrate::PlannedTable& table);
// COPY … FROM STDIN of the table's columns in their planned order, in COPY's text format.
std::string CopyStatement(const migrate::MigrationPlan& plan, const migrate::PlannedTable& table);
// The expression naming the sequence of the table's AutoNumber column.
std::string IdentitySequence(const migrate::MigrationPlan& plan, const migrate::PlannedTable& table);
// The identity of the table's AutoNumber column gives `next` to the next insert without id.
std::string RestartIdentityStatement(const migrate::MigrationPlan& plan, const migrate::PlannedTable& table,
                                     int64_t next);

}  // namespace zorpa::jet::postgresql
