#include "platform/jet/query/sql_change.h"

#include <ctime>
#include <optional>

#include "platform/jet/base/quoted.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/query/query.h"
#include "platform/jet/query/subquery.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_value_cast.h"
#include "platform/jet/db/multi_value_changes.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Whether the user asked the statement to stop; looked at once a row.
Status Going(const ChangeContext& context) {
  return GoingOn(context.interrupted);
}

const std::vector<std::u16string>& ParametersOf(const ChangeContext& context) {
  static const std::vector<std::u16string> kNone;
  return context.parameters ? *context.parameters : kNone;
}

// "la ligne 3 (N° = 17)": the row's number in the statement, and its primary
// key when the table has one, so that the user finds the row.
std::string RowLabel(const TableDef& table, const std::vector<Value>& values, int64_t ordinal) {
  std::string label = "la ligne " + std::to_string(ordinal);
  for (const LogicalIndexDef& l : table.logical_indexes) {
    if (!l.primary_key()) continue;
    for (const RealIndexDef& r : table.real_indexes) {
      if (r.number != l.real_index) continue;
      std::string key;
      for (const IndexColumnRef& ref : r.columns) {
        int pos = table.ColumnPosition(ref.column_number);
        if (pos < 0 || size_t(pos) >= values.size() || values[size_t(pos)].is_null()) return label;
        if (!key.empty()) key += ", ";
        key += Utf16ToUtf8(table.columns[size_t(pos)].name) + " = " + DescribeValue(values[size_t(pos)]);
      }
      return label + " (" + key + ")";
    }
  }
  return label;
}

Status RowRefused(const TableDef& table, const std::vector<Value>& values, int64_t ordinal, const Status& why) {
  // A row refused by the table's rules: a problem of the data, not of the statement.
  return Status::Constraint(RowLabel(table, values, ordinal) + " est refusée : " + why.message(), why.jet_error());
}

Result<std::vector<int>> TargetColumns(const TableDef& table, const std::vector<ColumnName>& names) {
  std::vector<int> positions;
  if (names.empty()) {
    for (size_t i = 0; i < table.columns.size(); ++i) positions.push_back(int(i));
    return positions;
  }
  for (const ColumnName& n : names) {
    if (!n.table.empty() && !SameNameIgnoringCase(n.table, table.name))
      return Status::InvalidArgument("la colonne " + Quoted(n.table + u"." + n.name) + " n'est pas de la table " +
                                     Quoted(table.name));
    int pos = table.ColumnPosition(n.name);
    if (pos < 0)
      return Status::NotFound("la colonne " + Quoted(n.name) + " n'existe pas dans la table " + Quoted(table.name));
    for (int seen : positions)
      if (seen == pos) return Status::InvalidArgument("la colonne " + Quoted(n.name) + " est nommée deux fois");
    positions.push_back(pos);
  }
  return positions;
}

// The rows a WHERE keeps, with their values, all read before any changes.
struct FoundRow {
  RowLocation where;
  std::vector<Value> values;
};

Result<std::vector<FoundRow>> FindRows(Database& db, const TableDef& table, std::unique_ptr<Condition>& where,
                                       const ChangeContext& context) {
  SelectStatement select;
  select.all_columns = true;
  select.table = table.name;
  if (where) {
    ZORPA_RETURN_IF_ERROR(FillConditionParameters(*where, table, db.version(), ParametersOf(context)));
    // Its subqueries read the tables before any row changes: every row is found first.
    ZORPA_RETURN_IF_ERROR(AttachSubqueries(db, *where, table, ParametersOf(context), context.now));
  }
  select.where = std::move(where);
  Result<std::unique_ptr<Query>> query = Query::Prepare(db, select);
  where = std::move(select.where);
  ZORPA_RETURN_IF_ERROR(query.status());
  std::vector<FoundRow> rows;
  while ((*query)->Next()) {
    ZORPA_RETURN_IF_ERROR(Going(context));
    rows.push_back(FoundRow{(*query)->location(), (*query)->row()});
  }
  ZORPA_RETURN_IF_ERROR((*query)->status());
  return rows;
}

// What an expression over a row of `table` reads: its columns, the
// parameters, the clock, the file's comparison of texts.
ExpressionScope RowScope(const TableDef& table, JetVersion version, const ChangeContext& context,
                         const JetCollator& collator) {
  ExpressionScope scope;
  scope.table = &table;
  scope.version = version;
  scope.parameters = context.parameters;
  scope.collator = &collator;
  scope.now = context.now;
  return scope;
}

// INSERT INTO t (Couleurs.Value) names the values of a column, not a column
// of another table: the qualifier is not the table's name.
bool NamesMultipleValues(const InsertStatement& s) {
  return s.columns.size() == 1 && !s.columns[0].table.empty() && SameNameIgnoringCase(s.columns[0].name, u"Value") &&
         !SameNameIgnoringCase(s.columns[0].table, s.table);
}

// A value added to the multiple-values cell of each row the WHERE keeps.
Result<ChangeCount> InsertMultiValue(Database& db, InsertStatement& s, const ChangeContext& context,
                                     RowChanges& changes) {
  ZORPA_ASSIGN_OR_RETURN(TableDef * into, changes.Table(s.table));
  TableDef& table = *into;
  const std::u16string column = s.columns[0].table;
  ZORPA_ASSIGN_OR_RETURN(std::optional<ColumnDef> element, MultiValueElement(db, table, column));
  if (!element)
    return Status::NotFound("la table " + Quoted(table.name) + " n'a pas de colonne à valeurs multiples " +
                            Quoted(column));
  if (s.select || s.values.size() != 1)
    return Status::InvalidArgument("INSERT INTO … (" + Utf16ToUtf8(column) + ".Value) ajoute une valeur : VALUES (…)");
  const JetVersion version = db.version();
  JetCollator collator(version, db.HeaderTextRule());
  const ExpressionScope scope = RowScope(table, version, context, collator);
  ColumnTarget target = ColumnTarget::Of(version, *element);
  ZORPA_RETURN_IF_ERROR(BindExpression(*s.values[0], scope, &target));
  ZORPA_ASSIGN_OR_RETURN(std::vector<FoundRow> rows, FindRows(db, table, s.where, context));
  int64_t ordinal = 0;
  for (const FoundRow& row : rows) {
    ZORPA_RETURN_IF_ERROR(Going(context));
    ++ordinal;
    Result<Value> v = EvaluateExpression(*s.values[0], row.values, scope);
    if (v.ok()) v = CastToColumn(target, *v);
    if (!v.ok()) return RowRefused(table, row.values, ordinal, v.status());
    Status added = AddMultiValue(db, changes, table, row.where, column, *v);
    if (!added.ok()) return RowRefused(table, row.values, ordinal, added);
  }
  return ChangeCount{ChangeCount::Kind::kInserted, int64_t(rows.size())};
}

Result<ChangeCount> Insert(Database& db, InsertStatement& s, const ChangeContext& context, RowChanges& changes) {
  if (NamesMultipleValues(s)) return InsertMultiValue(db, s, context, changes);
  if (s.where) return Status::InvalidArgument("INSERT … WHERE ajoute une valeur à une colonne à valeurs multiples : "
                                              "INSERT INTO t (colonne.Value) VALUES (…) WHERE …");
  ZORPA_ASSIGN_OR_RETURN(TableDef * into, changes.Table(s.table));
  TableDef& table = *into;
  ZORPA_ASSIGN_OR_RETURN(std::vector<int> targets, TargetColumns(table, s.columns));
  const JetVersion version = db.version();
  // The columns left out get their defaults from the row changes.
  const std::vector<Value> defaults(table.columns.size());
  std::vector<bool> given(table.columns.size(), false);
  for (int t : targets) given[size_t(t)] = true;
  for (size_t i = 0; i < s.columns.size(); ++i)
    if (table.columns[size_t(targets[i])].calculated()) return CalculatedUnchangeable(table.columns[size_t(targets[i])]);

  // The rows to add, each in the table's column order.
  std::vector<std::vector<Value>> rows;
  if (s.select) {
    ZORPA_ASSIGN_OR_RETURN(TableDef source, db.OpenTable(s.select->table));
    if (s.select->where)
      ZORPA_RETURN_IF_ERROR(FillConditionParameters(*s.select->where, source, version, ParametersOf(context)));
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Query> query, Query::Prepare(db, *s.select));
    if (query->columns().size() != targets.size())
      return Status::InvalidArgument("le SELECT donne " + std::to_string(query->columns().size()) +
                                     " colonne(s) pour " + std::to_string(targets.size()) + " colonne(s) à remplir");
    // Every source row is read before the first is added: a table copied
    // into itself is copied once.
    std::vector<std::vector<Value>> source_rows;
    while (query->Next()) {
      ZORPA_RETURN_IF_ERROR(Going(context));
      std::vector<Value> picked;
      for (int c : query->columns()) picked.push_back(query->row()[size_t(c)]);
      source_rows.push_back(std::move(picked));
    }
    ZORPA_RETURN_IF_ERROR(query->status());
    for (size_t r = 0; r < source_rows.size(); ++r) {
      std::vector<Value> values = defaults;
      for (size_t i = 0; i < targets.size(); ++i) {
        const ColumnDef& c = table.columns[size_t(targets[i])];
        Result<Value> v = CastToColumn(ColumnTarget::Of(version, c), source_rows[r][i]);
        if (!v.ok()) return RowRefused(table, values, int64_t(r + 1), v.status());
        values[size_t(targets[i])] = std::move(*v);
      }
      rows.push_back(std::move(values));
    }
  } else {
    if (s.values.size() != targets.size())
      return Status::InvalidArgument("VALUES donne " + std::to_string(s.values.size()) + " valeur(s) pour " +
                                     std::to_string(targets.size()) + " colonne(s)");
    ExpressionScope scope;
    scope.version = version;
    scope.parameters = context.parameters;
    scope.now = context.now;
    std::vector<Value> values = defaults;
    for (size_t i = 0; i < targets.size(); ++i) {
      const ColumnDef& c = table.columns[size_t(targets[i])];
      ColumnTarget target = ColumnTarget::Of(version, c);
      ZORPA_RETURN_IF_ERROR(BindExpression(*s.values[i], scope, &target));
      ZORPA_ASSIGN_OR_RETURN(Value v, EvaluateExpression(*s.values[i], {}, scope));
      Result<Value> cast = CastToColumn(target, v);
      if (!cast.ok()) return RowRefused(table, values, 1, cast.status());
      values[size_t(targets[i])] = std::move(*cast);
    }
    rows.push_back(std::move(values));
  }
  // What a refusal names of the row, kept before the row goes to the table:
  // its primary key's values, the rest left out.
  std::vector<int> key;
  for (const LogicalIndexDef& l : table.logical_indexes) {
    if (!l.primary_key()) continue;
    for (const RealIndexDef& r : table.real_indexes)
      if (r.number == l.real_index)
        for (const IndexColumnRef& ref : r.columns) key.push_back(table.ColumnPosition(ref.column_number));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    ZORPA_RETURN_IF_ERROR(Going(context));
    std::vector<Value> shown(key.empty() ? 0 : table.columns.size());
    for (int pos : key)
      if (pos >= 0 && size_t(pos) < rows[r].size()) shown[size_t(pos)] = rows[r][size_t(pos)];
    Result<RowLocation> added = changes.Insert(table, std::move(rows[r]), given);
    if (!added.ok()) return RowRefused(table, shown, int64_t(r + 1), added.status());
  }
  return ChangeCount{ChangeCount::Kind::kInserted, int64_t(rows.size())};
}

Result<ChangeCount> Update(Database& db, UpdateStatement& s, const ChangeContext& context, RowChanges& changes) {
  ZORPA_ASSIGN_OR_RETURN(TableDef * changed, changes.Table(s.table));
  TableDef& table = *changed;
  const JetVersion version = db.version();
  JetCollator collator(version, db.HeaderTextRule());
  const ExpressionScope scope = RowScope(table, version, context, collator);
  std::vector<int> targets;
  for (Assignment& a : s.assignments) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<int> one, TargetColumns(table, {a.column}));
    for (int seen : targets)
      if (seen == one[0])
        return Status::InvalidArgument("la colonne " + Quoted(a.column.name) + " reçoit deux valeurs");
    const ColumnDef& c = table.columns[size_t(one[0])];
    if (c.autonumber() || c.guid_autonumber()) return AutoNumberUnchangeable(c);
    if (c.calculated()) return CalculatedUnchangeable(c);
    ColumnTarget target = ColumnTarget::Of(version, c);
    ZORPA_RETURN_IF_ERROR(BindExpression(*a.value, scope, &target));
    targets.push_back(one[0]);
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<FoundRow> rows, FindRows(db, table, s.where, context));
  int64_t ordinal = 0;
  const uint64_t cascaded = changes.rows_changed_by_cascades();
  for (FoundRow& row : rows) {
    ZORPA_RETURN_IF_ERROR(Going(context));
    ++ordinal;
    // The cascade of an earlier row may have changed this one since it was
    // found (a table related to itself): its SETs read it as it is now.
    if (changes.rows_changed_by_cascades() != cascaded) {
      Result<std::vector<Value>> current = changes.Read(table, row.where);
      if (!current.ok()) return RowRefused(table, row.values, ordinal, current.status());
      row.values = std::move(*current);
    }
    // Every SET reads the row as it was, as in SQL: SET a = b, b = a swaps.
    std::vector<Value> values = row.values;
    for (size_t i = 0; i < targets.size(); ++i) {
      Result<Value> v = EvaluateExpression(*s.assignments[i].value, row.values, scope);
      if (v.ok()) v = CastToColumn(ColumnTarget::Of(version, table.columns[size_t(targets[i])]), *v);
      if (!v.ok()) return RowRefused(table, row.values, ordinal, v.status());
      values[size_t(targets[i])] = std::move(*v);
    }
    Status updated = changes.Update(table, row.where, std::move(values));
    if (!updated.ok()) return RowRefused(table, row.values, ordinal, updated);
  }
  return ChangeCount{ChangeCount::Kind::kUpdated, int64_t(rows.size())};
}

// DELETE t.Couleurs.Value FROM t WHERE …: the rows stay, their values go;
// the count is of the values removed.
Result<ChangeCount> DeleteMultiValues(Database& db, DeleteStatement& s, const ChangeContext& context,
                                      RowChanges& changes) {
  ZORPA_ASSIGN_OR_RETURN(TableDef * from, changes.Table(s.table));
  TableDef& table = *from;
  const ColumnName& named = *s.values_of;
  if (!named.table.empty() && !SameNameIgnoringCase(named.table, table.name))
    return Status::InvalidArgument("la colonne " + Quoted(named.table + u"." + named.name) + " n'est pas de la table " +
                                   Quoted(table.name));
  ZORPA_ASSIGN_OR_RETURN(std::optional<ColumnDef> element, MultiValueElement(db, table, named.name));
  if (!element)
    return Status::NotFound("la table " + Quoted(table.name) + " n'a pas de colonne à valeurs multiples " +
                            Quoted(named.name));
  ZORPA_ASSIGN_OR_RETURN(std::vector<FoundRow> rows, FindRows(db, table, s.where, context));
  int64_t ordinal = 0, removed = 0;
  for (const FoundRow& row : rows) {
    ZORPA_RETURN_IF_ERROR(Going(context));
    ++ordinal;
    Result<int64_t> gone = RemoveMultiValues(db, changes, table, row.where, named.name, std::nullopt);
    if (!gone.ok()) return RowRefused(table, row.values, ordinal, gone.status());
    removed += *gone;
  }
  return ChangeCount{ChangeCount::Kind::kDeleted, removed};
}

Result<ChangeCount> Delete(Database& db, DeleteStatement& s, const ChangeContext& context, RowChanges& changes) {
  if (s.values_of) return DeleteMultiValues(db, s, context, changes);
  ZORPA_ASSIGN_OR_RETURN(TableDef * from, changes.Table(s.table));
  TableDef& table = *from;
  ZORPA_ASSIGN_OR_RETURN(std::vector<FoundRow> rows, FindRows(db, table, s.where, context));
  int64_t ordinal = 0;
  // A matched row the cascade of an earlier one took is skipped, and still
  // counted: the count is of the rows the statement matched, as Access
  // announces before deleting, never of those its cascades took.
  RowSet removed;
  for (const FoundRow& row : rows) {
    ZORPA_RETURN_IF_ERROR(Going(context));
    ++ordinal;
    Status deleted = changes.Delete(table, row.where, &removed);
    if (!deleted.ok()) return RowRefused(table, row.values, ordinal, deleted);
  }
  return ChangeCount{ChangeCount::Kind::kDeleted, int64_t(rows.size())};
}

}  // namespace

ChangeSession::ChangeSession() = default;
ChangeSession::~ChangeSession() = default;

Result<ChangeCount> RunChange(Database& db, Statement& statement, const ChangeContext& context) {
  if (!std::holds_alternative<InsertStatement>(statement) && !std::holds_alternative<UpdateStatement>(statement) &&
      !std::holds_alternative<DeleteStatement>(statement))
    return Status::InvalidArgument("cette instruction ne change pas de lignes");
  Pager& pager = db.pager();
  std::unique_ptr<RowChanges> own;
  RowChanges* changes = nullptr;
  ChangeSession* session = context.session;
  auto* insert = std::get_if<InsertStatement>(&statement);
  const bool batched = session && insert && !insert->select && !insert->where && !NamesMultipleValues(*insert);
  if (session) {
    // Anything but the session's own statements may have changed what it knows.
    if (!session->changes_ || session->write_serial_ != pager.write_serial() ||
        session->modifications_ != pager.modifications()) {
      // Nothing left waiting is lost.
      if (session->changes_ && session->write_serial_ == pager.write_serial())
        ZORPA_RETURN_IF_ERROR(session->changes_->FinishBatch());
      session->changes_ = std::make_unique<RowChanges>(db);
    }
    changes = session->changes_.get();
    // Entries a run of INSERTs left waiting are written before anything else reads or changes the table.
    if (!batched) ZORPA_RETURN_IF_ERROR(changes->FinishBatch());
    if (batched) {
      ZORPA_ASSIGN_OR_RETURN(TableDef * into, changes->Table(insert->table));
      ZORPA_RETURN_IF_ERROR(changes->BeginBatch(*into));
    }
  } else {
    own = std::make_unique<RowChanges>(db);
    changes = own.get();
  }
  Result<ChangeCount> count = Status::Ok();
  if (auto* s = std::get_if<InsertStatement>(&statement)) count = Insert(db, *s, context, *changes);
  else if (auto* s = std::get_if<UpdateStatement>(&statement)) count = Update(db, *s, context, *changes);
  else count = Delete(db, std::get<DeleteStatement>(statement), context, *changes);
  if (count.ok() && batched && !context.same_insert_follows) {
    Status finished = changes->FinishBatch();
    if (!finished.ok()) count = finished;
  }
  if (session) {
    if (count.ok()) {
      session->write_serial_ = pager.write_serial();
      session->modifications_ = pager.modifications();
    } else {
      session->changes_.reset();
    }
  }
  return count;
}

std::string DescribeChange(const ChangeCount& count) {
  const bool many = count.rows > 1;
  std::string verb = count.kind == ChangeCount::Kind::kInserted  ? "ajoutée"
                     : count.kind == ChangeCount::Kind::kUpdated ? "modifiée"
                                                                 : "supprimée";
  return std::to_string(count.rows) + (many ? " lignes " : " ligne ") + verb + (many ? "s" : "");
}

double LocalNowAsOleDate() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  CivilDateTime c;
  c.year = local.tm_year + 1900;
  c.month = local.tm_mon + 1;
  c.day = local.tm_mday;
  c.hour = local.tm_hour;
  c.minute = local.tm_min;
  c.second = std::min(local.tm_sec, 59);
  return CivilToOleDate(c);
}

}  // namespace zorpa::jet
