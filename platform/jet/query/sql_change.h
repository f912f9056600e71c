// Running INSERT, UPDATE and DELETE on an open database, inside the pager's
// current write. Every row goes through the engine's row changes and all
// their rules (the table writer's, defaults, validation rules, enforced
// relationships); the first row refused stops the statement with a message
// naming that row, and
// the caller rolls the write back, so that a statement changes all its rows
// or none. UPDATE and DELETE find their rows as a SELECT with the same WHERE
// would (by an index when the WHERE allows), all of them before changing any.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/base/interruption.h"
#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct ChangeCount {
  enum class Kind { kInserted, kUpdated, kDeleted };
  Kind kind = Kind::kInserted;
  int64_t rows = 0;
};

class RowChanges;

// What the statements of one write learn about the file (the definitions of
// their tables, their rules, the relationships), kept from one statement to
// the next for as long as nothing else has changed a page in between: a
// script of many INSERTs in one transaction reads the catalog, a definition
// and the relationships once, not once a statement.
class ChangeSession {
 public:
  ChangeSession();
  ~ChangeSession();
  ChangeSession(const ChangeSession&) = delete;
  ChangeSession& operator=(const ChangeSession&) = delete;

 private:
  friend Result<struct ChangeCount> RunChange(Database&, Statement&, const struct ChangeContext&);
  std::unique_ptr<RowChanges> changes_;
  // The pager's write and count of page changes when the last statement ended.
  uint64_t write_serial_ = 0;
  uint64_t modifications_ = 0;
};

struct ChangeContext {
  const std::vector<std::u16string>* parameters = nullptr;  // the values of `?`, in order
  double now = 0;  // Now() as an OLE date, local time
  ChangeSession* session = nullptr;  // none: each statement learns afresh
  // With a session: the next statement of the same write is an INSERT ...
  // VALUES into the same table. This one's index entries may then wait for
  // it, to be written with those of the last such INSERT of the run (which
  // does not set this), each index page once for the whole run.
  bool same_insert_follows = false;
  // Set (from a signal handler, say) when the user asks the statement to
  // stop: it then ends at its next row with a Cancelled status, and the
  // caller rolls the write back.
  const std::atomic<bool>* interrupted = nullptr;
};

// `statement` holds an InsertStatement, an UpdateStatement or a DeleteStatement.
// Needs db.pager().in_write().
Result<ChangeCount> RunChange(Database& db, Statement& statement, const ChangeContext& context);

// « 1 ligne ajoutée », « 0 ligne modifiée », « 12 lignes supprimées ».
std::string DescribeChange(const ChangeCount& count);

// The local time as an OLE date.
double LocalNowAsOleDate();

}  // namespace zorpa::jet
