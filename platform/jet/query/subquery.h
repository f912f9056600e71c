// The subqueries of a SELECT's WHERE, list and ORDER BY: EXISTS (SELECT …),
// x IN (SELECT …) and (SELECT …) as a value. A name the subquery's own FROM
// does not have but the outer statement's has is a correlated reference: the
// subquery then runs again for each outer row, the reference become that
// row's value, so that an equality of an indexed column with it is sought by
// the index. A subquery that reads no outer column runs once, its rows kept.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Gives each subquery of `s` that has none yet what runs it. `outer`: the
// columns of the rows `s` reads, numbered as its conditions and expressions
// see them, each with its table's name in the FROM.
Status AttachSubqueries(Database& db, QueryStatement& s, const std::vector<ColumnDescription>& outer,
                        const std::vector<std::u16string>& parameters, double now);

// The same for a WHERE over the rows of one table (UPDATE, DELETE).
Status AttachSubqueries(Database& db, Condition& where, const TableDef& table,
                        const std::vector<std::u16string>& parameters, double now);

// The columns of a table, as its subqueries may name them.
std::vector<ColumnDescription> OuterColumnsOf(const TableDef& table);

// For EXPLAIN: how each subquery of `s` finds its rows, a line per table,
// each saying it is a subquery's.
Result<std::vector<std::string>> ExplainSubqueries(QueryStatement& s);

}  // namespace zorpa::jet
