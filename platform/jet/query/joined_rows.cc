#include "platform/jet/query/joined_rows.h"

#include <optional>
#include <unordered_map>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/query/query.h"
#include "platform/jet/query/row_encoding.h"
#include "platform/jet/query/saved_query_rows.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/sql/sql_value_compare.h"

namespace zorpa::jet {

namespace {

// One table of the FROM: where its columns start in the joined row.
struct Leaf {
  TableDef table;
  std::u16string name;  // as the FROM calls it
  size_t first = 0;
  // A saved query's rows, when the FROM names one: then `table` holds only
  // its columns, and it has no index to seek.
  std::shared_ptr<const std::vector<std::vector<Value>>> held;
};

bool IsLeaf(const FromSource& f) { return f.kind == FromSource::Kind::kTable || f.kind == FromSource::Kind::kDerived; }

// The columns [first, end) of the joined row that a part of the FROM fills.
struct Span {
  size_t first = 0, end = 0;
  bool Holds(int column) const { return column >= 0 && size_t(column) >= first && size_t(column) < end; }
};

// `a = b` between two columns, in the AND chain a condition depends on.
struct ColumnEquality {
  int a = -1, b = -1;
};

void FindColumnEqualities(const BoundExpr& c, std::vector<ColumnEquality>* out) {
  if (c.kind == Condition::Kind::kAnd) {
    if (c.first) FindColumnEqualities(*c.first, out);
    if (c.second) FindColumnEqualities(*c.second, out);
    return;
  }
  if (c.kind == Condition::Kind::kCompare && c.comparison == Comparison::kEqual && c.left.is_column &&
      c.right.is_column)
    out->push_back({c.left.column, c.right.column});
}

// The equality that ties the inner part (`inner`) to the outer one: the inner
// column first. None when the condition has no such equality.
std::optional<ColumnEquality> Tie(const std::vector<ColumnEquality>& equalities, Span inner, Span outer) {
  for (const ColumnEquality& e : equalities) {
    if (inner.Holds(e.a) && outer.Holds(e.b)) return e;
    if (inner.Holds(e.b) && outer.Holds(e.a)) return ColumnEquality{e.b, e.a};
  }
  return std::nullopt;
}

}  // namespace

// A source of joined rows: each Next fills its columns of the row.
class JoinedRows::Stream {
 public:
  virtual ~Stream() = default;
  virtual Result<bool> Next(std::vector<Value>& row) = 0;
};

// The rows of the inner side of a join that may meet the outer row given to Start.
class JoinedRows::Lookup {
 public:
  virtual ~Lookup() = default;
  virtual Status Start(const std::vector<Value>& row) = 0;
  virtual Result<bool> Next(std::vector<Value>& row) = 0;
  Span span;
};

namespace {

using Stream = JoinedRows::Stream;
using Lookup = JoinedRows::Lookup;

void SetNull(std::vector<Value>& row, Span span) {
  for (size_t i = span.first; i < span.end; ++i) row[i] = Value::Null();
}

// The rows of one table that a WHERE's `column = value` keeps, found by the
// table's index on that column when it has one.
class SeekStream : public Stream {
 public:
  SeekStream(const Leaf& leaf, std::unique_ptr<Query> query) : leaf_(leaf), query_(std::move(query)) {}

  Result<bool> Next(std::vector<Value>& row) override {
    if (!query_->Next()) {
      ZORPA_RETURN_IF_ERROR(query_->status());
      return false;
    }
    std::copy(query_->row().begin(), query_->row().end(), row.begin() + std::ptrdiff_t(leaf_.first));
    return true;
  }

 private:
  const Leaf& leaf_;
  std::unique_ptr<Query> query_;
};

// Every row of one table, read from end to end.
class TableStream : public Stream {
 public:
  TableStream(Database& db, const Leaf& leaf) : db_(db), leaf_(leaf), scan_(db.pager(), leaf.table) {}

  Result<bool> Next(std::vector<Value>& row) override {
    ZORPA_RETURN_IF_ERROR(db_.Going());
    if (!scan_.Next()) {
      ZORPA_RETURN_IF_ERROR(scan_.status());
      return false;
    }
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db_.pager(), leaf_.table, scan_.row(), &values_));
    std::move(values_.begin(), values_.end(), row.begin() + std::ptrdiff_t(leaf_.first));
    return true;
  }

 private:
  Database& db_;
  const Leaf& leaf_;
  TableScan scan_;
  std::vector<Value> values_;
};

// The rows a saved query gave, in its order.
class HeldStream : public Stream {
 public:
  HeldStream(Database& db, const Leaf& leaf) : db_(db), leaf_(leaf) {}

  Result<bool> Next(std::vector<Value>& row) override {
    ZORPA_RETURN_IF_ERROR(db_.Going());
    if (next_ >= leaf_.held->size()) return false;
    const std::vector<Value>& held = (*leaf_.held)[next_++];
    std::copy(held.begin(), held.end(), row.begin() + std::ptrdiff_t(leaf_.first));
    return true;
  }

 private:
  Database& db_;
  const Leaf& leaf_;
  size_t next_ = 0;
};

// The rows of one table whose indexed column equals the outer row's value,
// sought in the index for each outer row.
class IndexLookup : public Lookup {
 public:
  IndexLookup(Database& db, const Leaf& leaf, const RealIndexDef& index, int inner_column, int outer_column)
      : db_(db),
        leaf_(leaf),
        index_(index),
        column_(leaf.table.columns[size_t(inner_column) - leaf.first]),
        outer_column_(outer_column),
        options_(IndexKeyOptions(db.pager().header(), leaf.table, index, db.HeaderTextRule())),
        cursor_(db.pager(), leaf.table, index) {}

  Status Start(const std::vector<Value>& row) override {
    keys_.clear();
    next_key_ = 0;
    started_ = false;
    serving_ = nullptr;
    recording_ = false;
    const Value& outer = row[size_t(outer_column_)];
    if (outer.is_null()) return Status::Ok();
    // A text met before, letter for letter, has its rows without being keyed again.
    outer_text_.reset();
    if (outer.kind() == Value::Kind::kText) {
      if (auto it = served_by_text_.find(outer.text()); it != served_by_text_.end()) {
        serving_ = it->second;
        serve_next_ = 0;
        return Status::Ok();
      }
      outer_text_ = outer.text();
    }
    EqualInType in_type = EqualValueOfType(outer, column_.type);
    if (in_type.outcome != EqualInType::Outcome::kFound) {
      // No value of the column equals it, or none the engine can key: read
      // the rows one by one instead (as rare as a Decimal column joined).
      if (in_type.outcome == EqualInType::Outcome::kNone) return Status::Ok();
      return Status::NotSupported("la jointure sur la colonne " + Quoted(column_.name) +
                                  " ne peut pas passer par son index");
    }
    const bool ascending = index_.columns.front().ascending;
    std::vector<uint8_t> key;
    bool rules_may_differ = false;
    TextKeyOptions options = options_;
    if (!AppendKeySegment(db_.version(), column_.type, ascending, in_type.value, &key, options, &rules_may_differ)
             .ok())
      return Status::Ok();  // a character no key holds: no row of the index can hold it either
    keys_.push_back(std::move(key));
    if (rules_may_differ) {
      options.rule = OtherRule(options.rule);
      std::vector<uint8_t> other;
      if (AppendKeySegment(db_.version(), column_.type, ascending, in_type.value, &other, options).ok() &&
          other != keys_.front())
        keys_.push_back(std::move(other));
    }
    // The rows of a value met before come from the cache, not from the index again.
    cache_key_.assign(keys_.front().begin(), keys_.front().end());
    if (auto it = cache_.find(cache_key_); it != cache_.end()) {
      serving_ = &it->second;
      serve_next_ = 0;
      RememberText(serving_);
    } else {
      recording_ = cached_bytes_ < kCacheBytes;
      pending_.clear();
      pending_bytes_ = 0;
    }
    return Status::Ok();
  }

  Result<bool> Next(std::vector<Value>& row) override {
    if (serving_) {
      if (serve_next_ >= serving_->size()) return false;
      DecodeValues((*serving_)[serve_next_++], &values_);
      std::move(values_.begin(), values_.end(), row.begin() + std::ptrdiff_t(leaf_.first));
      return true;
    }
    ZORPA_ASSIGN_OR_RETURN(bool found, NextFromIndex(row));
    if (recording_ && !found) {
      cached_bytes_ += pending_bytes_ + cache_key_.size() + 64;
      RememberText(&cache_.emplace(cache_key_, std::move(pending_)).first->second);
      pending_ = {};
      recording_ = false;
    }
    return found;
  }

 private:
  // What the cache of the rows already sought may hold, about.
  static constexpr size_t kCacheBytes = 4 << 20;

  // The outer text being sought gets the cached rows of its key.
  void RememberText(const std::vector<std::string>* rows) {
    if (!outer_text_ || cached_bytes_ >= kCacheBytes) return;
    cached_bytes_ += outer_text_->size() * 2 + 64;
    served_by_text_.emplace(*outer_text_, rows);
  }

  Result<bool> NextFromIndex(std::vector<Value>& row) {
    while (next_key_ < keys_.size()) {
      const std::vector<uint8_t>& key = keys_[next_key_];
      if (!started_) {
        started_ = true;
        ZORPA_RETURN_IF_ERROR(cursor_.Seek(key));
      } else {
        ZORPA_RETURN_IF_ERROR(cursor_.Next());
      }
      const bool matches = cursor_.Valid() && cursor_.entry().key.size() >= key.size() &&
                           std::equal(key.begin(), key.end(), cursor_.entry().key.begin());
      if (!matches) {
        ++next_key_;
        started_ = false;
        continue;
      }
      Result<Bytes> stored = ResolveRow(db_.pager(), leaf_.table, cursor_.entry().row, &holder_);
      if (!stored.ok()) {
        if (stored.status().code() == Code::kNotFound) continue;
        return stored.status();
      }
      ZORPA_RETURN_IF_ERROR(DecodeRowValues(db_.pager(), leaf_.table, *stored, &values_));
      if (recording_) {
        std::string record;
        EncodeValues(values_, &record);
        pending_bytes_ += record.size() + 32;
        pending_.push_back(std::move(record));
        // A value with more rows than the cache holds is sought again each time.
        if (cached_bytes_ + pending_bytes_ > kCacheBytes) {
          recording_ = false;
          pending_ = {};
        }
      }
      std::move(values_.begin(), values_.end(), row.begin() + std::ptrdiff_t(leaf_.first));
      return true;
    }
    return false;
  }

  Database& db_;
  const Leaf& leaf_;
  const RealIndexDef& index_;
  const ColumnDef& column_;
  const int outer_column_;
  const TextKeyOptions options_;
  IndexCursor cursor_;
  std::vector<std::vector<uint8_t>> keys_;
  size_t next_key_ = 0;
  bool started_ = false;
  PageRef holder_;
  std::vector<Value> values_;
  // The rows found for each key sought, in compact form, while they fit.
  std::unordered_map<std::string, std::vector<std::string>> cache_;
  size_t cached_bytes_ = 0, pending_bytes_ = 0;
  std::string cache_key_;
  const std::vector<std::string>* serving_ = nullptr;
  size_t serve_next_ = 0;
  // The cached rows by the outer text exactly as met (the elements of
  // cache_ stay where they are as it grows).
  std::unordered_map<std::u16string, const std::vector<std::string>*> served_by_text_;
  std::optional<std::u16string> outer_text_;  // the one Start was given, while its rows are sought
  bool recording_ = false;
  std::vector<std::string> pending_;
};

// The rows of the inner side read once, kept in compact form by the value of
// the column the join ties (all under one key when it ties none).
class HashLookup : public Lookup {
 public:
  HashLookup(Database& db, const TextCollator& collator, int inner_column, int outer_column)
      : db_(db), comparable_(collator), inner_column_(inner_column), outer_column_(outer_column) {}

  Status Build(Stream& inner, size_t width) {
    std::vector<Value> row(width);
    std::string key, record;
    for (;;) {
      ZORPA_ASSIGN_OR_RETURN(bool more, inner.Next(row));
      if (!more) break;
      if (inner_column_ >= 0) {
        const Value& v = row[size_t(inner_column_)];
        if (v.is_null()) continue;  // NULL meets nothing
        EqualityKey(v, comparable_, &key);
      }
      record.clear();
      EncodeValues({row.data() + span.first, span.end - span.first}, &record);
      rows_[key].push_back(std::move(record));
      record = std::string();
    }
    return comparable_.failure();
  }

  Status Start(const std::vector<Value>& row) override {
    found_ = nullptr;
    next_ = 0;
    if (outer_column_ >= 0) {
      const Value& v = row[size_t(outer_column_)];
      if (v.is_null()) return Status::Ok();
      EqualityKey(v, comparable_, &key_);
    }
    auto it = rows_.find(key_);
    if (it != rows_.end()) found_ = &it->second;
    return Status::Ok();
  }

  Result<bool> Next(std::vector<Value>& row) override {
    if (!found_ || next_ >= found_->size()) return false;
    DecodeValues((*found_)[next_++], &values_);
    for (size_t i = 0; i < values_.size() && span.first + i < span.end; ++i) row[span.first + i] = std::move(values_[i]);
    return true;
  }

 private:
  Database& db_;
  ComparableValues comparable_;
  const int inner_column_, outer_column_;
  std::unordered_map<std::string, std::vector<std::string>> rows_;
  const std::vector<std::string>* found_ = nullptr;
  size_t next_ = 0;
  std::string key_;
  std::vector<Value> values_;
};

// Each outer row with each inner row the ON condition keeps; with `keep_unmatched`
// (LEFT and RIGHT JOIN) an outer row no inner row meets, with NULL for the inner columns.
class JoinStream : public Stream {
 public:
  JoinStream(Database& db, const TextCollator& collator, std::unique_ptr<Stream> outer,
             std::unique_ptr<Lookup> inner, std::unique_ptr<BoundExpr> on, bool keep_unmatched)
      : db_(db),
        collator_(collator),
        outer_(std::move(outer)),
        inner_(std::move(inner)),
        on_(std::move(on)),
        keep_unmatched_(keep_unmatched) {}

  Result<bool> Next(std::vector<Value>& row) override {
    for (;;) {
      ZORPA_RETURN_IF_ERROR(db_.Going());
      if (!have_outer_) {
        ZORPA_ASSIGN_OR_RETURN(bool more, outer_->Next(row));
        if (!more) return false;
        ZORPA_RETURN_IF_ERROR(inner_->Start(row));
        have_outer_ = true;
        matched_ = false;
      }
      ZORPA_ASSIGN_OR_RETURN(bool candidate, inner_->Next(row));
      if (candidate) {
        if (on_) {
          ZORPA_ASSIGN_OR_RETURN(TriState kept, Evaluate(*on_, DecodedRowView(row), collator_));
          if (kept != TriState::kTrue) continue;
        }
        matched_ = true;
        return true;
      }
      have_outer_ = false;
      if (keep_unmatched_ && !matched_) {
        SetNull(row, inner_->span);
        return true;
      }
    }
  }

 private:
  Database& db_;
  const TextCollator& collator_;
  std::unique_ptr<Stream> outer_;
  std::unique_ptr<Lookup> inner_;
  std::unique_ptr<BoundExpr> on_;
  const bool keep_unmatched_;
  bool have_outer_ = false, matched_ = false;
};

// Works out the plan of a FROM, part by part.
class Planner {
 public:
  Planner(Database& db, const TextCollator& collator, std::vector<std::unique_ptr<Leaf>>& leaves,
          const std::vector<ColumnDescription>& columns, std::vector<std::string>& plan)
      : db_(db), collator_(collator), leaves_(leaves), columns_(columns), plan_(plan) {}

  std::vector<ColumnEquality> where_equalities;
  const BoundExpr* where = nullptr;  // the statement's, over the joined row

  // The columns a part of the FROM fills.
  Span SpanOf(const FromSource& f) const {
    const size_t first = FirstLeaf(f), count = LeafCount(f);
    const Leaf& last = *leaves_[first + count - 1];
    return Span{leaves_[first]->first, last.first + last.table.columns.size()};
  }

  Result<std::unique_ptr<Stream>> Plan(const FromSource& f) {
    if (IsLeaf(f)) {
      const Leaf& leaf = *leaves_[FirstLeaf(f)];
      if (leaf.held) {
        plan_[FirstLeaf(f)] = Quoted(leaf.name) + (f.kind == FromSource::Kind::kDerived
                                                       ? std::string(" : résultat d'une sous-requête")
                                                       : " : les lignes de la requête enregistrée " +
                                                             Quoted(leaf.table.name));
        return std::unique_ptr<Stream>(std::make_unique<HeldStream>(db_, leaf));
      }
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Query> seek, SeekByWhere(leaf));
      if (seek) {
        plan_[FirstLeaf(f)] = Quoted(leaf.name) + " : par l'index " + Quoted(IndexName(leaf.table, *seek->index()));
        return std::unique_ptr<Stream>(std::make_unique<SeekStream>(leaf, std::move(seek)));
      }
      plan_[FirstLeaf(f)] = Quoted(leaf.name) + " : lecture de toute la table";
      return std::unique_ptr<Stream>(std::make_unique<TableStream>(db_, leaf));
    }
    const bool right = f.kind == FromSource::Kind::kRight;
    const FromSource& outer = right ? *f.right : *f.left;
    const FromSource& inner = right ? *f.left : *f.right;
    std::unique_ptr<BoundExpr> on;
    std::vector<ColumnEquality> equalities = where_equalities;
    if (f.on) {
      SelectStatement s;
      s.all_columns = true;
      s.where = std::unique_ptr<Condition>(const_cast<Condition*>(f.on.get()));
      Result<BoundSelect> bound = Bind(s, columns_, collator_);
      s.where.release();  // the FROM keeps its condition
      ZORPA_RETURN_IF_ERROR(bound.status());
      on = std::move(bound->where);
      equalities.clear();
      FindColumnEqualities(*on, &equalities);
    }
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Stream> outer_rows, Plan(outer));
    const Span inner_span = SpanOf(inner), outer_span = SpanOf(outer);
    std::optional<ColumnEquality> tie = Tie(equalities, inner_span, outer_span);
    std::unique_ptr<Lookup> lookup;
    if (tie && inner.kind == FromSource::Kind::kTable) {
      const size_t n = FirstLeaf(inner);
      const Leaf& leaf = *leaves_[n];
      if (const RealIndexDef* index = IndexOn(leaf, tie->a)) {
        lookup = std::make_unique<IndexLookup>(db_, leaf, *index, tie->a, tie->b);
        plan_[n] = Quoted(leaf.name) + " : par l'index " + Quoted(IndexName(leaf.table, *index));
      }
    }
    if (!lookup) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Stream> inner_rows, Plan(inner));
      auto hash = std::make_unique<HashLookup>(db_, collator_, tie ? tie->a : -1, tie ? tie->b : -1);
      hash->span = inner_span;
      ZORPA_RETURN_IF_ERROR(hash->Build(*inner_rows, columns_.size()));
      lookup = std::move(hash);
    }
    lookup->span = inner_span;
    return std::unique_ptr<Stream>(std::make_unique<JoinStream>(db_, collator_, std::move(outer_rows),
                                                                std::move(lookup), std::move(on),
                                                                f.kind == FromSource::Kind::kLeft || right));
  }

 private:
  // A WHERE that holds `column = value` for a column of this table keeps
  // none of its other rows (NULL equals nothing, so not even under an outer
  // join): they are sought by the table's index on that column, when the
  // engine may seek it. Null when none serves.
  Result<std::unique_ptr<Query>> SeekByWhere(const Leaf& leaf) const {
    if (!where) return std::unique_ptr<Query>();
    const Span span{leaf.first, leaf.first + leaf.table.columns.size()};
    for (const IndexableEquality& eq : FindIndexableEqualities(*where)) {
      if (!span.Holds(eq.column)) continue;
      SelectStatement s;
      s.all_columns = true;
      s.table = leaf.table.name;
      s.where = std::make_unique<Condition>();
      s.where->kind = Condition::Kind::kCompare;
      s.where->left.kind = Operand::Kind::kColumn;
      s.where->left.column.name = leaf.table.columns[size_t(eq.column) - leaf.first].name;
      s.where->left.written = s.where->left.column.name;
      s.where->right.literal = eq.literal;
      s.where->right.written = u"?";
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Query> query, Query::Prepare(db_, s));
      if (query->index()) return query;
    }
    return std::unique_ptr<Query>();
  }

  size_t FirstLeaf(const FromSource& f) const {
    return IsLeaf(f) ? f.leaf : FirstLeaf(*f.left);
  }
  static size_t LeafCount(const FromSource& f) {
    return IsLeaf(f) ? 1 : LeafCount(*f.left) + LeafCount(*f.right);
  }

  // The index whose first column is `column` (a position in the joined row); a single-column one first.
  const RealIndexDef* IndexOn(const Leaf& leaf, int column) const {
    const ColumnDef& c = leaf.table.columns[size_t(column) - leaf.first];
    if (c.type == ColumnType::kDecimal || c.type == ColumnType::kMemo) return nullptr;
    const RealIndexDef* best = nullptr;
    for (const RealIndexDef& r : leaf.table.real_indexes) {
      if (r.columns.empty() || r.columns.front().column_number != c.number) continue;
      if (!CheckIndexSortOrder(db_.pager().header(), leaf.table, r).ok()) continue;
      if (!best || r.columns.size() < best->columns.size()) best = &r;
    }
    return best;
  }

  static std::u16string IndexName(const TableDef& table, const RealIndexDef& index) {
    for (const LogicalIndexDef& l : table.logical_indexes)
      if (l.real_index == index.number) return l.name;
    return u"?";
  }

  Database& db_;
  const TextCollator& collator_;
  std::vector<std::unique_ptr<Leaf>>& leaves_;
  const std::vector<ColumnDescription>& columns_;
  std::vector<std::string>& plan_;
};

// Opens the tables of the FROM, in its order, numbering them.
Status OpenLeaves(Database& db, FromSource& f, const DerivedRunner& derived, std::vector<std::unique_ptr<Leaf>>* leaves,
                  size_t* columns) {
  if (!IsLeaf(f)) {
    ZORPA_RETURN_IF_ERROR(OpenLeaves(db, *f.left, derived, leaves, columns));
    return OpenLeaves(db, *f.right, derived, leaves, columns);
  }
  auto leaf = std::make_unique<Leaf>();
  if (f.kind == FromSource::Kind::kDerived) {
    // A UNION read whole has no name of its own in the FROM.
    leaf->name = !f.alias.empty() ? f.alias : f.parts.size() > 1 ? u"UNION" : u"Requête";
    if (!derived) return Status::NotSupported("une sous-requête ne s'emploie pas ici dans la clause FROM");
    ZORPA_ASSIGN_OR_RETURN(DerivedTable made, derived(f, leaf->name));
    leaf->table = std::move(made.table);
    leaf->held = std::move(made.rows);
  } else {
    Result<TableDef> table = db.OpenTable(f.table);
    if (table.ok()) {
      leaf->table = std::move(*table);
    } else {
      if (table.status().code() != Code::kNotFound) return table.status();
      ZORPA_ASSIGN_OR_RETURN(std::optional<SavedQueryRows> saved, RunSavedSelect(db, f.table));
      if (!saved) return table.status();
      leaf->table = std::move(saved->table);
      leaf->held = std::move(saved->rows);
    }
    leaf->name = f.alias.empty() ? f.table : f.alias;
  }
  for (const std::unique_ptr<Leaf>& other : *leaves)
    if (SameNameIgnoringCase(other->name, leaf->name))
      return Status::InvalidArgument("la table " + Quoted(leaf->name) + " est nommée deux fois dans la clause FROM",
                                     errors::kSyntaxErrorInFrom);
  leaf->first = *columns;
  *columns += leaf->table.columns.size();
  f.leaf = leaves->size();
  leaves->push_back(std::move(leaf));
  return Status::Ok();
}

}  // namespace

struct JoinedRows::Parts {
  std::vector<std::unique_ptr<Leaf>> leaves;
};

JoinedRows::~JoinedRows() = default;

Result<std::unique_ptr<JoinedRows>> JoinedRows::Open(Database& db, FromSource& from, const Condition* where,
                                                     const TextCollator& collator, const DerivedRunner& derived) {
  std::unique_ptr<JoinedRows> j(new JoinedRows());
  j->parts_ = std::make_unique<Parts>();
  size_t width = 0;
  ZORPA_RETURN_IF_ERROR(OpenLeaves(db, from, derived, &j->parts_->leaves, &width));
  j->joined_.name = u"";
  for (const std::unique_ptr<Leaf>& leaf : j->parts_->leaves)
    for (const ColumnDef& c : leaf->table.columns) {
      j->columns_.push_back(ColumnDescription{c.name, c.type, leaf->name});
      j->joined_.columns.push_back(c);
    }
  j->plan_.assign(j->parts_->leaves.size(), "");
  Planner planner(db, collator, j->parts_->leaves, j->columns_, j->plan_);
  if (where) {
    // Tables given with commas meet on the WHERE's equalities.
    SelectStatement s;
    s.all_columns = true;
    s.where = std::unique_ptr<Condition>(const_cast<Condition*>(where));
    Result<BoundSelect> bound = Bind(s, j->columns_, collator);
    s.where.release();
    ZORPA_RETURN_IF_ERROR(bound.status());
    FindColumnEqualities(*bound->where, &planner.where_equalities);
    planner.where = bound->where.get();
    ZORPA_ASSIGN_OR_RETURN(j->top_, planner.Plan(from));
  } else {
    ZORPA_ASSIGN_OR_RETURN(j->top_, planner.Plan(from));
  }
  j->row_.assign(width, Value::Null());
  return j;
}

Result<bool> JoinedRows::Next() { return top_->Next(row_); }

}  // namespace zorpa::jet
