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
//     children of children included, in the same write and with their
//     indexes.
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
  Status Delete(TableDef& table, RowLocation where);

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
                                const std::vector<Value>& before, size_t at_most,
                                const std::set<std::tuple<uint32_t, uint32_t, uint16_t>>* except);
  Status UpdateChildren(TableState& t, const std::vector<Value>& before, const std::vector<Value>& after, int depth);
  Status DeleteChildren(TableState& t, const std::vector<Value>& before, int depth);
  Status UpdateAt(TableState& t, RowLocation where, std::vector<Value> values, int depth);
  Status DeleteAt(TableState& t, RowLocation where, int depth);

  Database& db_;
  std::optional<double> now_;
  bool relationships_loaded_ = false;
  std::vector<Relationship> relationships_;
  std::map<uint32_t, std::unique_ptr<TableState>> tables_;  // by tdef page
  // The rows a delete under way has reached (tdef page, page, slot), so that
  // a row pointing to itself, or reached twice, is deleted once.
  std::set<std::tuple<uint32_t, uint32_t, uint16_t>> deleting_;
};

}  // namespace zorpa::jet
