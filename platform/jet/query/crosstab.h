// Running TRANSFORM value SELECT … GROUP BY … PIVOT pivot [IN (…)]. Two
// queries are made of its parts: the SELECT itself, which gives a row per
// group (its row headings and any other values, in its order), and the cells'
// query, which groups the same rows by the GROUP BY columns and the pivot's
// value and works out the value's aggregates in each. The columns are the
// SELECT's, then one per pivot value met, in the order ORDER BY sorts them
// (NULL first, named « <> »), or those of IN in its order; a cell no row
// reaches is NULL.
#pragma once

#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

Status RunCrosstab(Database& db, const Crosstab& crosstab, const std::vector<std::u16string>& parameters, double now,
                   const QueryOutput& output);

}  // namespace zorpa::jet
