// The PostgreSQL targets of zorpa-db migrer: a server, reached by a libpq connection URI
// (--vers postgresql://…), written in one transaction and read back for the check; or the
// script that psql -v ON_ERROR_STOP=1 loads into the same tables with the same rows
// (--sql postgresql), through the same statements and the same COPY lines.
#pragma once

#include <memory>
#include <string>

#include "platform/jet/base/status.h"
#include "platform/jet/migrate/migration_target.h"

namespace zorpa::jet::migrate {

// Connects to the server at `uri` (as libpq takes it); a failure names the URI without its
// password. Names longer than PostgreSQL keeps (63 bytes) are refused here, before anything is
// written: cut, two of them could become one.
Result<std::unique_ptr<MigrationTarget>> OpenPostgresqlTarget(const std::string& uri, const MigrationPlan& plan);
// The script, given to `out` piece by piece.
std::unique_ptr<MigrationTarget> PostgresqlScript(ScriptOutput out);

}  // namespace zorpa::jet::migrate
