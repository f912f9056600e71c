// Names and literals as PostgreSQL reads them: a name between double quotes keeps its case,
// spaces, accents and a reserved word as they are, so that every Access name comes through.
#pragma once

#include <string>
#include <string_view>

#include "platform/jet/base/status.h"
#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::postgresql {

// "Prix ""HT""": the name as written, its double quotes doubled.
std::string QuotedName(std::string_view name);
// The table's name, after its schema's when the plan has one: "ventes"."Clients".
std::string QualifiedName(const migrate::MigrationPlan& plan, const migrate::PlannedTable& table);
// PostgreSQL keeps 63 bytes of a name and cuts the rest without a word, so that two long names
// could become one: the plan's first such name (schema, table, column, index, key) is refused.
inline constexpr size_t kLongestName = 63;
Status RefuseLongNames(const migrate::MigrationPlan& plan);

// 'l''été': standard_conforming_strings is on from PostgreSQL 9.1 on, so a backslash is a letter.
std::string StringLiteral(std::string_view utf8);

}  // namespace zorpa::jet::postgresql
