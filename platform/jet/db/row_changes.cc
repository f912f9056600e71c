#include "platform/jet/db/row_changes.h"

#include <set>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/db/column_default.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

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
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db_));
  for (Relationship& r : ComplexColumnsAsRelationships(complex)) relationships_.push_back(std::move(r));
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

bool RowChanges::ParentOfSome(const TableState& t) const {
  for (const Relationship& r : relationships_)
    if (SameNameIgnoringCase(r.parent_table, t.def->name)) return true;
  return false;
}

Status RowChanges::CheckParentsExist(TableState& t, const std::vector<Value>& values,
                                     const std::vector<Value>* before) {
  for (const Relationship& r : relationships_) {
    if (!SameNameIgnoringCase(r.child_table, t.def->name)) continue;
    std::vector<int> child = Positions(*t.def, r.child_columns);
    if (child.empty()) continue;
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> key, MatchKeyOf(db_.version(), *t.def, child, values));
    if (!key) continue;
    if (before) {
      ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> old, MatchKeyOf(db_.version(), *t.def, child, *before));
      if (old == key) continue;
    }
    ZORPA_ASSIGN_OR_RETURN(TableState * parent, RelatedState(r.parent_table));
    if (!parent) continue;
    std::vector<int> referenced = Positions(*parent->def, r.parent_columns);
    if (referenced.empty()) continue;
    // The child's values in the parent's columns, matched in the parent's own types.
    KeySearch search{referenced, std::vector<Value>(parent->def->columns.size()), 1, nullptr, parent->writer.get()};
    for (size_t k = 0; k < child.size(); ++k) search.values[size_t(referenced[k])] = values[size_t(child[k])];
    ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> rows, FindRowsWithKey(db_, *parent->def, search));
    if (rows.empty())
      return Status::Constraint("impossible d'ajouter ou de modifier cet enregistrement : la table liée " +
                                    Quoted(r.parent_table) + " n'a pas d'enregistrement où " +
                                    Described(*t.def, child, values) + " (relation " + Quoted(r.name) +
                                    ", intégrité référentielle)",
                                errors::kRelatedRecordRequired);
  }
  return Status::Ok();
}

Result<RowChanges::ChildRows> RowChanges::ChildRowsOf(const Relationship& r, const std::vector<int>& referenced,
                                                     const std::vector<Value>& before, size_t at_most,
                                                     const RowSet* except) {
  ChildRows found;
  ZORPA_ASSIGN_OR_RETURN(found.child, RelatedState(r.child_table));
  if (!found.child) return found;
  found.fk = Positions(*found.child->def, r.child_columns);
  if (found.fk.empty()) return found;
  KeySearch search{found.fk, std::vector<Value>(found.child->def->columns.size()), at_most, except,
                   found.child->writer.get()};
  for (size_t k = 0; k < found.fk.size(); ++k) search.values[size_t(found.fk[k])] = before[size_t(referenced[k])];
  ZORPA_ASSIGN_OR_RETURN(found.rows, FindRowsWithKey(db_, *found.child->def, search));
  return found;
}

namespace {

Status RefusedForChildren(const Relationship& r, const char* what) {
  return Status::Constraint(std::string("impossible de ") + what + " : la table " + Quoted(r.child_table) +
                                " a des enregistrements qui s'y rapportent (relation " + Quoted(r.name) +
                                ", intégrité référentielle)",
                            errors::kHasRelatedRecords);
}

}  // namespace

Status RowChanges::FollowKeyChange(const KeyChange& change, std::vector<KeyChange>* changes, Followed* followed) {
  TableState& t = *change.table;
  for (const Relationship& r : relationships_) {
    if (!SameNameIgnoringCase(r.parent_table, t.def->name)) continue;
    std::vector<int> referenced = Positions(*t.def, r.parent_columns);
    if (referenced.empty()) continue;
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> old_key,
                           MatchKeyOf(db_.version(), *t.def, referenced, change.before));
    ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> new_key,
                           MatchKeyOf(db_.version(), *t.def, referenced, change.after));
    if (!old_key || old_key == new_key) continue;
    ZORPA_ASSIGN_OR_RETURN(ChildRows found,
                           ChildRowsOf(r, referenced, change.before, r.cascades_updates() ? SIZE_MAX : 1, nullptr));
    if (found.rows.empty()) continue;
    if (!r.cascades_updates()) return RefusedForChildren(r, "modifier la clé de cet enregistrement");
    TableState& child = *found.child;
    for (RowLocation where : found.rows) {
      // Read as it is now: an earlier step of the cascade may have changed it.
      ZORPA_ASSIGN_OR_RETURN(std::vector<Value> before, child.writer->Read(where));
      std::vector<Value> values = before;
      for (size_t k = 0; k < found.fk.size(); ++k) values[size_t(found.fk[k])] = change.after[size_t(referenced[k])];
      ZORPA_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> given,
                             MatchKeyOf(db_.version(), *child.def, found.fk, values));
      if (!followed->emplace(&r, child.def->tdef_page, where.page, where.slot, given.value_or(std::vector<uint8_t>{}))
               .second)
        return Status::Constraint("les mises à jour en cascade de la relation " + Quoted(r.name) +
                                      " reviennent à un enregistrement de " + Quoted(r.child_table) +
                                      " qu'elles ont déjà changé : elles ne finiraient pas",
                                  errors::kHasRelatedRecords);
      ++rows_changed_by_cascades_;
      ZORPA_RETURN_IF_ERROR(WriteUpdate(child, where, before, std::move(values), changes)
                                .WithContext("mise à jour en cascade de " + Quoted(r.child_table)));
    }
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
  // A calculated column's value is left to the writer, which works it out.
  for (size_t i = 0; i < values.size(); ++i)
    if (!def.columns[i].calculated())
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

Status RowChanges::WriteUpdate(TableState& t, RowLocation where, const std::vector<Value>& before,
                               std::vector<Value> values, std::vector<KeyChange>* changes) {
  if (values.size() != t.def->columns.size())
    return Status::InvalidArgument("nombre de valeurs différent du nombre de colonnes de la table " +
                                   Quoted(t.def->name));
  ZORPA_RETURN_IF_ERROR(KeepAutoNumbers(*t.def, before, &values));
  for (size_t i = 0; i < values.size(); ++i)
    if (!t.def->columns[i].calculated())
      ZORPA_RETURN_IF_ERROR(CheckColumnValue(ColumnTarget::Of(db_.version(), t.def->columns[i]), values[i]));
  ZORPA_RETURN_IF_ERROR(CheckRules(t, values, &before));
  ZORPA_RETURN_IF_ERROR(CheckParentsExist(t, values, &before));
  const bool followed_by_children = ParentOfSome(t) && values != before;
  std::vector<Value> after = followed_by_children ? values : std::vector<Value>{};
  ZORPA_RETURN_IF_ERROR(t.writer->Update(where, std::move(values)));
  if (followed_by_children) changes->push_back(KeyChange{&t, before, std::move(after)});
  return Status::Ok();
}

Status RowChanges::UpdateAt(TableState& t, RowLocation where, std::vector<Value> values) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> before, t.writer->Read(where));
  std::vector<KeyChange> changes;
  ZORPA_RETURN_IF_ERROR(WriteUpdate(t, where, before, std::move(values), &changes));
  // Row by row, breadth first and without recursion, so that a chain of any
  // length is followed to its end; each step may queue more.
  Followed followed;
  for (size_t i = 0; i < changes.size(); ++i) {
    const KeyChange change = std::move(changes[i]);
    ZORPA_RETURN_IF_ERROR(FollowKeyChange(change, &changes, &followed));
  }
  return Status::Ok();
}

Status RowChanges::DeleteAt(TableState& t, RowLocation where, RowSet* removed) {
  // Its statement's cascade already took it.
  if (removed && removed->count(RowKey(*t.def, where))) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> first, t.writer->Read(where));
  // Every row the delete reaches, each once (rows may point to each other or
  // to themselves), found breadth first before any is deleted.
  struct Reached {
    TableState* table;
    RowLocation where;
  };
  std::vector<Reached> reached{{&t, where}};
  RowSet reached_set{RowKey(*t.def, where)};
  // A child of a relationship that does not cascade refuses the delete
  // unless the same delete takes it through another relationship: those
  // found are checked again once every row is reached.
  struct Doubt {
    const Relationship* r;
    std::vector<int> referenced;
    std::vector<Value> parent;
    bool by_cascade;  // the parent is not the row asked for
  };
  std::vector<Doubt> doubts;
  for (size_t i = 0; i < reached.size(); ++i) {
    TableState& parent = *reached[i].table;
    if (!ParentOfSome(parent)) continue;
    std::vector<Value> values;
    if (i == 0) {
      values = std::move(first);
    } else {
      ZORPA_ASSIGN_OR_RETURN(values, parent.writer->Read(reached[i].where));
    }
    for (const Relationship& r : relationships_) {
      if (!SameNameIgnoringCase(r.parent_table, parent.def->name)) continue;
      std::vector<int> referenced = Positions(*parent.def, r.parent_columns);
      if (referenced.empty()) continue;
      ZORPA_ASSIGN_OR_RETURN(ChildRows found, ChildRowsOf(r, referenced, values,
                                                          r.cascades_deletes() ? SIZE_MAX : 1, &reached_set));
      if (found.rows.empty()) continue;
      if (!r.cascades_deletes()) {
        doubts.push_back(Doubt{&r, std::move(referenced), values, i > 0});
        continue;
      }
      for (RowLocation child : found.rows) {
        reached.push_back(Reached{found.child, child});
        reached_set.insert(RowKey(*found.child->def, child));
      }
    }
  }
  for (const Doubt& d : doubts) {
    ZORPA_ASSIGN_OR_RETURN(ChildRows found, ChildRowsOf(*d.r, d.referenced, d.parent, 1, &reached_set));
    if (found.rows.empty()) continue;
    Status refused = RefusedForChildren(*d.r, "supprimer cet enregistrement");
    return d.by_cascade ? refused.WithContext("suppression en cascade dans " + Quoted(d.r->parent_table)) : refused;
  }
  // Children before their parents, the row asked for last.
  for (size_t i = reached.size(); i-- > 0;) {
    Status s = reached[i].table->writer->Delete(reached[i].where);
    if (!s.ok()) return i == 0 ? s : s.WithContext("suppression en cascade dans " + Quoted(reached[i].table->def->name));
  }
  if (removed) removed->insert(reached_set.begin(), reached_set.end());
  return Status::Ok();
}

Status RowChanges::Update(TableDef& table, RowLocation where, std::vector<Value> values) {
  ZORPA_RETURN_IF_ERROR(LoadRelationships());
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  Status s = UpdateAt(*t, where, std::move(values));
  if (t->def != &table) table = *t->def;
  return s;
}

Status RowChanges::Delete(TableDef& table, RowLocation where, RowSet* removed) {
  ZORPA_RETURN_IF_ERROR(LoadRelationships());
  ZORPA_ASSIGN_OR_RETURN(TableState * t, StateOf(table));
  Status s = DeleteAt(*t, where, removed);
  if (t->def != &table) table = *t->def;
  return s;
}

}  // namespace zorpa::jet
