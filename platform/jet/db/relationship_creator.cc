#include "platform/jet/db/relationship_creator.h"

#include <algorithm>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/rows_with_key.h"
#include "platform/jet/db/table_indexes.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

constexpr uint32_t kOneToOne = 0x1;

std::string NameList(const std::vector<std::u16string>& names) {
  std::string out;
  for (const std::u16string& n : names) out += (out.empty() ? "" : ", ") + Quoted(n);
  return out;
}

const RealIndexDef* RealIndexOf(const TableDef& t, const LogicalIndexDef& logical) {
  for (const RealIndexDef& r : t.real_indexes)
    if (r.number == logical.real_index) return &r;
  return nullptr;
}

// The columns of an index, in its order.
std::vector<int> IndexPositions(const TableDef& t, const RealIndexDef& index) {
  std::vector<int> out;
  for (const IndexColumnRef& ref : index.columns) {
    const ColumnDef* c = t.ColumnByNumber(ref.column_number);
    if (!c) return {};
    out.push_back(t.ColumnPosition(c->name));
  }
  return out;
}

// Whether an index (a unique one, the primary key among them, when asked)
// covers exactly these columns, in any order.
bool HasIndexOver(const TableDef& t, std::vector<int> positions, bool unique) {
  std::sort(positions.begin(), positions.end());
  for (const RealIndexDef& r : t.real_indexes) {
    if (unique && !r.unique()) continue;
    std::vector<int> covered = IndexPositions(t, r);
    std::sort(covered.begin(), covered.end());
    if (covered == positions) return true;
  }
  return false;
}

// Whether a unique index other than `apart` covers exactly these columns, in any order.
bool HasOtherUniqueIndexOver(const TableDef& t, std::vector<int> positions, const RealIndexDef& apart) {
  std::sort(positions.begin(), positions.end());
  for (const RealIndexDef& r : t.real_indexes) {
    if (!r.unique() || r.number == apart.number) continue;
    std::vector<int> covered = IndexPositions(t, r);
    std::sort(covered.begin(), covered.end());
    if (covered == positions) return true;
  }
  return false;
}

Result<std::vector<int>> PositionsOf(const TableDef& t, const std::vector<std::u16string>& names) {
  std::vector<int> out;
  for (const std::u16string& n : names) {
    const int p = t.ColumnPosition(n);
    if (p < 0) return Status::NotFound("la colonne " + Quoted(n) + " n'existe pas dans la table " + Quoted(t.name), errors::kItemNotFound);
    out.push_back(p);
  }
  return out;
}

Result<std::vector<std::u16string>> PrimaryKeyColumns(const TableDef& t) {
  for (const LogicalIndexDef& l : t.logical_indexes) {
    if (!l.primary_key()) continue;
    const RealIndexDef* real = RealIndexOf(t, l);
    if (!real) break;
    std::vector<std::u16string> names;
    for (int p : IndexPositions(t, *real)) names.push_back(t.columns[size_t(p)].name);
    if (!names.empty()) return names;
  }
  return Status::InvalidArgument("la table " + Quoted(t.name) +
                                 " n'a pas de clé primaire : nommez les colonnes auxquelles la relation renvoie");
}

// The first row of the child whose key has no parent, described; none when every row has one.
Result<std::optional<std::string>> RowWithoutParent(Database& db, const TableDef& child, const std::vector<int>& fk,
                                                    const TableDef& parent, const std::vector<int>& referenced) {
  KeySearch search{referenced, std::vector<Value>(parent.columns.size()), 1};
  TableScan scan(db.pager(), child);
  std::vector<Value> values;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(db.Going());
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), child, scan.row(), &values));
    bool has_null = false;
    for (size_t k = 0; k < fk.size(); ++k) {
      has_null = has_null || values[size_t(fk[k])].is_null();
      search.values[size_t(referenced[k])] = values[size_t(fk[k])];
    }
    if (has_null) continue;
    ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> found, FindRowsWithKey(db, parent, search));
    if (!found.empty()) continue;
    std::string described;
    for (int p : fk)
      described += (described.empty() ? "" : ", ") + Quoted(child.columns[size_t(p)].name) + " vaut « " +
                   DescribeValue(values[size_t(p)]) + " »";
    return std::optional<std::string>(described);
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return std::optional<std::string>();
}

}  // namespace

Result<Relationship> CreateRelationship(Database& db, Relationship r) {
  const std::string named = "la relation " + Quoted(r.name);
  for (const std::u16string* table : {&r.child_table, &r.parent_table})
    if (IsSystemTableName(*table))
      return Status::InvalidArgument(named + " : la table " + Quoted(*table) + " est une table système");
  ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> existing, ReadRelationships(db));
  for (const Relationship& e : existing)
    if (SameNameIgnoringCase(e.name, r.name))
      return Status::Constraint(named + " existe déjà", errors::kObjectExists);
  ZORPA_ASSIGN_OR_RETURN(TableDef child, db.OpenTable(r.child_table));
  ZORPA_ASSIGN_OR_RETURN(TableDef parent, db.OpenTable(r.parent_table));
  // The names as the file spells them.
  r.child_table = child.name;
  r.parent_table = parent.name;
  if (r.parent_columns.empty()) {
    ZORPA_ASSIGN_OR_RETURN(r.parent_columns, PrimaryKeyColumns(parent));
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<int> fk, PositionsOf(child, r.child_columns));
  ZORPA_ASSIGN_OR_RETURN(std::vector<int> referenced, PositionsOf(parent, r.parent_columns));
  if (fk.size() != referenced.size())
    return Status::InvalidArgument(named + " lie " + NameList(r.child_columns) + " à " + NameList(r.parent_columns) +
                                       " : il faut autant de colonnes de chaque côté",
                                   errors::kRelationFieldsDoNotPair);
  for (size_t k = 0; k < fk.size(); ++k) {
    const ColumnDef& c = child.columns[size_t(fk[k])];
    const ColumnDef& p = parent.columns[size_t(referenced[k])];
    r.child_columns[k] = c.name;
    r.parent_columns[k] = p.name;
    if (c.type != p.type)
      return Status::InvalidArgument(named + " lie " + Quoted(c.name) + " à " + Quoted(p.name) +
                                         ", qui ne sont pas du même type",
                                     errors::kRelationFieldsDoNotPair);
  }
  if (!HasIndexOver(parent, referenced, true))
    return Status::Constraint(named + " renvoie à " + NameList(r.parent_columns) + " de la table " + Quoted(parent.name) +
                              ", qu'aucun index unique ne couvre : elle doit renvoyer à la clé primaire ou à un index "
                              "unique");
  ZORPA_ASSIGN_OR_RETURN(std::optional<std::string> orphan, RowWithoutParent(db, child, fk, parent, referenced));
  if (orphan)
    return Status::Constraint("impossible de créer " + named + " : dans la table " + Quoted(child.name) +
                                  ", un enregistrement où " + *orphan + " n'a pas de parent dans la table " +
                                  Quoted(parent.name) + " (intégrité référentielle)",
                              errors::kRelatedRecordRequired);
  if (HasIndexOver(child, fk, true)) r.flags |= kOneToOne;
  // The children of a parent are found through an index, as Access gives each
  // relationship one on the child's columns, under the relationship's name.
  const bool name_taken = std::any_of(child.logical_indexes.begin(), child.logical_indexes.end(),
                                      [&](const LogicalIndexDef& l) { return SameNameIgnoringCase(l.name, r.name); });
  if (!HasIndexOver(child, fk, false) && !name_taken) {
    NewIndex index;
    index.name = r.name;
    index.columns = r.child_columns;
    ZORPA_RETURN_IF_ERROR(AddIndex(db, child.name, index).status());
  }
  ZORPA_RETURN_IF_ERROR(AddRelationship(db, r));
  return r;
}

Status DropRelationship(Database& db, std::u16string_view child_table, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(TableDef child, db.OpenTable(child_table));
  ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> existing, ReadRelationships(db));
  const Relationship* found = nullptr;
  for (const Relationship& e : existing)
    if (SameNameIgnoringCase(e.name, name) && SameNameIgnoringCase(e.child_table, child.name)) found = &e;
  if (!found)
    return Status::NotFound("la table " + Quoted(child.name) + " n'a pas de relation " + Quoted(name),
                            errors::kObjectNotFound);
  ZORPA_ASSIGN_OR_RETURN(TableDef parent, db.OpenTable(found->parent_table));
  for (const TableDef* t : {&child, &parent})
    for (const LogicalIndexDef& l : t->logical_indexes)
      if (l.foreign_key() && (l.foreign_table == child.tdef_page || l.foreign_table == parent.tdef_page))
        return Status::NotSupported("la relation " + Quoted(found->name) + " a des index de clé étrangère dans la table " +
                                    Quoted(t->name) + ", que ZORPA ne sait pas encore retirer : elle reste");
  const std::u16string relationship = found->name;
  // The index made with it: under its name, over its columns.
  ZORPA_ASSIGN_OR_RETURN(std::vector<int> fk, PositionsOf(child, found->child_columns));
  std::sort(fk.begin(), fk.end());
  for (const LogicalIndexDef& l : child.logical_indexes) {
    const RealIndexDef* real = RealIndexOf(child, l);
    if (l.primary_key() || !real || !SameNameIgnoringCase(l.name, relationship)) continue;
    std::vector<int> covered = IndexPositions(child, *real);
    std::sort(covered.begin(), covered.end());
    if (covered != fk) continue;
    ZORPA_RETURN_IF_ERROR(DropIndex(db, child.name, l.name));
    break;
  }
  return RemoveRelationshipRows(db, relationship).status();
}

Status RefuseDroppingAReferencedKey(Database& db, const TableDef& parent, const RealIndexDef& dropped,
                                    std::u16string_view dropped_name) {
  if (!dropped.unique()) return Status::Ok();
  std::vector<int> key = IndexPositions(parent, dropped);
  std::sort(key.begin(), key.end());
  ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> relationships, ReadRelationships(db));
  for (const Relationship& r : relationships) {
    if (!SameNameIgnoringCase(r.parent_table, parent.name)) continue;
    ZORPA_ASSIGN_OR_RETURN(std::vector<int> referenced, PositionsOf(parent, r.parent_columns));
    std::sort(referenced.begin(), referenced.end());
    if (referenced != key || HasOtherUniqueIndexOver(parent, referenced, dropped)) continue;
    return Status::Constraint("l'index " + Quoted(dropped_name) + " de la table " + Quoted(parent.name) +
                                  " est la clé à laquelle renvoie la relation " + Quoted(r.name) + " de la table " +
                                  Quoted(r.child_table) + " : supprimez la relation d'abord",
                              3303);
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
