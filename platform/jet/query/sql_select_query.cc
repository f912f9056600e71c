#include "platform/jet/query/sql_select_query.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/query/crosstab.h"
#include "platform/jet/query/derived_table.h"
#include "platform/jet/query/joined_rows.h"
#include "platform/jet/query/saved_query_rows.h"
#include "platform/jet/base/packed_records.h"
#include "platform/jet/query/query.h"
#include "platform/jet/base/record_sorter.h"
#include "platform/jet/query/row_encoding.h"
#include "platform/jet/query/subquery.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_value_cast.h"
#include "platform/jet/sql/sql_value_compare.h"

namespace zorpa::jet {
namespace {

// What one aggregate has seen of one group, as Accumulate works on it.
struct Tally {
  int64_t count = 0;
  Value value;  // the sum, the smallest or the largest so far
};

void FindAggregates(Expr& e, std::vector<const Expr*>* out) {
  if (e.kind == Expr::Kind::kFunction && IsAggregate(e.function)) {
    e.aggregate_slot = int(out->size());
    out->push_back(&e);
    return;
  }
  for (auto& arg : e.args) FindAggregates(*arg, out);
}

// The columns an expression reads outside its aggregates.
void ColumnsOutsideAggregates(const Expr& e, std::vector<const Expr*>* out) {
  if (e.kind == Expr::Kind::kColumn) out->push_back(&e);
  if (e.kind == Expr::Kind::kFunction && IsAggregate(e.function)) return;
  for (const auto& arg : e.args) ColumnsOutsideAggregates(*arg, out);
}

void MarkColumns(const BoundExpr& c, std::vector<bool>* used) {
  MarkColumnsRead(c.left, used);
  MarkColumnsRead(c.right, used);
  if (c.first) MarkColumns(*c.first, used);
  if (c.second) MarkColumns(*c.second, used);
}

// Every column an expression reads outside its aggregates, an IIf's
// condition included: what a group keeps of its first row.
void MarkColumnsOutsideAggregates(const Expr& e, std::vector<bool>* used) {
  if (e.kind == Expr::Kind::kFunction && IsAggregate(e.function)) return;
  if (e.kind == Expr::Kind::kColumn && e.bound_column >= 0 && size_t(e.bound_column) < used->size())
    (*used)[size_t(e.bound_column)] = true;
  if (e.bound_condition) MarkColumns(*e.bound_condition, used);
  for (const auto& arg : e.args) MarkColumnsOutsideAggregates(*arg, used);
}

Status Accumulate(const Expr& e, Tally& a, const Value& v, const TextCollator& collator) {
  const std::string& f = e.function;
  if (e.args.empty()) {  // COUNT(*)
    ++a.count;
    return Status::Ok();
  }
  if (v.is_null()) return Status::Ok();
  ++a.count;
  if (f == "COUNT") return Status::Ok();
  if (f == "SUM" || f == "AVG") {
    if (a.count == 1) {
      if (ClassOf(v.kind()) != ValueClass::kNumber && v.kind() != Value::Kind::kBoolean)
        return Status::InvalidArgument(Quoted(e.written) + " : " + f + " additionne des nombres");
      ZORPA_ASSIGN_OR_RETURN(a.value, Arithmetic(u'+', Value::Integer(0), v));
      return Status::Ok();
    }
    Result<Value> sum = Arithmetic(u'+', a.value, v);
    if (!sum.ok()) return Status::InvalidArgument(Quoted(e.written) + " : " + sum.status().message());
    a.value = std::move(*sum);
    return Status::Ok();
  }
  if (a.count == 1) {
    a.value = v;
    return Status::Ok();
  }
  ZORPA_ASSIGN_OR_RETURN(std::weak_ordering order, CompareForSort(v, a.value, collator));
  if ((f == "MIN" && order < 0) || (f == "MAX" && order > 0)) a.value = v;
  return Status::Ok();
}

// Jet keeps the average of a Currency a Currency: the exact quotient in
// ten-thousandths, a half rounded to even as a Currency is, rather than a
// Double with its binary digits (497.4501, not 497.45009999999996).
Value CurrencyAverage(int64_t sum, int64_t count) {
  int64_t quotient = sum / count, remainder = sum % count;
  if (remainder < 0) remainder = -remainder;
  const int64_t twice = remainder * 2;  // below 2 * count: no overflow for any count of rows
  const int64_t away = sum < 0 ? -1 : 1;
  if (twice > count || (twice == count && quotient % 2 != 0)) quotient += away;
  return Value::Currency(quotient);
}

Result<Value> Final(const Expr& e, const Tally& a) {
  const std::string& f = e.function;
  if (f == "COUNT") return Value::Integer(a.count);
  if (a.count == 0) return Value::Null();
  if (f == "AVG" && a.value.kind() == Value::Kind::kCurrency) return CurrencyAverage(a.value.integer(), a.count);
  if (f == "AVG") return Arithmetic(u'/', a.value, Value::Integer(a.count));
  return a.value;
}

// Orders encoded keys as their values compare; looked up by a string_view
// without making a string of it.
struct KeyLess {
  using is_transparent = void;
  const ComparableValues* comparable;
  bool operator()(std::string_view a, std::string_view b) const { return comparable->Compare(a, b) < 0; }
};

// The groups of a grouping query, in the order of their keys (the GROUP BY
// columns' values, compared as ORDER BY compares them, so that texts equal
// but for letter case fall in one group): for each, what its aggregates have
// seen, and the columns its expressions read of its first row. A group kept
// in memory costs its map entry, its key and first row in their compact
// forms, eight bytes an aggregate and, for those that keep a value (all but
// COUNT), the value's compact form. Once they hold `memory`, the rows of
// groups not met yet go to a sorter instead (their key, the columns kept and
// their aggregates' arguments), whose groups are worked out in key order at
// the end, merged with those kept in memory: the two never share a key.
class Groups {
 public:
  Groups(ComparableValues& comparable, const TextCollator& collator, std::vector<int> key_columns,
         std::vector<bool> kept_columns, std::vector<const Expr*> aggregates, size_t memory,
         std::function<bool()> stopped)
      : comparable_(comparable),
        collator_(collator),
        key_columns_(std::move(key_columns)),
        kept_columns_(std::move(kept_columns)),
        aggregates_(std::move(aggregates)),
        memory_(memory),
        index_(KeyLess{&comparable_}),
        later_(
            [this](std::string_view a, uint64_t, std::string_view b, uint64_t) { return comparable_.Compare(a, b); },
            memory, std::move(stopped)) {
    for (const Expr* e : aggregates_) value_slots_.push_back(e->function == "COUNT" ? -1 : value_aggregates_++);
  }

  Status Add(const std::vector<Value>& row, const ExpressionScope& scope) {
    const uint64_t number = rows_++;
    // Grouped by one text: a text met before, letter for letter, is in the
    // same group without its key being worked out again.
    const Value* text = key_columns_.size() == 1 && row[size_t(key_columns_[0])].kind() == Value::Kind::kText
                            ? &row[size_t(key_columns_[0])]
                            : nullptr;
    auto known = text ? group_of_text_.find(text->text()) : group_of_text_.end();
    uint32_t group = 0;
    if (known != group_of_text_.end()) {
      group = known->second;
    } else {
      key_.clear();
      for (int c : key_columns_) comparable_.Encode({&row[size_t(c)], 1}, &key_);
      auto it = index_.find(std::string_view(key_));
      if (it == index_.end()) {
        if (bytes_ >= memory_) return AddLater(row, scope, number);
        it = NewGroup(row);
      }
      group = it->second;
      if (text && group_of_text_.size() < kTextsRemembered && text->text().size() <= kLongestTextRemembered)
        group_of_text_.emplace(text->text(), group);
    }
    for (size_t i = 0; i < aggregates_.size(); ++i) {
      ZORPA_ASSIGN_OR_RETURN(Value v, ArgumentOf(i, row, scope));
      Tally tally = TallyOf(group, i);
      ZORPA_RETURN_IF_ERROR(Accumulate(*aggregates_[i], tally, v, collator_));
      Keep(group, i, tally);
    }
    return Status::Ok();
  }

  // Aggregates over no row at all still give their one row (COUNT(*) = 0).
  void AddTheEmptyGroup(size_t width) {
    if (index_.empty() && key_columns_.empty()) NewGroup(std::vector<Value>(width));
  }

  // Calls give(first row, final values of the aggregates) for each group, in order.
  template <typename Give>
  Status ForEach(size_t width, Give&& give) {
    std::vector<Value> row(width), finals(aggregates_.size());
    ZORPA_RETURN_IF_ERROR(later_.Sort());
    ZORPA_ASSIGN_OR_RETURN(bool pending, later_.Next());
    auto it = index_.begin();
    while (it != index_.end() || pending) {
      if (it != index_.end() && (!pending || comparable_.Compare(it->first, later_.key()) < 0)) {
        const uint32_t group = it->second;
        FirstRow(firsts_[group], &row);
        for (size_t i = 0; i < aggregates_.size(); ++i) {
          ZORPA_ASSIGN_OR_RETURN(finals[i], Final(*aggregates_[i], TallyOf(group, i)));
        }
        ++it;
      } else {
        ZORPA_ASSIGN_OR_RETURN(pending, WorkOutLaterGroup(&row, &finals));
      }
      ZORPA_RETURN_IF_ERROR(give(row, finals));
    }
    return Status::Ok();
  }

 private:
  using Index = std::map<std::string, uint32_t, KeyLess>;
  static constexpr size_t kTextsRemembered = 1024, kLongestTextRemembered = 64;

  Result<Value> ArgumentOf(size_t aggregate, const std::vector<Value>& row, const ExpressionScope& scope) const {
    const Expr& e = *aggregates_[aggregate];
    if (e.args.empty()) return Value::Null();  // COUNT(*)
    return EvaluateExpression(*e.args[0], row, scope);
  }

  void EncodeKept(const std::vector<Value>& row, std::string* out) const {
    for (size_t c = 0; c < row.size(); ++c)
      if (kept_columns_[c]) EncodeValues({&row[c], 1}, out);
  }

  // The table's row as far as the group keeps it: its kept columns, NULL elsewhere.
  void FirstRow(std::string_view kept, std::vector<Value>* row) {
    DecodeValues(kept, &scratch_);
    for (size_t c = 0, k = 0; c < row->size() && k < scratch_.size(); ++c)
      if (kept_columns_[c]) (*row)[c] = std::move(scratch_[k++]);
  }

  Index::iterator NewGroup(const std::vector<Value>& row) {
    const uint32_t number = uint32_t(firsts_.size());
    record_.clear();
    EncodeKept(row, &record_);
    firsts_.Append(record_);
    counts_.resize(counts_.size() + aggregates_.size());
    values_.resize(values_.size() + size_t(value_aggregates_));
    // What the map's node, the key, the first row and the tallies take, about.
    bytes_ += 96 + (key_.size() > 15 ? key_.size() + 16 : 0) + record_.size() + 8 +
              aggregates_.size() * sizeof(int64_t) + size_t(value_aggregates_) * sizeof(std::string);
    return index_.emplace(key_, number).first;
  }

  // A row of a group not in memory, to the sorter: its key, then the length
  // of its kept columns, those columns and its aggregates' arguments.
  Status AddLater(const std::vector<Value>& row, const ExpressionScope& scope, uint64_t number) {
    record_.clear();
    EncodeKept(row, &record_);
    const uint32_t kept = uint32_t(record_.size());
    record_.insert(0, reinterpret_cast<const char*>(&kept), sizeof kept);
    for (size_t i = 0; i < aggregates_.size(); ++i) {
      ZORPA_ASSIGN_OR_RETURN(Value v, ArgumentOf(i, row, scope));
      EncodeValues({&v, 1}, &record_);
    }
    return later_.Add(key_, record_, number);
  }

  // The group of the sorter's current row, from its rows (in the order they
  // were read); the sorter is left on the next group's first row. Whether
  // there is one.
  Result<bool> WorkOutLaterGroup(std::vector<Value>* row, std::vector<Value>* finals) {
    const std::string key(later_.key());
    std::vector<Tally> tallies(aggregates_.size());
    bool first = true, more = true;
    while (more && (first || comparable_.Compare(later_.key(), key) == 0)) {
      std::string_view payload = later_.payload();
      uint32_t kept = 0;
      std::memcpy(&kept, payload.data(), std::min(sizeof kept, payload.size()));
      payload.remove_prefix(std::min(sizeof kept, payload.size()));
      const std::string_view columns = payload.substr(0, std::min<size_t>(kept, payload.size()));
      payload.remove_prefix(columns.size());
      if (first) FirstRow(columns, row);
      first = false;
      DecodeValues(payload, &arguments_);
      for (size_t i = 0; i < aggregates_.size() && i < arguments_.size(); ++i)
        ZORPA_RETURN_IF_ERROR(Accumulate(*aggregates_[i], tallies[i], arguments_[i], collator_));
      ZORPA_ASSIGN_OR_RETURN(more, later_.Next());
    }
    for (size_t i = 0; i < aggregates_.size(); ++i) {
      ZORPA_ASSIGN_OR_RETURN((*finals)[i], Final(*aggregates_[i], tallies[i]));
    }
    return more;
  }

  Tally TallyOf(uint32_t group, size_t aggregate) {
    Tally tally;
    tally.count = counts_[size_t(group) * aggregates_.size() + aggregate];
    const int slot = value_slots_[aggregate];
    if (slot >= 0) {
      DecodeValues(values_[size_t(group) * size_t(value_aggregates_) + size_t(slot)], &scratch_);
      if (!scratch_.empty()) tally.value = std::move(scratch_.front());
    }
    return tally;
  }

  void Keep(uint32_t group, size_t aggregate, const Tally& tally) {
    counts_[size_t(group) * aggregates_.size() + aggregate] = tally.count;
    const int slot = value_slots_[aggregate];
    if (slot < 0) return;
    std::string& kept = values_[size_t(group) * size_t(value_aggregates_) + size_t(slot)];
    kept.clear();
    EncodeValues({&tally.value, 1}, &kept);
  }

  ComparableValues& comparable_;
  const TextCollator& collator_;
  const std::vector<int> key_columns_;
  const std::vector<bool> kept_columns_;
  const std::vector<const Expr*> aggregates_;
  const size_t memory_;
  size_t bytes_ = 0;
  uint64_t rows_ = 0;
  Index index_;
  std::unordered_map<std::u16string, uint32_t> group_of_text_;  // see Add
  PackedRecords firsts_;
  // By group number: each aggregate's count, and each value aggregate's value in compact form.
  std::vector<int> value_slots_;  // an aggregate's place among the value aggregates, -1 for COUNT
  int value_aggregates_ = 0;
  std::vector<int64_t> counts_;
  std::vector<std::string> values_;
  // The rows of the groups that did not fit.
  RecordSorter later_;
  std::vector<Value> scratch_, arguments_;
  std::string key_, record_;
};

// The rows of the list before DISTINCT, ORDER BY and TOP. Without DISTINCT
// and ORDER BY each is handed on at once. Otherwise each goes, in compact
// form, to a sorter of bounded memory: DISTINCT sorts the rows by their
// values to keep the first of each, then by the order they were read in (or
// by ORDER BY); ORDER BY alone sorts them once, equal rows in the order read.
class ResultRows {
 public:
  // `distinct_by`: the number of values after the ORDER BY terms that tell
  // rows apart for DISTINCT in place of the list's (DISTINCTROW); 0 for the list's own.
  ResultRows(Database& db, const QueryStatement& s, std::vector<bool> descending, ComparableValues& comparable,
             const QueryOutput& output, size_t sort_memory, size_t distinct_by = 0)
      : db_(db),
        width_(s.items.size()),
        distinct_(s.distinct || distinct_by > 0),
        distinct_by_(distinct_by),
        sorted_(!s.order_by.empty()),
        top_(s.top),
        descending_(std::move(descending)),
        comparable_(comparable),
        output_(output),
        by_value_(
            [this](std::string_view a, uint64_t a_row, std::string_view b, uint64_t b_row) {
              return LaterFirst(a, a_row, b, b_row);
            },
            sort_memory, [this] { return db_.stop_asked(); }),
        by_order_(
            [this](std::string_view a, uint64_t a_row, std::string_view b, uint64_t b_row) {
              return LaterFirst(a, a_row, b, b_row, &descending_);
            },
            sort_memory, [this] { return db_.stop_asked(); }) {}

  // Takes one row: the list's values, then the ORDER BY terms'. False when
  // no more rows are wanted.
  Result<bool> Take(std::vector<Value>& r) {
    if (!distinct_ && !sorted_) {
      if (top_ >= 0 && given_ >= top_) return false;
      r.resize(width_);
      ZORPA_RETURN_IF_ERROR(output_.row(r));
      ++given_;
      return top_ < 0 || given_ < top_;
    }
    const std::span<const Value> list(r.data(), width_), terms(r.data() + width_, descending_.size());
    const std::span<const Value> distinct_key =
        distinct_by_ ? std::span<const Value>(r.data() + width_ + descending_.size(), distinct_by_) : list;
    order_key_.clear();
    if (sorted_) comparable_.Encode(terms, &order_key_);
    payload_.clear();
    if (distinct_) {
      // The row's values, after its ORDER BY key, for the sort that follows the first.
      PutKeyLength(order_key_.size(), &payload_);
      payload_.append(order_key_);
      EncodeValues(list, &payload_);
      value_key_.clear();
      comparable_.Encode(distinct_key, &value_key_);
      ZORPA_RETURN_IF_ERROR(by_value_.Add(value_key_, payload_, read_++));
    } else {
      EncodeValues(list, &payload_);
      ZORPA_RETURN_IF_ERROR(by_order_.Add(order_key_, payload_, read_++));
    }
    return true;
  }

  // DISTINCT, ORDER BY and TOP over the rows kept, then hands them on.
  Status Finish() {
    if (!distinct_ && !sorted_) return Status::Ok();
    if (distinct_) ZORPA_RETURN_IF_ERROR(KeepTheFirstOfEachValue());
    ZORPA_RETURN_IF_ERROR(by_order_.Sort());
    ZORPA_RETURN_IF_ERROR(db_.Going());
    ZORPA_RETURN_IF_ERROR(comparable_.failure());
    std::vector<Value> row;
    std::string last_key;
    for (;;) {
      ZORPA_ASSIGN_OR_RETURN(bool more, by_order_.Next());
      if (!more) break;
      ZORPA_RETURN_IF_ERROR(db_.Going());
      ZORPA_RETURN_IF_ERROR(comparable_.failure());
      // Rows that sort equal to the last one kept are kept too, as Jet does;
      // without ORDER BY there is no tie, exactly n rows.
      if (top_ >= 0 && given_ >= top_ &&
          (!sorted_ || top_ == 0 || comparable_.Compare(last_key, by_order_.key(), &descending_) != 0))
        break;
      DecodeValues(by_order_.payload(), &row);
      ZORPA_RETURN_IF_ERROR(output_.row(row));
      ++given_;
      if (sorted_) last_key.assign(by_order_.key());
    }
    return comparable_.failure();
  }

 private:
  static void PutKeyLength(size_t n, std::string* out) {
    const uint32_t length = uint32_t(n);
    out->append(reinterpret_cast<const char*>(&length), sizeof length);
  }

  // The order of two rows, the later row's values compared with the
  // earlier's: a refused comparison names their kinds in that order, as it
  // did when rows were compared with those before them.
  std::weak_ordering LaterFirst(std::string_view a, uint64_t a_row, std::string_view b, uint64_t b_row,
                                const std::vector<bool>* descending = nullptr) const {
    if (a_row > b_row) return comparable_.Compare(a, b, descending);
    return 0 <=> comparable_.Compare(b, a, descending);
  }

  // The rows by value: the first of each run of equal ones (the one read
  // first) goes on to the second sort, keyed by its ORDER BY terms (or by
  // nothing: the order read).
  Status KeepTheFirstOfEachValue() {
    ZORPA_RETURN_IF_ERROR(by_value_.Sort());
    std::string last_value;
    uint64_t last_row = 0;
    bool any = false;
    for (;;) {
      ZORPA_ASSIGN_OR_RETURN(bool more, by_value_.Next());
      if (!more) break;
      ZORPA_RETURN_IF_ERROR(db_.Going());
      if (any && LaterFirst(by_value_.key(), by_value_.sequence(), last_value, last_row) == 0) continue;
      any = true;
      last_value.assign(by_value_.key());
      last_row = by_value_.sequence();
      std::string_view payload = by_value_.payload();
      uint32_t length = 0;
      std::memcpy(&length, payload.data(), std::min(sizeof length, payload.size()));
      payload.remove_prefix(std::min(sizeof length, payload.size()));
      const std::string_view order_key = payload.substr(0, std::min<size_t>(length, payload.size()));
      payload.remove_prefix(order_key.size());
      ZORPA_RETURN_IF_ERROR(by_order_.Add(order_key, payload, by_value_.sequence()));
    }
    return Status::Ok();
  }

  Database& db_;
  const size_t width_;
  const bool distinct_;
  const size_t distinct_by_;
  const bool sorted_;
  const int64_t top_;
  const std::vector<bool> descending_;
  ComparableValues& comparable_;
  const QueryOutput& output_;
  int64_t given_ = 0;
  uint64_t read_ = 0;
  RecordSorter by_value_, by_order_;
  std::string order_key_, value_key_, payload_;
};

// A reading of the whole of one table with the statement's WHERE, which stays
// the statement's: the record source's query, which seeks by an index when the
// WHERE allows it.
Result<std::unique_ptr<Query>> PrepareTableReading(Database& db, QueryStatement& s, const TableDef& table) {
  SelectStatement base;
  base.all_columns = true;
  base.table = table.name;
  base.where = std::move(s.where);
  Result<std::unique_ptr<Query>> prepared = Query::Prepare(db, base);
  s.where = std::move(base.where);
  return prepared;
}

// The columns of the rows a statement reads, as its subqueries may name them.
std::vector<ColumnDescription> OuterColumns(const TableDef& table, const JoinedRows* joined) {
  return joined ? joined->columns() : OuterColumnsOf(table);
}

// DISTINCTROW tells rows apart by every column of the tables whose columns
// the list reads; nothing to add when it reads them all, one table's included.
std::vector<int> DistinctRowColumns(const QueryStatement& s, const JoinedRows* joined) {
  if (!s.distinct_row || !joined) return {};
  const std::vector<ColumnDescription>& columns = joined->columns();
  std::vector<bool> read(columns.size(), false);
  for (const SelectItem& item : s.items) MarkColumnsOutsideAggregates(*item.value, &read);
  std::vector<bool> table_read(columns.size(), false);
  for (size_t i = 0; i < columns.size(); ++i)
    for (size_t k = 0; k < columns.size(); ++k)
      if (read[k] && SameNameIgnoringCase(columns[i].table, columns[k].table)) table_read[i] = true;
  if (std::all_of(table_read.begin(), table_read.end(), [](bool b) { return b; })) return {};
  std::vector<int> key;
  for (size_t i = 0; i < columns.size(); ++i)
    if (table_read[i]) key.push_back(int(i));
  return key;
}

// EXPLAIN: one line per table, how its rows are found.
Status Explain(Database& db, QueryStatement& s, const TableDef& table, const JoinedRows* joined,
               const QueryOutput& output) {
  ZORPA_RETURN_IF_ERROR(output.columns({u"Plan"}));
  std::vector<std::string> lines;
  if (joined) {
    lines = joined->plan();
  } else if (!s.table.empty()) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Query> prepared, PrepareTableReading(db, s, table));
    std::string how = " : lecture de toute la table";
    if (const RealIndexDef* index = prepared->index())
      for (const LogicalIndexDef& l : table.logical_indexes)
        if (l.real_index == index->number) {
          how = " : par l'index " + Quoted(l.name);
          break;
        }
    lines.push_back(Quoted(table.name) + how);
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<std::string> subqueries, ExplainSubqueries(s));
  lines.insert(lines.end(), subqueries.begin(), subqueries.end());
  for (const std::string& line : lines) ZORPA_RETURN_IF_ERROR(output.row({Value::Text(Utf8ToUtf16(line))}));
  return Status::Ok();
}

}  // namespace

Status RunQuery(Database& db, QueryStatement& s, const std::vector<std::u16string>& parameters, double now,
                const QueryOutput& output, size_t sort_memory) {
  if (s.crosstab) return RunCrosstab(db, *s.crosstab, parameters, now, output);
  // A saved query named alone is read as a FROM of one part, which holds its rows.
  if (!s.from && !s.table.empty() && IsSavedQueryName(db, s.table)) {
    s.from = std::make_unique<FromSource>();
    s.from->table = std::move(s.table);
    s.from->offset = s.table_offset;
    s.table.clear();
  }
  // Without FROM the list is worked out over one row of no column; with
  // joins, over rows that hold every column of every table.
  const bool from_table = !s.table.empty() || s.from;
  const JetVersion version = db.version();
  JetCollator collator(version, db.HeaderTextRule());
  TableDef table;
  std::unique_ptr<JoinedRows> joined;
  if (s.from) {
    const DerivedRunner derived = [&](const FromSource& f, const std::u16string& name) {
      return RunDerivedTable(db, f, name, parameters, now);
    };
    ZORPA_ASSIGN_OR_RETURN(joined, JoinedRows::Open(db, *s.from, s.where.get(), collator, derived));
    table = joined->table();
  } else if (from_table) {
    ZORPA_ASSIGN_OR_RETURN(table, db.OpenTable(s.table));
  }
  ZORPA_RETURN_IF_ERROR(AttachSubqueries(db, s, OuterColumns(table, joined.get()), parameters, now));
  if (s.where) ZORPA_RETURN_IF_ERROR(FillConditionParameters(*s.where, table, version, parameters));

  // SELECT * is every column, in the table's order (the FROM's tables in
  // turn); table.* every column of that table.
  std::vector<std::u16string> star_names;  // by item: the name a star gives it, else empty
  std::vector<SelectItem> items;
  auto column_item = [&](size_t i) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::kColumn;
      e->column.name = table.columns[i].name;
      e->written = table.columns[i].name;
      std::u16string name = table.columns[i].name;
      if (joined) {
        // A name two tables share is shown with its table's, as Access shows it.
        const ColumnDescription& c = joined->columns()[i];
        e->column.table = c.table;
        int same = 0;
        for (const ColumnDescription& other : joined->columns()) same += SameNameIgnoringCase(other.name, c.name);
        if (same > 1) name = c.table + u"." + c.name;
      }
      star_names.push_back(std::move(name));
      items.push_back(SelectItem{std::move(e), u"", u""});
  };
  if (s.all_columns) {
    for (size_t i = 0; i < table.columns.size(); ++i) column_item(i);
    s.all_columns = false;
  } else {
    for (SelectItem& item : s.items) {
      if (item.all_of.empty()) {
        items.push_back(std::move(item));
        star_names.emplace_back();
        continue;
      }
      bool found = false;
      for (size_t i = 0; i < table.columns.size(); ++i)
        if (SameNameIgnoringCase(joined ? joined->columns()[i].table : table.name, item.all_of)) {
          column_item(i);
          found = true;
        }
      if (!found)
        return Status::NotFound("la table " + Quoted(item.all_of) + " de " + Quoted(item.all_of + u".*") +
                                " n'est pas dans la clause FROM");
    }
  }
  s.items = std::move(items);
  std::vector<std::u16string> names;
  int unnamed = 1000;
  for (size_t i = 0; i < s.items.size(); ++i) {
    const SelectItem& item = s.items[i];
    if (!star_names[i].empty()) names.push_back(star_names[i]);
    else if (!item.alias.empty()) names.push_back(item.alias);
    else if (item.value->kind == Expr::Kind::kColumn) names.push_back(item.value->column.name);
    else names.push_back(u"Expr" + Utf8ToUtf16(std::to_string(unnamed++)));
  }
  // Two columns of the same name from two tables go by their table's too
  // (C.ID, O.ID), as Access names them: one name each, for a FROM that reads them.
  const std::vector<std::u16string> plain_names = names;
  for (size_t i = 0; i < s.items.size(); ++i) {
    const SelectItem& item = s.items[i];
    if (!star_names[i].empty() || !item.alias.empty() || item.value->kind != Expr::Kind::kColumn ||
        item.value->column.table.empty())
      continue;
    int same = 0;
    for (const std::u16string& other : plain_names) same += SameNameIgnoringCase(other, plain_names[i]);
    if (same > 1) names[i] = item.value->column.table + u"." + item.value->column.name;
  }

  ExpressionScope scope;
  scope.table = from_table ? &table : nullptr;
  if (joined) scope.joined = &joined->columns();
  scope.without_table = "un SELECT sans FROM ne peut pas nommer de colonne";
  scope.version = version;
  scope.parameters = &parameters;
  scope.collator = &collator;
  scope.now = now;
  scope.allow_aggregates = true;
  // The list, then each ORDER BY term as a hidden item; a term naming an
  // alias of the list is that item.
  std::vector<const Expr*> values;
  for (SelectItem& item : s.items) {
    ZORPA_RETURN_IF_ERROR(BindExpression(*item.value, scope, nullptr));
    values.push_back(item.value.get());
  }
  std::vector<bool> descending;
  for (QueryOrderTerm& term : s.order_by) {
    descending.push_back(term.descending);
    const Expr* chosen = nullptr;
    if (term.value->kind == Expr::Kind::kColumn && term.value->column.table.empty())
      for (size_t i = 0; i < s.items.size(); ++i)
        if (!s.items[i].alias.empty() && SameNameIgnoringCase(s.items[i].alias, term.value->column.name))
          chosen = s.items[i].value.get();
    if (!chosen) {
      ZORPA_RETURN_IF_ERROR(BindExpression(*term.value, scope, nullptr));
      chosen = term.value.get();
    }
    values.push_back(chosen);
  }
  std::vector<int> group_columns;
  for (const ColumnName& g : s.group_by) {
    int pos = -1;
    if (joined) {
      ZORPA_ASSIGN_OR_RETURN(pos, ResolveJoinedColumn(g, joined->columns()));
    } else {
      pos = table.ColumnPosition(g.name);
    }
    if (pos < 0)
      return Status::NotFound("la colonne " + Quoted(g.name) + " n'existe pas dans la table " + Quoted(table.name));
    group_columns.push_back(pos);
  }
  std::vector<const Expr*> aggregates;
  for (SelectItem& item : s.items) FindAggregates(*item.value, &aggregates);
  for (QueryOrderTerm& term : s.order_by) FindAggregates(*term.value, &aggregates);
  const bool grouping = !aggregates.empty() || !group_columns.empty();
  if (grouping) {
    // Outside its aggregates, an expression may read only the grouped columns (Jet error 3122).
    for (const Expr* v : values) {
      std::vector<const Expr*> columns;
      ColumnsOutsideAggregates(*v, &columns);
      for (const Expr* c : columns)
        if (std::find(group_columns.begin(), group_columns.end(), c->bound_column) == group_columns.end())
          return Status::InvalidArgument(
              "la colonne " + Quoted(c->column.name) + " n'est ni dans GROUP BY ni dans une fonction d'agrégat",
              errors::kNotInGroupBy);
    }
  }

  if (s.explain) return Explain(db, s, table, joined.get(), output);
  std::unique_ptr<Query> query;
  BoundSelect joined_where;
  if (joined && s.where) {
    SelectStatement bound;
    bound.all_columns = true;
    bound.where = std::move(s.where);
    Result<BoundSelect> b = Bind(bound, joined->columns(), collator);
    s.where = std::move(bound.where);
    ZORPA_ASSIGN_OR_RETURN(joined_where, std::move(b));
  }
  Status join_status;
  if (from_table && !joined) {
    ZORPA_ASSIGN_OR_RETURN(query, PrepareTableReading(db, s, table));
  }
  const std::vector<Value> no_columns;
  bool lone_row_given = false;
  // The next row the list is worked out over; null at the end (or on a failure, see read_status).
  auto next_row = [&]() -> const std::vector<Value>* {
    if (query) return query->Next() ? &query->row() : nullptr;
    if (joined) {
      for (;;) {
        Result<bool> more = joined->Next();
        if (!more.ok()) join_status = more.status();
        if (!more.ok() || !*more) return nullptr;
        Result<bool> keep = KeepsRow(joined_where, DecodedRowView(joined->row()), collator);
        if (!keep.ok()) join_status = keep.status();
        if (!keep.ok()) return nullptr;
        if (*keep) return &joined->row();
      }
    }
    if (lone_row_given) return nullptr;
    lone_row_given = true;
    return &no_columns;
  };
  auto read_status = [&] { return query ? query->status() : join_status; };
  ZORPA_RETURN_IF_ERROR(output.columns(names));

  ComparableValues comparable(collator);
  const std::vector<int> distinct_row = grouping ? std::vector<int>() : DistinctRowColumns(s, joined.get());
  ResultRows result(db, s, std::move(descending), comparable, output, sort_memory, distinct_row.size());
  std::vector<Value> r;
  // The list's values and the ORDER BY terms' for a row (or a group), then
  // what DISTINCTROW tells rows apart by.
  auto evaluate = [&](const std::vector<Value>& row, const ExpressionScope& in) -> Status {
    r.clear();
    for (const Expr* v : values) {
      ZORPA_ASSIGN_OR_RETURN(Value x, EvaluateExpression(*v, row, in));
      r.push_back(std::move(x));
    }
    for (int c : distinct_row) r.push_back(row[size_t(c)]);
    return Status::Ok();
  };
  if (!grouping) {
    while (const std::vector<Value>* row = next_row()) {
      ZORPA_RETURN_IF_ERROR(evaluate(*row, scope));
      ZORPA_ASSIGN_OR_RETURN(bool more, result.Take(r));
      if (!more) break;
    }
    ZORPA_RETURN_IF_ERROR(read_status());
  } else {
    std::vector<bool> kept(table.columns.size(), false);
    for (int c : group_columns) kept[size_t(c)] = true;
    for (const Expr* v : values) MarkColumnsOutsideAggregates(*v, &kept);
    Groups groups(comparable, collator, group_columns, std::move(kept), aggregates, sort_memory,
                  [&db] { return db.stop_asked(); });
    while (const std::vector<Value>* row = next_row()) ZORPA_RETURN_IF_ERROR(groups.Add(*row, scope));
    ZORPA_RETURN_IF_ERROR(read_status());
    ZORPA_RETURN_IF_ERROR(comparable.failure());
    groups.AddTheEmptyGroup(table.columns.size());
    bool more = true;
    ZORPA_RETURN_IF_ERROR(groups.ForEach(table.columns.size(),
                                         [&](const std::vector<Value>& first, const std::vector<Value>& finals) -> Status {
                                           if (!more) return Status::Ok();
                                           ZORPA_RETURN_IF_ERROR(db.Going());
                                           ExpressionScope in = scope;
                                           in.aggregates = &finals;
                                           ZORPA_RETURN_IF_ERROR(evaluate(first, in));
                                           ZORPA_ASSIGN_OR_RETURN(more, result.Take(r));
                                           return Status::Ok();
                                         }));
  }
  return result.Finish();
}

Result<QueryResult> RunQuery(Database& db, QueryStatement& statement, const std::vector<std::u16string>& parameters,
                             double now) {
  QueryResult result;
  QueryOutput output;
  output.columns = [&](const std::vector<std::u16string>& columns) {
    result.columns = columns;
    return Status::Ok();
  };
  output.row = [&](const std::vector<Value>& row) {
    result.rows.push_back(row);
    return Status::Ok();
  };
  ZORPA_RETURN_IF_ERROR(RunQuery(db, statement, parameters, now, output));
  return result;
}

}  // namespace zorpa::jet
