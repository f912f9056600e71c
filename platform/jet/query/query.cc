#include "platform/jet/query/query.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/index/index_key.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/index/text_key_rule.h"

namespace zorpa::jet {

Result<std::unique_ptr<Query>> Query::Open(Database& db, std::u16string_view record_source, RowsWanted wanted,
                                           size_t sort_memory) {
  ZORPA_ASSIGN_OR_RETURN(SelectStatement statement, ParseRecordSource(record_source));
  return Prepare(db, statement, wanted, sort_memory);
}

Result<std::unique_ptr<Query>> Query::WholeTable(Database& db, std::u16string_view table) {
  SelectStatement statement;
  statement.all_columns = true;
  statement.table = std::u16string(table);
  return Prepare(db, statement, RowsWanted::kValues);
}

namespace {

void MarkColumns(const BoundExpr& e, std::vector<bool>* used) {
  MarkColumnsRead(e.left, used);
  MarkColumnsRead(e.right, used);
  if (e.first) MarkColumns(*e.first, used);
  if (e.second) MarkColumns(*e.second, used);
}

}  // namespace

std::vector<bool> Query::ConditionColumns() const {
  std::vector<bool> used(table_.columns.size(), false);
  if (select_.where) MarkColumns(*select_.where, &used);
  for (const BoundOrderTerm& t : select_.order_by)
    if (t.column >= 0 && size_t(t.column) < used.size()) used[size_t(t.column)] = true;
  return used;
}

void Query::NeedOnlyConditionColumns() {
  std::vector<bool> used = ConditionColumns();
  // Every row an index seek on the whole WHERE finds is in the result, unseen.
  if (index_ && seek_is_whole_where_ && select_.order_by.empty()) used.assign(used.size(), false);
  decode_nothing_ = std::find(used.begin(), used.end(), true) == used.end();
  wanted_ = std::move(used);
}

Status Query::Decode(Bytes row) {
  if (decode_nothing_) {
    if (values_.size() != table_.columns.size()) values_.assign(table_.columns.size(), Value::Null());
    return Status::Ok();
  }
  return DecodeRowValues(db_.pager(), table_, row, &values_, wanted_ ? &*wanted_ : nullptr);
}

Result<std::unique_ptr<Query>> Query::Prepare(Database& db, const SelectStatement& statement, RowsWanted wanted,
                                              size_t sort_memory) {
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(statement.table));
  std::unique_ptr<Query> q(new Query(db, std::move(table)));
  std::vector<ColumnDescription> columns;
  for (const ColumnDef& c : q->table_.columns) columns.push_back(ColumnDescription{c.name, c.type});
  ZORPA_ASSIGN_OR_RETURN(q->select_, Bind(statement, columns, q->collator_));
  q->ChoosePlan();
  if (wanted == RowsWanted::kLocations) q->NeedOnlyConditionColumns();
  if (!q->select_.order_by.empty()) ZORPA_RETURN_IF_ERROR(q->PrepareSort(sort_memory));
  return q;
}

void Query::ChoosePlan() {
  if (!select_.where) return;
  for (const IndexableEquality& eq : FindIndexableEqualities(*select_.where)) {
    if (eq.in_column_type.outcome == EqualInType::Outcome::kNone) {
      never_matches_ = true;
      return;
    }
    if (eq.in_column_type.outcome != EqualInType::Outcome::kFound) continue;
    const ColumnDef& column = table_.columns[size_t(eq.column)];
    // The index whose first column is this one; a single-column index first.
    const RealIndexDef* best = nullptr;
    for (const RealIndexDef& r : table_.real_indexes) {
      if (r.columns.front().column_number != column.number) continue;
      if (!best || r.columns.size() < best->columns.size()) best = &r;
    }
    if (!best) continue;
    // Keys in an order the engine does not know cannot be sought.
    if (!CheckIndexSortOrder(db_.pager().header(), table_, *best).ok()) continue;
    const bool ascending = best->columns.front().ascending;
    TextKeyOptions options = IndexKeyOptions(db_.pager().header(), table_, *best, db_.HeaderTextRule());
    std::vector<uint8_t> key;
    bool rules_may_differ = false;
    if (!AppendKeySegment(db_.version(), column.type, ascending, eq.in_column_type.value, &key, options,
                          &rules_may_differ)
             .ok())
      continue;  // a value with no index key (a character outside the BMP): scan instead
    seek_keys_.clear();
    seek_keys_.push_back(std::move(key));
    if (rules_may_differ) {
      // The index may hold the key under either position rule: seek both.
      options.rule = OtherRule(options.rule);
      std::vector<uint8_t> other;
      if (AppendKeySegment(db_.version(), column.type, ascending, eq.in_column_type.value, &other, options).ok() &&
          other != seek_keys_.front())
        seek_keys_.push_back(std::move(other));
    }
    index_ = best;
    // A seek on the only comparison of the WHERE finds exactly its rows
    // (equal index keys are equal values for Jet), so they need no second test.
    seek_is_whole_where_ = select_.where->kind == Condition::Kind::kCompare && best->columns.size() == 1 &&
                           column.type != ColumnType::kMemo;  // memo keys hold only the first 255 characters
    cursor_ = std::make_unique<IndexCursor>(db_.pager(), table_, *index_);
    return;
  }
}

Result<bool> Query::Load(RowLocation where) {
  Result<Bytes> row = ResolveRow(db_.pager(), table_, where, &row_holder_);
  if (!row.ok()) {
    if (row.status().code() == Code::kNotFound) return false;  // deleted since the index said so
    return row.status();
  }
  location_ = where;
  ZORPA_RETURN_IF_ERROR(Decode(*row));
  return true;
}

Result<bool> Query::NextFromIndex() {
  while (seek_next_ < seek_keys_.size()) {
    const std::vector<uint8_t>& seek_key = seek_keys_[seek_next_];
    if (!cursor_started_) {
      cursor_started_ = true;
      ZORPA_RETURN_IF_ERROR(cursor_->Seek(seek_key));
    } else {
      ZORPA_RETURN_IF_ERROR(cursor_->Next());
    }
    const bool matches = cursor_->Valid() && cursor_->entry().key.size() >= seek_key.size() &&
                         std::equal(seek_key.begin(), seek_key.end(), cursor_->entry().key.begin());
    if (!matches) {
      // Past the rows of this key: on to the next one sought, if any.
      ++seek_next_;
      cursor_started_ = false;
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN(bool loaded, Load(cursor_->entry().row));
    if (loaded) return true;
  }
  return false;
}

Result<bool> Query::NextCandidate() {
  if (never_matches_) return false;
  if (sorted_) {
    for (;;) {
      ZORPA_ASSIGN_OR_RETURN(bool more, sorter_->Next());
      ZORPA_RETURN_IF_ERROR(sort_values_->failure());  // met merging the runs
      if (!more) return false;
      RowLocation where;
      const std::string_view payload = sorter_->payload();
      std::memcpy(&where.page, payload.data(), sizeof where.page);
      std::memcpy(&where.slot, payload.data() + sizeof where.page, sizeof where.slot);
      ZORPA_ASSIGN_OR_RETURN(bool loaded, Load(where));
      if (loaded) return true;
    }
  }
  if (index_) return NextFromIndex();
  if (!scan_) scan_ = std::make_unique<TableScan>(db_.pager(), table_);
  if (!scan_->Next()) {
    if (!scan_->status().ok()) return scan_->status();
    return false;
  }
  location_ = scan_->location();
  ZORPA_RETURN_IF_ERROR(Decode(scan_->row()));
  return true;
}

bool Query::Next() {
  if (!status_.ok()) return false;
  while (true) {
    if (Status going = db_.Going(); !going.ok()) {
      status_ = going;
      return false;
    }
    Result<bool> more = NextCandidate();
    if (!more.ok()) {
      status_ = more.status();
      return false;
    }
    if (!*more) return false;
    if (sorted_) return true;  // filtered when the order was made
    if (index_ && seek_is_whole_where_) return true;
    Result<bool> keep = KeepsRow(select_, DecodedRowView(values_), collator_);
    if (!keep.ok()) {
      status_ = keep.status();
      return false;
    }
    if (*keep) return true;
  }
}

Status Query::PrepareSort(size_t memory) {
  // Each row's sort values in compact form (a text by its collation key, made
  // once here), with its location: a few dozen bytes a row, in a bounded memory.
  sort_values_ = std::make_unique<ComparableValues>(collator_);
  std::vector<bool> descending;
  for (const BoundOrderTerm& t : select_.order_by) descending.push_back(t.descending);
  sorter_ = std::make_unique<RecordSorter>(
      [this, descending](std::string_view a, uint64_t, std::string_view b, uint64_t) {
        return sort_values_->Compare(a, b, &descending);
      },
      memory, [this] { return db_.stop_asked(); });
  std::string key;
  char location[sizeof(uint32_t) + sizeof(uint16_t)];
  uint64_t read = 0;
  while (Next()) {
    key.clear();
    for (const BoundOrderTerm& t : select_.order_by) sort_values_->Encode({&values_[size_t(t.column)], 1}, &key);
    std::memcpy(location, &location_.page, sizeof location_.page);
    std::memcpy(location + sizeof location_.page, &location_.slot, sizeof location_.slot);
    ZORPA_RETURN_IF_ERROR(sorter_->Add(key, std::string_view(location, sizeof location), read++));
  }
  ZORPA_RETURN_IF_ERROR(status_);
  ZORPA_RETURN_IF_ERROR(sorter_->Sort());
  ZORPA_RETURN_IF_ERROR(sort_values_->failure());
  ZORPA_RETURN_IF_ERROR(db_.Going());
  sorted_ = true;
  return Status::Ok();
}

}  // namespace zorpa::jet
