#include "platform/jet/db/row_changes.h"

#include <set>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/db/column_default.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Cascades deeper than this are a loop of relationships, not data.
constexpr int kDeepestCascade = 32;

// Positions in the table's columns of `names`; empty when one is missing.
std::vector<int> Positions(const TableDef& t, const std::vector<std::u16string>& names) {
  std::vector<int> out;
  for (const std::u16string& n : names) {
    int p = t.ColumnPosition(n);
    if (p < 0) return {};
    out.push_back(p);
  }
  return out;
}

// The values' key over `positions`, as an ascending index would hold it (so
// that texts match as Jet matches them, letter case aside); none when one of
// them is NULL, since a NULL foreign key points nowhere.
Result<std::optional<std::vector<uint8_t>>> KeyOf(JetVersion version, const TableDef& t,
                                                  const std::vector<int>& positions,
                                                  const std::vector<Value>& values) {
  std::vector<KeyColumnSpec> specs;
  std::vector<Value> key_values;
  for (int p : positions) {
    if (values[size_t(p)].is_null()) return std::optional<std::vector<uint8_t>>();
    specs.push_back(KeyColumnSpec{t.columns[size_t(p)].type, true});
    key_values.push_back(values[size_t(p)]);
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> key, EncodeIndexKey(version, specs, key_values));
  return std::optional<std::vector<uint8_t>>(std::move(key));
}

std::string Described(const TableDef& t, const std::vector<int>& positions, const std::vector<Value>& values) {
  std::string out;
  for (int p : positions) {
    if (!out.empty()) out += ", ";
    out += Quoted(t.columns[size_t(p)].name) + " vaut « " + DescribeValue(values[size_t(p)]) + " »";
  }
  return out;
}

}  // namespace

struct RowChanges::TableState {
  TableDef* def = nullptr;
  std::unique_ptr<TableDef> owned;
  std::unique_ptr<TableWriter> writer;
  std::vector<std::optional<ColumnRule>> rules;  // per column
  std::optional<TableRule> table_rule;
};

RowChanges::RowChanges(Database& db) : db_(db) {}
RowChanges::~RowChanges() = default;

Result<RowChanges::TableState*> RowChanges::StateOf(TableDef& table) {
  auto found = tables_.find(table.tdef_page);
  if (found != tables_.end()) return found->second.get();
  ZORPA_RETURN_IF_ERROR(RefuseRowChangesToSystemTable(table));
  auto state = std::make_unique<TableState>();
  state->def = &table;
  state->writer = std::make_unique<TableWriter>(db_, table);
  for (const ColumnDef& c : table.columns) state->rules.push_back(ColumnRule::Compile(db_.version(), table, c));
  state->table_rule = TableRule::Compile(db_.version(), table);
  TableState* raw = state.get();
  tables_.emplace(table.tdef_page, std::move(state));
  return raw;
}

// The other table of a relationship; null when the file no longer has it
// (nothing there to keep).
Result<RowChanges::TableState*> RowChanges::RelatedState(const std::u16string& name) {
  Result<TableState*> state = StateOf(name);
  if (!state.ok() && state.status().code() == Code::kNotFound) return static_cast<TableState*>(nullptr);
  return state;
}

Result<RowChanges::TableState*> RowChanges::StateOf(const std::u16string& name) {
  for (auto& [page, state] : tables_)
    if (SameNameIgnoringCase(state->def->name, name)) return state.get();
  ZORPA_ASSIGN_OR_RETURN(TableDef def, db_.OpenTable(name));
  auto found = tables_.find(def.tdef_page);
  if (found != tables_.end()) return found->second.get();
  auto owned = std::make_unique<TableDef>(std::move(def));
  TableDef& ref = *owned;
  ZORPA_ASSIGN_OR_RETURN(TableState * state, StateOf(ref));
  state->owned = std::move(owned);
  return state;
}

Status RowChanges::LoadRelationships() {
  if (relationships_loaded_) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> all, ReadRelationships(db_));
  for (Relationship& r : all)
    if (r.enforced()) relationships_.push_back(std::move(r));
  relationships_loaded_ = true;
  return Status::Ok();
}

Status RowChanges::CheckRules(TableState& t, const std::vector<Value>& values, const std::vector<Value>* before) {
  for (size_t i = 0; i < t.rules.size() && i < values.size(); ++i) {
    if (!t.rules[i]) continue;
    // On an update, a value left as it was is not held to a rule made since.
    if (before && (*before)[i] == values[i]) continue;
    ZORPA_RETURN_IF_ERROR(t.rules[i]->Check(values[i]));
  }
  if (t.table_rule && !(before && *before == values)) ZORPA_RETURN_IF_ERROR(t.table_rule->Check(values));
  return Status::Ok();
}

// Every row of `table` whose key over `positions` is `key`, but `except`.
static Result<std::vector<RowLocation>> RowsWithKey(Database& db, const TableDef& table,
                                                    const std::vector<int>& positions,
                                                    const std::vector<uint8_t>& key, size_t at_most,
                                                    const std::set<std::tuple<uint32_t, uint32_t, uint16_t>>* except) {
  std::vector<bool> wanted(table.columns.size(), false);
  for (int p : positions) wanted[size_t(p)] = true;
  std::vector<RowLocation> found;
  std::vector<Value> values;
  TableScan scan(db.pager(), table);
  while (scan.Next()) {
    RowLocation where = scan.location();
    if (except && except->count({table.tdef_page, where.page, where.slot})) continue;
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), table, scan.row(), &values, &wanted));
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> k, KeyOf(db.version(), table, positions, values));
    if (k && *k == key) {
      found.push_back(where);
      if (found.size() >= at_most) break;
    }
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return found;
}

Status RowChanges::CheckParentsExist(TableState& t, const std::vector<Value>& values,
                                     const std::vector<Value>* before) {
  for (const Relationship& r : relationships_) {
    if (!SameNameIgnoringCase(r.child_table, t.def->name)) continue;
    std::vector<int> child = Positions(*t.def, r.child_columns);
    if (child.empty()) continue;
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> key, KeyOf(db_.version(), *t.def, child, values));
    if (!key) continue;
    if (before) {
      ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> old, KeyOf(db_.version(), *t.def, child, *before));
      if (old == key) continue;
    }
    ZORPA_ASSIGN_OR_RETURN(TableState * parent, RelatedState(r.parent_table));
    if (!parent) continue;
    std::vector<int> referenced = Positions(*parent->def, r.parent_columns);
    if (referenced.empty()) continue;
    // The parent's key made from the child's values, in the parent's own types.
    std::vector<Value> as_parent(parent->def->columns.size());
    for (size_t k = 0; k < child.size(); ++k) as_parent[size_t(referenced[k])] = values[size_t(child[k])];
    Result<std::optional<std::vector<uint8_t>>> parent_key = KeyOf(db_.version(), *parent->def, referenced, as_parent);
    std::vector<RowLocation> rows;
    if (parent_key.ok() && *parent_key) {
      ZORPA_ASSIGN_OR_RETURN(rows, RowsWithKey(db_, *parent->def, referenced, **parent_key, 1, nullptr));
    }
    if (rows.empty())
      return Status::Constraint("impossible d'ajouter ou de modifier cet enregistrement : la table liée " +
                                    Quoted(r.parent_table) + " n'a pas d'enregistrement où " +
                                    Described(*t.def, child, values) + " (relation " + Quoted(r.name) +
                                    ", intégrité référentielle)",
                                errors::kRelatedRecordRequired);
  }
  return Status::Ok();
}

Result<RowChanges::ChildRows> RowChanges::ChildRowsOf(
    const Relationship& r, const std::vector<int>& referenced, const std::vector<Value>& before, size_t at_most,
    const std::set<std::tuple<uint32_t, uint32_t, uint16_t>>* except) {
  ChildRows found;
  ZORPA_ASSIGN_OR_RETURN(found.child, RelatedState(r.child_table));
  if (!found.child) return found;
  found.fk = Positions(*found.child->def, r.child_columns);
  if (found.fk.empty()) return found;
  std::vector<Value> as_child(found.child->def->columns.size());
  for (size_t k = 0; k < found.fk.size(); ++k) as_child[size_t(found.fk[k])] = before[size_t(referenced[k])];
  Result<std::optional<std::vector<uint8_t>>> child_key = KeyOf(db_.version(), *found.child->def, found.fk, as_child);
  if (!child_key.ok() || !*child_key) return found;
  ZORPA_ASSIGN_OR_RETURN(found.rows, RowsWithKey(db_, *found.child->def, found.fk, **child_key, at_most, except));
  return found;
}

Status RowChanges::UpdateChildren(TableState& t, const std::vector<Value>& before, const std::vector<Value>& after,
                                  int depth) {
  for (const Relationship& r : relationships_) {
    if (!SameNameIgnoringCase(r.parent_table, t.def->name)) continue;
    std::vector<int> referenced = Positions(*t.def, r.parent_columns);
    if (referenced.empty()) continue;
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> old_key, KeyOf(db_.version(), *t.def, referenced, before));
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> new_key, KeyOf(db_.version(), *t.def, referenced, after));
    if (!old_key || old_key == new_key) continue;
    ZORPA_ASSIGN_OR_RETURN(ChildRows found,
                           ChildRowsOf(r, referenced, before, r.cascades_updates() ? SIZE_MAX : 1, nullptr));
    if (found.rows.empty()) continue;
    TableState* child = found.child;
    const std::vector<int>& fk = found.fk;
    if (!r.cascades_updates())
      return Status::Constraint("impossible de modifier la clé de cet enregistrement : la table " +
                                    Quoted(r.child_table) + " a des enregistrements qui s'y rapportent (relation " +
                                    Quoted(r.name) + ", intégrité référentielle)",
                                errors::kHasRelatedRecords);
    if (depth >= kDeepestCascade)
      return Status::Constraint("les mises à jour en cascade de la relation " + Quoted(r.name) + " ne finissent pas",
                                errors::kHasRelatedRecords);
    for (RowLocation where : found.rows) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<Value> values, child->writer->Read(where));
      for (size_t k = 0; k < fk.size(); ++k) values[size_t(fk[k])] = after[size_t(referenced[k])];
      ZORPA_RETURN_IF_ERROR(UpdateAt(*child, where, std::move(values), depth + 1)
                                .WithContext("mise à jour en cascade de " + Quoted(r.child_table)));
    }
  }
  return Status::Ok();
}

Status RowChanges::DeleteChildren(TableState& t, const std::vector<Value>& before, int depth) {
  for (const Relationship& r : relationships_) {
    if (!SameNameIgnoringCase(r.parent_table, t.def->name)) continue;
    std::vector<int> referenced = Positions(*t.def, r.parent_columns);
    if (referenced.empty()) continue;
    ZORPA_ASSIGN_OR_RETURN(ChildRows found,
                           ChildRowsOf(r, referenced, before, r.cascades_deletes() ? SIZE_MAX : 1, &deleting_));
    if (found.rows.empty()) continue;
    if (!r.cascades_deletes())
      return Status::Constraint("impossible de supprimer cet enregistrement : la table " + Quoted(r.child_table) +
                                    " a des enregistrements qui s'y rapportent (relation " + Quoted(r.name) +
                                    ", intégrité référentielle)",
                                errors::kHasRelatedRecords);
    if (depth >= kDeepestCascade)
      return Status::Constraint("les suppressions en cascade de la relation " + Quoted(r.name) + " ne finissent pas",
                                errors::kHasRelatedRecords);
    for (RowLocation where : found.rows)
      ZORPA_RETURN_IF_ERROR(
          DeleteAt(*found.child, where, depth + 1).WithContext("suppression en cascade dans " + Quoted(r.child_table)));
  }
  return Status::Ok();
}

Result<std::vector<Value>> RowChanges::Read(TableDef& table, RowLocation where) {
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  return t->writer->Read(where);
}

Result<RowLocation> RowChanges::Insert(TableDef& table, std::vector<Value> values, const std::vector<bool>& given) {
  ZORPA_RETURN_IF_ERROR(LoadRelationships());
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  const TableDef& def = *t->def;
  if (values.size() != def.columns.size())
    return Status::InvalidArgument("nombre de valeurs différent du nombre de colonnes de la table " + Quoted(def.name));
  if (!given.empty()) {
    const double now = now_ ? *now_ : OleDateNow();
    for (size_t i = 0; i < values.size(); ++i) {
      const ColumnDef& c = def.columns[i];
      if (i < given.size() && given[i]) continue;
      if (c.autonumber() || c.guid_autonumber()) continue;
      if (std::optional<Value> d = DefaultValueFor(db_.version(), c, now)) values[i] = std::move(*d);
    }
  }
  // Types and limits first, so that a rule never meets a value its column refuses.
  for (size_t i = 0; i < values.size(); ++i)
    ZORPA_RETURN_IF_ERROR(CheckColumnValue(ColumnTarget::Of(db_.version(), def.columns[i]), values[i]));
  ZORPA_RETURN_IF_ERROR(CheckRules(*t, values, nullptr));
  ZORPA_RETURN_IF_ERROR(CheckParentsExist(*t, values, nullptr));
  Result<RowLocation> where = t->writer->Insert(std::move(values));
  if (t->def != &table) table = *t->def;
  return where;
}

Result<TableDef*> RowChanges::Table(std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(TableState * state, StateOf(std::u16string(name)));
  return state->def;
}

Status RowChanges::BeginBatch(TableDef& table) {
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  t->writer->BeginBatch();
  return Status::Ok();
}

Status RowChanges::FinishBatch() {
  for (auto& [page, state] : tables_) ZORPA_RETURN_IF_ERROR(state->writer->FinishBatch());
  return Status::Ok();
}

Status RowChanges::UpdateAt(TableState& t, RowLocation where, std::vector<Value> values, int depth) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> before, t.writer->Read(where));
  if (values.size() != t.def->columns.size())
    return Status::InvalidArgument("nombre de valeurs différent du nombre de colonnes de la table " +
                                   Quoted(t.def->name));
  for (size_t i = 0; i < values.size(); ++i)
    if (t.def->columns[i].autonumber() || t.def->columns[i].guid_autonumber()) values[i] = before[i];
  for (size_t i = 0; i < values.size(); ++i)
    ZORPA_RETURN_IF_ERROR(CheckColumnValue(ColumnTarget::Of(db_.version(), t.def->columns[i]), values[i]));
  ZORPA_RETURN_IF_ERROR(CheckRules(t, values, &before));
  ZORPA_RETURN_IF_ERROR(CheckParentsExist(t, values, &before));
  std::vector<Value> after = values;
  ZORPA_RETURN_IF_ERROR(t.writer->Update(where, std::move(values)));
  return UpdateChildren(t, before, after, depth);
}

Status RowChanges::DeleteAt(TableState& t, RowLocation where, int depth) {
  Result<std::vector<Value>> read = t.writer->Read(where);
  // A row two cascades both reach is gone after the first.
  if (depth > 0 && !read.ok() && read.status().jet_error() == errors::kRecordDeleted) return Status::Ok();
  ZORPA_RETURN_IF_ERROR(read.status());
  deleting_.insert({t.def->tdef_page, where.page, where.slot});
  Status children = DeleteChildren(t, *read, depth);
  if (!children.ok()) return children;
  return t.writer->Delete(where);
}

Status RowChanges::Update(TableDef& table, RowLocation where, std::vector<Value> values) {
  ZORPA_RETURN_IF_ERROR(LoadRelationships());
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  Status s = UpdateAt(*t, where, std::move(values), 0);
  if (t->def != &table) table = *t->def;
  return s;
}

Status RowChanges::Delete(TableDef& table, RowLocation where) {
  ZORPA_RETURN_IF_ERROR(LoadRelationships());
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  Status s = DeleteAt(*t, where, 0);
  deleting_.clear();
  if (t->def != &table) table = *t->def;
  return s;
}

}  // namespace zorpa::jet
