// Rows in COPY's text format, one line each (fields separated by tabs, \N for NULL), shared by
// the server target, which sends them through libpq, and by the script, which writes them
// after its COPY … FROM stdin for psql to load.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/jet/base/status.h"
#include "platform/jet/migrate/migration_plan.h"
#include "platform/jet/migrate/migration_target.h"

namespace zorpa::jet::postgresql {

// Every row of `rows`, in pieces of about `piece` bytes, each a whole number of lines, given
// to `sink`. A value PostgreSQL cannot hold stops it, the table and row named.
Status EncodeCopyRows(const migrate::PlannedTable& table, migrate::RowSource& rows,
                      const std::function<Status(std::string_view)>& sink, size_t piece = 1 << 18);

// The fields of one line of COPY's text output, unescaped; a field \N is none.
void SplitCopyLine(std::string_view line, std::vector<std::optional<std::string>>* fields);

}  // namespace zorpa::jet::postgresql
