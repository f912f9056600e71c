#include "platform/jet/query/subquery.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/query/row_encoding.h"
#include "platform/jet/query/saved_query_rows.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_value_compare.h"

namespace zorpa::jet {
namespace {

// What a walk through a statement meets: each subquery (its SELECT, what runs
// it, its text) and each column named outside a subquery.
struct Visitor {
  std::function<Status(std::shared_ptr<QueryStatement>& statement, std::shared_ptr<SubqueryRows>& rows,
                       std::u16string_view written)>
      subquery = nullptr;
  std::function<void(const ColumnName& name, Operand* operand, Expr* expr)> column = nullptr;
};

Status Walk(Condition& c, const Visitor& v);
Status Walk(Expr& e, const Visitor& v);

Status Walk(Operand& o, const Visitor& v) {
  if (o.kind == Operand::Kind::kSubquery && v.subquery) return v.subquery(o.subquery, o.rows, o.written);
  if (o.kind == Operand::Kind::kExpression && o.expression) return Walk(*o.expression, v);
  if (o.kind == Operand::Kind::kColumn && v.column) v.column(o.column, &o, nullptr);
  return Status::Ok();
}

Status Walk(Expr& e, const Visitor& v) {
  if (e.kind == Expr::Kind::kSubquery && v.subquery) return v.subquery(e.subquery, e.subquery_rows, e.written);
  if (e.kind == Expr::Kind::kColumn && v.column) v.column(e.column, nullptr, &e);
  for (auto& arg : e.args) ZORPA_RETURN_IF_ERROR(Walk(*arg, v));
  if (e.condition) ZORPA_RETURN_IF_ERROR(Walk(*e.condition, v));
  return Status::Ok();
}

Status Walk(Condition& c, const Visitor& v) {
  if (c.first) ZORPA_RETURN_IF_ERROR(Walk(*c.first, v));
  if (c.second) ZORPA_RETURN_IF_ERROR(Walk(*c.second, v));
  ZORPA_RETURN_IF_ERROR(Walk(c.left, v));
  return Walk(c.right, v);
}

// The WHERE, the list and the ORDER BY of a statement (not its FROM).
Status Walk(QueryStatement& s, const Visitor& v) {
  if (s.where) ZORPA_RETURN_IF_ERROR(Walk(*s.where, v));
  for (SelectItem& item : s.items)
    if (item.value) ZORPA_RETURN_IF_ERROR(Walk(*item.value, v));
  for (QueryOrderTerm& term : s.order_by) ZORPA_RETURN_IF_ERROR(Walk(*term.value, v));
  return Status::Ok();
}

// The names a subquery's own FROM gives: its tables' (or aliases') and their columns.
struct OwnNames {
  std::vector<std::u16string> tables;
  std::vector<std::u16string> columns;
  bool any_column = false;  // a derived table's columns are known only once it runs: any bare name may be one
};

Status AddOwnNames(Database& db, const FromSource& f, OwnNames* names) {
  if (f.kind == FromSource::Kind::kDerived) {
    names->tables.push_back(f.alias);
    names->any_column = true;
    return Status::Ok();
  }
  if (f.kind != FromSource::Kind::kTable) {
    ZORPA_RETURN_IF_ERROR(AddOwnNames(db, *f.left, names));
    return AddOwnNames(db, *f.right, names);
  }
  if (IsSavedQueryName(db, f.table)) {  // its columns too are known once it runs
    names->tables.push_back(f.alias.empty() ? f.table : f.alias);
    names->any_column = true;
    return Status::Ok();
  }
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(f.table));
  names->tables.push_back(f.alias.empty() ? table.name : f.alias);
  for (const ColumnDef& c : table.columns) names->columns.push_back(c.name);
  return Status::Ok();
}

bool IsOwn(const OwnNames& own, const ColumnName& name) {
  if (!name.table.empty()) {
    for (const std::u16string& t : own.tables)
      if (SameNameIgnoringCase(t, name.table)) return true;
    return false;
  }
  if (own.any_column) return true;
  for (const std::u16string& c : own.columns)
    if (SameNameIgnoringCase(c, name.name)) return true;
  return false;
}

// A name of the subquery that stands for a column of the outer row.
struct OuterReference {
  Operand* operand = nullptr;  // where it stands: one of the two
  Expr* expr = nullptr;
  int column = -1;  // in the outer row
  ColumnType type = ColumnType::kText;
};

// A value of the column's kind, for EXPLAIN, which has no outer row: the plan
// an equality with it gets is the one a real value gets.
Value StandIn(ColumnType type) {
  switch (ClassOf(type)) {
    case ValueClass::kText: return Value::Text(u"?");
    case ValueClass::kNumber: return Value::Integer(0);
    case ValueClass::kDate: return Value::DateTime(0);
    case ValueClass::kBoolean: return Value::Boolean(false);
    default: return Value::Null();
  }
}

// A run stopped on purpose, once it gave the rows asked for.
constexpr char kEnough[] = "la sous-requête a donné les lignes attendues";
constexpr size_t kEveryRow = SIZE_MAX;

class SubqueryRun : public SubqueryRows {
 public:
  SubqueryRun(Database& db, std::shared_ptr<QueryStatement> statement, std::u16string written,
              std::vector<OuterReference> outer, const std::vector<std::u16string>& parameters, double now)
      : db_(db),
        statement_(std::move(statement)),
        written_(std::move(written)),
        outer_(std::move(outer)),
        parameters_(parameters),
        now_(now) {}

  Result<const Value*> Scalar(const RowView& outer) override {
    ZORPA_RETURN_IF_ERROR(Run(outer, 2));
    ZORPA_RETURN_IF_ERROR(OneColumn());
    if (values_.size() > 1)
      return Status::InvalidArgument(
          "cette sous-requête peut retourner au plus un enregistrement : " + Quoted(written_),
          errors::kSubqueryManyRecords);
    if (values_.empty()) return &null_;
    return &values_.front();
  }

  Result<bool> Exists(const RowView& outer) override {
    ZORPA_RETURN_IF_ERROR(Run(outer, 1));
    return rows_ > 0;
  }

  Result<TriState> Contains(const Value& x, const RowView& outer, const TextCollator& collator) override {
    ZORPA_RETURN_IF_ERROR(Run(outer, kEveryRow));
    ZORPA_RETURN_IF_ERROR(OneColumn());
    if (values_.empty()) return TriState::kFalse;
    if (x.is_null()) return TriState::kUnknown;
    if (outer_.empty()) {
      // Run once for every outer row: its values are looked up, not read through.
      if (!comparable_) MakeKeys(collator);
      EqualityKey(x, *comparable_, &key_);
      if (keys_.count(key_)) return TriState::kTrue;
    } else {
      for (const Value& v : values_) {
        if (v.is_null()) continue;
        ZORPA_ASSIGN_OR_RETURN(std::partial_ordering order, CompareValues(x, v, collator));
        if (order == 0) return TriState::kTrue;
      }
    }
    return has_null_ ? TriState::kUnknown : TriState::kFalse;
  }

  Result<const std::vector<Value>*> Values(const RowView& outer) override {
    ZORPA_RETURN_IF_ERROR(Run(outer, kEveryRow));
    ZORPA_RETURN_IF_ERROR(OneColumn());
    return &values_;
  }

  Result<std::vector<std::string>> Explain() {
    for (const OuterReference& r : outer_) Become(r, StandIn(r.type));
    std::vector<std::string> lines;
    QueryOutput output;
    output.columns = [](const std::vector<std::u16string>&) { return Status::Ok(); };
    output.row = [&](const std::vector<Value>& row) {
      if (!row.empty() && row[0].kind() == Value::Kind::kText)
        lines.push_back("sous-requête " + Quoted(written_) + " : " + Utf16ToUtf8(row[0].text()));
      return Status::Ok();
    };
    statement_->explain = true;
    Status explained = RunQuery(db_, *statement_, parameters_, now_, output);
    statement_->explain = false;
    ZORPA_RETURN_IF_ERROR(explained);
    return lines;
  }

 private:
  static void Become(const OuterReference& r, const Value& v) {
    if (r.operand) {
      r.operand->kind = Operand::Kind::kLiteral;
      r.operand->literal = v;
    } else {
      r.expr->kind = Expr::Kind::kLiteral;
      r.expr->literal = v;
    }
  }

  // What a run gave, kept for the outer rows that give its references the same values.
  struct Given {
    size_t wanted = 0, columns = 0;
    uint64_t rows = 0;
    bool has_null = false;
    std::vector<Value> values;
  };

  // Runs the SELECT for this outer row, up to `wanted` rows; once only when
  // it reads no outer column, once for each set of values of its references
  // otherwise (within kRemembered bytes).
  Status Run(const RowView& outer, size_t wanted) {
    if (outer_.empty() && ran_) return Status::Ok();
    if (outer_.empty()) wanted = kEveryRow;
    std::vector<Value> references;
    for (const OuterReference& r : outer_) {
      ZORPA_ASSIGN_OR_RETURN(const Value* v, outer.ColumnValue(r.column));
      references.push_back(*v);
      Become(r, *v);
    }
    std::string key;
    EncodeValues(references, &key);
    if (auto it = given_.find(key); it != given_.end() && it->second.wanted >= wanted) {
      const Given& g = it->second;
      columns_ = g.columns;
      rows_ = g.rows;
      has_null_ = g.has_null;
      values_ = g.values;
      return Status::Ok();
    }
    ZORPA_RETURN_IF_ERROR(RunNow(wanted));
    if (outer_.empty()) return Status::Ok();
    const size_t bytes = key.size() + 64 + values_.size() * sizeof(Value);
    if (remembered_ + bytes <= kRemembered) {
      remembered_ += bytes;
      given_[std::move(key)] = Given{wanted, columns_, rows_, has_null_, values_};
    }
    return Status::Ok();
  }

  Status RunNow(size_t wanted) {
    values_.clear();
    rows_ = 0;
    has_null_ = false;
    QueryOutput output;
    output.columns = [&](const std::vector<std::u16string>& names) {
      columns_ = names.size();
      return Status::Ok();
    };
    output.row = [&](const std::vector<Value>& row) {
      ++rows_;
      if (!row.empty()) {
        has_null_ = has_null_ || row.front().is_null();
        values_.push_back(row.front());
      }
      return rows_ >= wanted ? Status::Cancelled(kEnough) : Status::Ok();
    };
    Status run = RunQuery(db_, *statement_, parameters_, now_, output);
    if (!run.ok() && !(run.code() == Code::kCancelled && rows_ >= wanted)) return run;
    ran_ = true;
    return Status::Ok();
  }

  Status OneColumn() const {
    if (columns_ == 1) return Status::Ok();
    return Status::InvalidArgument("la sous-requête " + Quoted(written_) + " donne " + std::to_string(columns_) +
                                       " colonnes : une seule est attendue ici (ou bien EXISTS)",
                                   errors::kSubqueryManyFields);
  }

  void MakeKeys(const TextCollator& collator) {
    comparable_ = std::make_unique<ComparableValues>(collator);
    for (const Value& v : values_) {
      if (v.is_null()) continue;
      EqualityKey(v, *comparable_, &key_);
      keys_.insert(key_);
    }
  }

  Database& db_;
  const std::shared_ptr<QueryStatement> statement_;
  const std::u16string written_;
  const std::vector<OuterReference> outer_;
  const std::vector<std::u16string> parameters_;
  const double now_;
  // What the results kept for earlier outer rows may hold, about.
  static constexpr size_t kRemembered = 4 << 20;

  bool ran_ = false;
  std::unordered_map<std::string, Given> given_;
  size_t remembered_ = 0;
  size_t columns_ = 0;
  uint64_t rows_ = 0;
  std::vector<Value> values_;  // the first column's, in the order given
  bool has_null_ = false;
  const Value null_;
  std::unique_ptr<ComparableValues> comparable_;
  std::unordered_set<std::string> keys_;
  std::string key_;
};

// The names of `s` that its own FROM does not give but the outer row does.
Result<std::vector<OuterReference>> OuterReferences(Database& db, QueryStatement& s,
                                                    const std::vector<ColumnDescription>& outer) {
  OwnNames own;
  if (!s.table.empty() && IsSavedQueryName(db, s.table)) {
    own.tables.push_back(s.table);
    own.any_column = true;
  } else if (!s.table.empty()) {
    ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(s.table));
    own.tables.push_back(table.name);
    for (const ColumnDef& c : table.columns) own.columns.push_back(c.name);
  } else if (s.from) {
    ZORPA_RETURN_IF_ERROR(AddOwnNames(db, *s.from, &own));
  }
  std::vector<OuterReference> found;
  Visitor v;
  v.column = [&](const ColumnName& name, Operand* operand, Expr* expr) {
    if (IsOwn(own, name)) return;
    Result<int> column = ResolveJoinedColumn(name, outer);
    if (column.ok()) found.push_back({operand, expr, *column, outer[size_t(*column)].type});
  };
  ZORPA_RETURN_IF_ERROR(Walk(s, v));
  return found;
}

// Gives what runs it to each subquery `walk` meets that has none yet.
Status Attach(Database& db, const std::vector<ColumnDescription>& outer, const std::vector<std::u16string>& parameters,
              double now, const std::function<Status(const Visitor&)>& walk) {
  Visitor v;
  v.subquery = [&](std::shared_ptr<QueryStatement>& statement, std::shared_ptr<SubqueryRows>& rows,
                   std::u16string_view written) -> Status {
    if (rows) return Status::Ok();  // its outer references are literals by now: it keeps the run it has
    ZORPA_ASSIGN_OR_RETURN(std::vector<OuterReference> references, OuterReferences(db, *statement, outer));
    rows = std::make_shared<SubqueryRun>(db, statement, std::u16string(written), std::move(references), parameters,
                                         now);
    return Status::Ok();
  };
  return walk(v);
}

}  // namespace

Status AttachSubqueries(Database& db, QueryStatement& s, const std::vector<ColumnDescription>& outer,
                        const std::vector<std::u16string>& parameters, double now) {
  return Attach(db, outer, parameters, now, [&](const Visitor& v) { return Walk(s, v); });
}

Status AttachSubqueries(Database& db, Condition& where, const TableDef& table,
                        const std::vector<std::u16string>& parameters, double now) {
  return Attach(db, OuterColumnsOf(table), parameters, now, [&](const Visitor& v) { return Walk(where, v); });
}

std::vector<ColumnDescription> OuterColumnsOf(const TableDef& table) {
  std::vector<ColumnDescription> columns;
  for (const ColumnDef& c : table.columns) columns.push_back(ColumnDescription{c.name, c.type, table.name});
  return columns;
}

Result<std::vector<std::string>> ExplainSubqueries(QueryStatement& s) {
  std::vector<std::string> lines;
  Visitor v;
  v.subquery = [&](std::shared_ptr<QueryStatement>&, std::shared_ptr<SubqueryRows>& rows,
                   std::u16string_view) -> Status {
    auto* run = dynamic_cast<SubqueryRun*>(rows.get());
    if (!run) return Status::Ok();
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::string> more, run->Explain());
    lines.insert(lines.end(), more.begin(), more.end());
    return Status::Ok();
  };
  ZORPA_RETURN_IF_ERROR(Walk(s, v));
  return lines;
}

}  // namespace zorpa::jet
