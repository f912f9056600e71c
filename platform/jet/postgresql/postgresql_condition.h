// A validation rule or a default of the plan, said in PostgreSQL. Access compares texts
// without regard to case: a comparison or a LIKE over a text is made on lower() of both sides
// (ILIKE), so that a CHECK refuses in PostgreSQL what the rule refuses in Access.
#pragma once

#include <string>

#include "platform/jet/migrate/migration_plan.h"
#include "platform/jet/sql/sql_ast.h"

namespace zorpa::jet::postgresql {

// The condition over `table`'s columns, for CHECK (…).
std::string ConditionSql(const Condition& condition, const migrate::PlannedTable& table);
// The expression after DEFAULT.
std::string DefaultSql(const migrate::PlannedDefault& value, const migrate::PlannedColumn& column);

}  // namespace zorpa::jet::postgresql
