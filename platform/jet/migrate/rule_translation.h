// Validation rules and default values put into the words every target can
// say (migration_plan.h, PlannedCheck and PlannedDefault), through our own
// expression parser: what it does not read, or reads into something no
// target can say the same way (a function, arithmetic, a LIKE with # or
// [ ]), gives none, and the plan reports it.
#pragma once

#include <optional>
#include <string>

#include "platform/jet/format/table_def.h"
#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::migrate {

std::optional<PlannedCheck> TranslateColumnRule(JetVersion version, const TableDef& table, const ColumnDef& column);
std::optional<PlannedCheck> TranslateTableRule(JetVersion version, const TableDef& table);
std::optional<PlannedDefault> TranslateDefault(JetVersion version, const ColumnDef& column);

// An Access LIKE pattern (* any run, ? one character) as an SQL one (% and
// _), with \ escaping a literal %, _ or \ (to be used with ESCAPE '\');
// none for a pattern with # or [ ], which SQL's LIKE does not have.
std::optional<std::u16string> SqlLikePattern(std::u16string_view access_pattern);

}  // namespace zorpa::jet::migrate
