// Running the fuller SELECT of zorpa-db sql over one table: expressions and
// AS in its list, COUNT/SUM/MIN/MAX/AVG over GROUP BY groups (or over every
// row), DISTINCT, ORDER BY on any expression of the table or the list, and
// TOP n. Rows are found as the record source's SELECT finds them (by an
// index when the WHERE allows). A SELECT without DISTINCT, ORDER BY or
// grouping hands its rows on as they are read; the others hold what they
// need in compact form (the groups, or the rows with their collation keys)
// and sort it, in O(n log n), through RecordSorters, whose memory is bounded
// (the rest goes to a temporary file): DISTINCT, ORDER BY, and the rows of
// the groups that do not fit in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/base/record_sorter.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct QueryResult {
  std::vector<std::u16string> columns;  // the alias, the column's name, or Expr1000, Expr1001 ...
  std::vector<std::vector<Value>> rows;
};

// Where RunQuery gives its result.
struct QueryOutput {
  // The result's columns, before any row.
  std::function<Status(const std::vector<std::u16string>& columns)> columns;
  // Each row, in the result's order. A failure stops the query with it.
  std::function<Status(const std::vector<Value>& row)> row;
};

// Gives the columns, then the rows; rows given before a failure stay given.
// Stops with Interrupted() when the database is asked to stop (StopWhen).
Status RunQuery(Database& db, QueryStatement& statement, const std::vector<std::u16string>& parameters, double now,
                const QueryOutput& output, size_t sort_memory = kSortMemory);

// The whole result, held in memory.
Result<QueryResult> RunQuery(Database& db, QueryStatement& statement, const std::vector<std::u16string>& parameters,
                             double now);

}  // namespace zorpa::jet
