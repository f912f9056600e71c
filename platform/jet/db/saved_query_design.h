// The rows Access writes in MSysQueries for a query's SQL (see
// saved_queries.h for what each attribute holds): a SELECT, or an INSERT,
// UPDATE or DELETE, with its PARAMETERS. Each part's text is kept as
// written (expressions, conditions, names), cut at the clause keywords and
// the commas outside parentheses, so that the SQL rebuilt from the rows says
// what was written. Joins are written innermost first, each naming a table
// of either side, as the rebuilding nests them.
#pragma once

#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/db/saved_queries.h"

namespace zorpa::jet {

struct SavedQueryDesign {
  std::vector<SavedQueryRow> rows;  // their Order numbered from 1 within each attribute
  int kind = 1;                     // 1 select, 3 append, 4 update, 5 delete
  // MSysObjects.Flags of such a query: 0 select, 64 append, 48 update, 32 delete.
  int object_flags() const;
};

Result<SavedQueryDesign> DesignOfSql(std::u16string_view sql);

}  // namespace zorpa::jet
