// Running INSERT, UPDATE and DELETE on an open database, inside the pager's
// current write. Every row goes through the engine's row changes and all
// their rules (the table writer's, defaults, validation rules, enforced
// relationships); the first row refused stops the statement with a message
// naming that row, and
// the caller rolls the write back, so that a statement changes all its rows
// or none. UPDATE and DELETE find their rows as a SELECT with the same WHERE
// would (by an index when the WHERE allows), all of them before changing any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct ChangeCount {
  enum class Kind { kInserted, kUpdated, kDeleted };
  Kind kind = Kind::kInserted;
  int64_t rows = 0;
};

struct ChangeContext {
  const std::vector<std::u16string>* parameters = nullptr;  // the values of `?`, in order
  double now = 0;  // Now() as an OLE date, local time
};

// `statement` holds an InsertStatement, an UpdateStatement or a DeleteStatement.
// Needs db.pager().in_write().
Result<ChangeCount> RunChange(Database& db, Statement& statement, const ChangeContext& context);

// « 1 ligne ajoutée », « 0 ligne modifiée », « 12 lignes supprimées ».
std::string DescribeChange(const ChangeCount& count);

// The local time as an OLE date.
double LocalNowAsOleDate();

}  // namespace zorpa::jet
