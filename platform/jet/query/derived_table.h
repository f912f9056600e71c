// The rows of a table made by a query in a FROM: (SELECT …) AS x, and the
// SELECTs of a UNION, whose rows follow one another, the duplicates dropped
// after each part joined by UNION without ALL (a UNION b UNION ALL c keeps
// the rows of c that a or b have). Their columns are named by the first
// SELECT.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct DerivedTable {
  TableDef table;  // named `name`, its columns numbered in order; no index
  std::shared_ptr<const std::vector<std::vector<Value>>> rows;
};

// A table of `result`'s columns, each typed by its first value that is not
// NULL (a Memo when all are), as a query's rows read in a FROM have them.
TableDef TableOfResult(const QueryResult& result, const std::u16string& name);

Result<DerivedTable> RunDerivedTable(Database& db, const FromSource& derived, const std::u16string& name,
                                     const std::vector<std::u16string>& parameters, double now);

}  // namespace zorpa::jet
