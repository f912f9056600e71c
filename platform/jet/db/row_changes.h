// Row changes as Jet makes them for a user: on top of the table writer's own
// rules (types and limits, required values, unique indexes), a new row gets
// the DefaultValue of each column it leaves out, every value written is held
// to its column's ValidationRule, and the relationships of MSysRelationships
// whose integrity is enforced are kept:
//   - a row whose foreign key (all of its columns not NULL) has no parent is
//     refused, 3201, naming the related table;
//   - a parent whose key changes, or which is deleted, while children still
//     point to it is refused, 3200, unless the relationship cascades updates
//     (the children's foreign keys follow) or deletes (the children go too),
//     children of children included however deep the rows go, in the same
//     write and with their indexes. A cascade ends when no key changes any
//     more; only one that would come back to a row it already gave those
//     values is refused, as it would never end. Children through a
//     relationship that does not cascade hold a delete back only when the
//     same delete does not take them through another.
// Related rows are found through the index of their columns when the table
// has one (see rows_with_key.h).
// The window's save and delete, zorpa-db import and any engine caller go
// through here. Every call runs inside the pager's current write: on a
// failure the caller rolls back, so nothing of a refused change stays.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/rows_with_key.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/db/validation_rule.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

class RowChanges {
 public:
  explicit RowChanges(Database& db);
  ~RowChanges();

  // `values` in TableDef::columns order. A column whose `given` entry is
  // false gets its default (or NULL, or the next AutoNumber); `given` empty
  // means every column was given. `table` is updated as its counters change.
  Result<RowLocation> Insert(TableDef& table, std::vector<Value> values, const std::vector<bool>& given = {});
  // Replaces the row's values (AutoNumber columns keep theirs).
  Status Update(TableDef& table, RowLocation where, std::vector<Value> values);
  // A statement deleting several rows passes the same `removed` to each
  // call: the rows a call removes, its cascades' included, are added to it,
  // and a row already there (an earlier row's cascade took it) is skipped.
  Status Delete(TableDef& table, RowLocation where, RowSet* removed = nullptr);

  // How many rows cascades have changed so far (updates, not deletes): a
  // statement whose count moved reads its next row again before changing it.
  uint64_t rows_changed_by_cascades() const { return rows_changed_by_cascades_; }

  // The current values of a row.
  Result<std::vector<Value>> Read(TableDef& table, RowLocation where);

  // The definition of the table of that name, read once and kept up to date
  // by the changes made here (its counters), for passing to the calls above.
  Result<TableDef*> Table(std::u16string_view name);

  // From BeginBatch on, inserts into `table` leave their index entries for
  // FinishBatch, which adds them all at once (TableWriter::BeginBatch): for
  // many rows in one write. Every rule still holds row by row.
  Status BeginBatch(TableDef& table);
  Status FinishBatch();

  // The time Date(), Now() and Time() defaults take (local time, OLE date);
  // the clock's when not set.
  void SetNowForTesting(double now) { now_ = now; }

 private:
  struct TableState;
  Result<TableState*> StateOf(TableDef& table);
  Result<TableState*> StateOf(const std::u16string& name);
  Result<TableState*> RelatedState(const std::u16string& name);
  Status LoadRelationships();
  Status CheckRules(TableState& t, const std::vector<Value>& values, const std::vector<Value>* before);
  Status CheckParentsExist(TableState& t, const std::vector<Value>& values, const std::vector<Value>* before);
  // The rows of r's child table that refer to the parent values `before` at
  // `referenced` (at most `at_most`, none of `except`); no child when the
  // relationship does not reach one.
  struct ChildRows {
    TableState* child = nullptr;
    std::vector<int> fk;
    std::vector<RowLocation> rows;
  };
  Result<ChildRows> ChildRowsOf(const Relationship& r, const std::vector<int>& referenced,
                                const std::vector<Value>& before, size_t at_most, const RowSet* except);
  bool ParentOfSome(const TableState& t) const;
  // A row's key went from `before` to `after`: what its children must follow.
  struct KeyChange {
    TableState* table = nullptr;
    std::vector<Value> before, after;
  };
  // Checks and writes one row; queues its key change when it has children.
  Status WriteUpdate(TableState& t, RowLocation where, const std::vector<Value>& before, std::vector<Value> values,
                     std::vector<KeyChange>* changes);
  // What a cascade has written so far, to tell a cascade that comes back.
  using Followed = std::set<std::tuple<const Relationship*, uint32_t, uint32_t, uint16_t, std::vector<uint8_t>>>;
  Status FollowKeyChange(const KeyChange& change, std::vector<KeyChange>* changes, Followed* followed);
  Status UpdateAt(TableState& t, RowLocation where, std::vector<Value> values);
  Status DeleteAt(TableState& t, RowLocation where, RowSet* removed);

  Database& db_;
  std::optional<double> now_;
  bool relationships_loaded_ = false;
  std::vector<Relationship> relationships_;
  std::map<uint32_t, std::unique_ptr<TableState>> tables_;  // by tdef page
  uint64_t rows_changed_by_cascades_ = 0;
};

}  // namespace zorpa::jet
