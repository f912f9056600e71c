// Running the fuller SELECT of zorpa-db sql over one table: expressions and
// AS in its list, COUNT/SUM/MIN/MAX/AVG over GROUP BY groups (or over every
// row), DISTINCT, ORDER BY on any expression of the table or the list, and
// TOP n. Rows are found as the record source's SELECT finds them (by an
// index when the WHERE allows); the result is kept in memory to be grouped,
// made distinct and sorted.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct QueryResult {
  std::vector<std::u16string> columns;  // the alias, the column's name, or Expr1000, Expr1001 ...
  std::vector<std::vector<Value>> rows;
};

Result<QueryResult> RunQuery(Database& db, QueryStatement& statement, const std::vector<std::u16string>& parameters,
                             double now);

}  // namespace zorpa::jet
