// Many new rows for one table, as an import brings them, saved in commits of
// a few thousand rows or a fraction of a second each, whichever comes first:
// a commit a row would spend its time in syncs, one commit for everything
// would keep other programs out of the file for as long as it takes. Each row
// goes through RowChanges (defaults, every rule, relationships). A row a rule
// refuses is reported and left out, and the rows of its commit are kept: a
// refusal found before anything was written costs nothing; one met after the
// row had changed pages undoes the commit's rows, which are then added again
// without it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/db/database.h"

namespace zorpa::jet {

class RowChanges;

struct RowBatchLimits {
  size_t rows = 4000;
  // Other programs wait 2 s at most for the file (docs/locking.md): a commit
  // of many rows must end well before.
  std::chrono::milliseconds time{200};
};

struct RowSource {
  size_t count = 0;
  // Row i's values in the table's column order, or why it cannot be one (a
  // badly written value, say): refused like a row a rule refuses.
  std::function<Result<std::vector<Value>>(size_t i)> values;
  // If set, what row i adds once it is in (the values of its complex
  // cells), in the same commit; a failure refuses the row.
  std::function<Status(RowChanges& changes, TableDef& table, RowLocation where, size_t i)> then;
};

struct BatchedInsertOutcome {
  size_t added = 0;
  size_t refused = 0;
  // Ok, or why a commit could not be made (the disk full, the file kept busy
  // by another program): then rows `unsaved_from` to the end are not in the
  // file (those already reported refused aside), and nothing more was tried.
  Status failure;
  size_t unsaved_from = 0;
};

// Adds `rows` to `table`. A column whose `given` entry is false gets its
// default (RowChanges::Insert). `refused` hears of each row left out, in order.
BatchedInsertOutcome InsertInBatches(Database& db, std::u16string_view table, const std::vector<bool>& given,
                                     const RowSource& rows,
                                     const std::function<void(size_t row, const Status& why)>& refused,
                                     const RowBatchLimits& limits = {});

}  // namespace zorpa::jet
