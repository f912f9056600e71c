#include "platform/jet/db/row_batches.h"


#include "platform/jet/db/row_changes.h"

namespace zorpa::jet {

BatchedInsertOutcome InsertInBatches(Database& db, std::u16string_view table, const std::vector<bool>& given,
                                     const RowSource& rows,
                                     const std::function<void(size_t row, const Status& why)>& refused,
                                     const RowBatchLimits& limits) {
  using Clock = std::chrono::steady_clock;
  BatchedInsertOutcome out;
  Pager& pager = db.pager();
  const size_t max_rows = limits.rows > 0 ? limits.rows : 1;
  // The rows already refused (and reported): passed over when a commit has
  // to be made again.
  std::vector<bool> left_out(rows.count, false);
  size_t next = 0;
  while (next < rows.count) {
    const size_t first = next;
    size_t end = first, added = 0;
    bool again = true;
    Status committed;
    while (again) {
      again = false;
      committed = db.Write(table, [&](TableDef& def) -> Status {
        const Clock::time_point began = Clock::now();
        RowChanges changes(db);
        ZORPA_RETURN_IF_ERROR(changes.BeginBatch(def));
        added = 0;
        size_t i = first;
        for (; i < rows.count && i - first < max_rows; ++i) {
          if (i > first && Clock::now() - began >= limits.time) break;
          if (left_out[i]) continue;
          Result<std::vector<Value>> values = rows.values(i);
          Status status = values.status();
          const uint64_t before = pager.modifications();
          if (status.ok()) {
            Result<RowLocation> where = changes.Insert(def, std::move(*values), given);
            status = where.status();
            if (status.ok() && rows.then) status = rows.then(changes, def, *where, i);
          }
          if (status.ok()) {
            ++added;
            continue;
          }
          left_out[i] = true;
          ++out.refused;
          refused(i, status);
          if (pager.modifications() != before) {
            // Part of the row reached the pages: the commit again, without it.
            again = true;
            return Status::Cancelled("ligne refusée après écriture");
          }
        }
        end = i;
        return changes.FinishBatch();
      });
    }
    if (!committed.ok()) {
      out.failure = committed;
      out.unsaved_from = first;
      return out;
    }
    out.added += added;
    next = end;
  }
  return out;
}

}  // namespace zorpa::jet
