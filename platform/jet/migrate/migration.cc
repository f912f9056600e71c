#include "platform/jet/migrate/migration.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <type_traits>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/migrate/packed_rows.h"
#include "platform/jet/rows/attachment_data.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet::migrate {

namespace {

class TableRows : public RowSource {
 public:
  TableRows(Database& db, std::shared_ptr<const TableDef> def, const PlannedTable& table)
      : db_(db), def_(std::move(def)), table_(table), scan_(db.pager(), *def_) {
    wanted_.assign(def_->columns.size(), false);
    for (const PlannedColumn& c : table_.columns)
      if (c.source_position >= 0) wanted_[size_t(c.source_position)] = true;
  }

  Result<bool> Next(std::vector<Value>* row) override {
    if (!scan_.Next()) {
      if (!scan_.status().ok()) return scan_.status();
      return false;
    }
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db_.pager(), *def_, scan_.row(), &values_, &wanted_));
    row->resize(table_.columns.size());
    for (size_t i = 0; i < table_.columns.size(); ++i) {
      const int p = table_.columns[i].source_position;
      if (p >= 0) (*row)[i] = std::move(values_[size_t(p)]);
      else (*row)[i] = Value::Null();
    }
    return true;
  }

 private:
  Database& db_;
  std::shared_ptr<const TableDef> def_;
  const PlannedTable& table_;
  TableScan scan_;
  std::vector<bool> wanted_;
  std::vector<Value> values_;
};

// A complex column's values, each with the key of the row holding it: the
// parent's rows give their keys by complex id, then the flat table's rows
// come in storage order. A value whose id no row holds is Access's leftover,
// shown nowhere, and left out.
class ChildRows : public RowSource {
 public:
  static Result<std::unique_ptr<RowSource>> Open(Database& db, const MigrationPlan& plan, const PlannedTable& child) {
    const PlannedTable& parent = plan.tables[child.parent_table];
    ZORPA_ASSIGN_OR_RETURN(std::shared_ptr<const TableDef> parent_def, db.SharedTable(parent.source_name));
    ZORPA_ASSIGN_OR_RETURN(std::shared_ptr<const TableDef> flat, db.SharedTable(child.flat_table));
    const int cell = parent_def->ColumnPosition(child.complex_column);
    const int id = flat->ColumnPosition(child.flat_foreign_key);
    if (cell < 0 || id < 0)
      return Status::Corrupt("la colonne complexe " + Quoted(child.source_name) + " n'a plus sa table de valeurs");
    auto rows = std::unique_ptr<ChildRows>(new ChildRows(db, flat, child, id));
    ZORPA_RETURN_IF_ERROR(rows->ReadKeys(*parent_def, parent, cell));
    return std::unique_ptr<RowSource>(std::move(rows));
  }

  Result<bool> Next(std::vector<Value>* row) override {
    while (scan_.Next()) {
      ZORPA_RETURN_IF_ERROR(DecodeRowValues(db_.pager(), *flat_, scan_.row(), &values_));
      int64_t id = 0;
      if (!ComplexIdOf(values_[size_t(id_)], &id)) continue;
      auto key = keys_.find(id);
      if (key == keys_.end()) continue;
      row->assign(child_.columns.size(), Value::Null());
      size_t i = 0;
      for (; i < key->second.size(); ++i) (*row)[i] = key->second[i];
      for (; i < child_.columns.size(); ++i) {
        const PlannedColumn& c = child_.columns[i];
        Value& v = values_[size_t(c.source_position)];
        if (c.attachment_file && v.kind() == Value::Kind::kBinary) {
          Result<AttachmentContent> file = DecodeAttachmentData(Bytes(v.bytes().data(), v.bytes().size()));
          if (!file.ok()) return file.status().WithContext(Quoted(child_.source_name));
          (*row)[i] = Value::Binary(std::move(file->file));
        } else {
          (*row)[i] = std::move(v);
        }
      }
      return true;
    }
    if (!scan_.status().ok()) return scan_.status();
    return false;
  }

 private:
  ChildRows(Database& db, std::shared_ptr<const TableDef> flat, const PlannedTable& child, int id)
      : db_(db), flat_(std::move(flat)), child_(child), id_(id), scan_(db.pager(), *flat_) {}

  Status ReadKeys(const TableDef& def, const PlannedTable& parent, int cell) {
    TableScan scan(db_.pager(), def);
    std::vector<Value> values;
    while (scan.Next()) {
      ZORPA_RETURN_IF_ERROR(DecodeRowValues(db_.pager(), def, scan.row(), &values));
      int64_t id = 0;
      if (!ComplexIdOf(values[size_t(cell)], &id)) continue;
      std::vector<Value>& key = keys_[id];
      for (int k : parent.primary_key) key.push_back(values[size_t(parent.columns[size_t(k)].source_position)]);
    }
    return scan.status();
  }

  Database& db_;
  std::shared_ptr<const TableDef> flat_;
  const PlannedTable& child_;
  int id_;
  TableScan scan_;
  std::map<int64_t, std::vector<Value>> keys_;
  std::vector<Value> values_;
};

// Hands the rows on, noting the largest AutoNumber met, and stops a long
// table when a stop is asked (Ctrl-C): the target then rolls back. When
// given somewhere to keep them, it also keeps the rows in the check's form,
// so that the check need not read the file again, up to `budget` bytes:
// past it they are dropped, and the check reads them again.
class CountingRows : public RowSource {
 public:
  CountingRows(Database& db, RowSource& rows, const PlannedTable& table, PackedRows* keep,
               const std::vector<int>& digits, size_t budget)
      : db_(db), rows_(rows), table_(table), keep_(keep), digits_(digits), budget_(budget),
        canonical_(table.columns.size()) {}
  Result<bool> Next(std::vector<Value>* row) override {
    if ((count_ & 4095) == 4095) ZORPA_RETURN_IF_ERROR(db_.Going());
    ZORPA_ASSIGN_OR_RETURN(bool more, rows_.Next(row));
    if (!more) return false;
    ++count_;
    if (table_.autonumber_column >= 0) {
      const Value& id = (*row)[size_t(table_.autonumber_column)];
      if (id.kind() == Value::Kind::kInteger) largest_ = std::max(largest_, id.integer());
    }
    if (keep_) Keep(*row);
    return true;
  }
  uint64_t count() const { return count_; }
  int64_t largest() const { return largest_; }
  bool kept() const { return keep_ != nullptr; }

 private:
  void Keep(const std::vector<Value>& row) {
    for (size_t i = 0; i < row.size(); ++i) canonical_[i] = CanonicalOf(row[i], table_.columns[i], digits_[i]);
    keep_->Add(canonical_);
    if (keep_->bytes() <= budget_) return;
    *keep_ = PackedRows();
    keep_ = nullptr;
  }

  Database& db_;
  RowSource& rows_;
  const PlannedTable& table_;
  PackedRows* keep_;
  const std::vector<int>& digits_;
  size_t budget_;
  CanonicalRow canonical_;
  uint64_t count_ = 0;
  int64_t largest_ = 0;
};

std::vector<int> DateDigitsOf(const PlannedTable& table, const MigrationTarget& target) {
  std::vector<int> digits;
  for (const PlannedColumn& c : table.columns) digits.push_back(target.DateDigits(c.type));
  return digits;
}

bool IsNumeric(ColumnType t) {
  switch (t) {
    case ColumnType::kBoolean:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDecimal:
    case ColumnType::kBigInt: return true;
    default: return false;
  }
}

// Two canonical numbers by value: exact for the integers and decimals
// (their texts have no exponent), through double for the rest.
int CompareNumbers(std::string_view a, std::string_view b, ColumnType type) {
  if (type == ColumnType::kSingle || type == ColumnType::kDouble) {
    double x = std::strtod(std::string(a).c_str(), nullptr), y = std::strtod(std::string(b).c_str(), nullptr);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
  if (na != nb) return na ? -1 : 1;
  if (na) a.remove_prefix(1), b.remove_prefix(1);
  const size_t wa = std::min(a.find('.'), a.size()), wb = std::min(b.find('.'), b.size());
  int c = wa != wb ? (wa < wb ? -1 : 1) : (a < b ? -1 : (a > b ? 1 : 0));
  return na ? -c : c;
}

int CompareValues(FieldView a, FieldView b, ColumnType type) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  if (IsNumeric(type)) return CompareNumbers(*a, *b, type);
  const int c = a->compare(*b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string Shown(FieldView v) { return v ? std::string(*v) : "NULL"; }

// The rows of one table in the order the check meets them: by key, or by
// every column for a table without one. `Of` gives a row's value.
class RowOrder {
 public:
  RowOrder(const PlannedTable& table, std::vector<int> columns) : table_(table), columns_(std::move(columns)) {}
  const std::vector<int>& columns() const { return columns_; }

  template <typename A, typename B>
  int Compare(const A& a, const B& b) const {
    for (int p : columns_)
      if (int c = CompareValues(Of(a, p), Of(b, p), table_.columns[size_t(p)].type); c != 0) return c;
    return 0;
  }
  template <typename A>
  std::string KeyText(const A& row) const {
    std::string out;
    for (int p : columns_) {
      if (!out.empty()) out += ", ";
      out += Utf16ToUtf8(table_.columns[size_t(p)].source_name) + "=" + Shown(Of(row, p));
    }
    return out;
  }
  static FieldView Of(std::string_view packed, int p) { return PackedRows::FieldOf(packed, size_t(p)); }
  static FieldView Of(const CanonicalRow& row, int p) { return ViewOf(row[size_t(p)]); }

 private:
  const PlannedTable& table_;
  std::vector<int> columns_;
};

// So many differences of one table are listed; the rest are counted.
constexpr size_t kDifferencesShown = 20;

class TableCheck {
 public:
  TableCheck(const PlannedTable& table, const RowOrder& order, std::vector<Difference>* out)
      : table_(table), order_(order), out_(out) {}

  void Differ(std::u16string column, std::string key, std::string expected, std::string found) {
    if (++count_ > kDifferencesShown) return;
    out_->push_back(Difference{table_.source_name, std::move(column), std::move(key), std::move(expected),
                               std::move(found)});
  }
  // One comparison of bytes for a row that came through, column by column for one that did not.
  void CompareRow(std::string_view expected, const CanonicalRow& found) {
    scratch_.clear();
    PackedRows::Pack(found, &scratch_);
    if (scratch_ == expected) return;
    for (size_t i = 0; i < table_.columns.size(); ++i) {
      FieldView e = PackedRows::FieldOf(expected, i), f = ViewOf(found[i]);
      if (e != f) Differ(table_.columns[i].source_name, order_.KeyText(expected), Shown(e), Shown(f));
    }
  }
  template <typename Row>
  void Missing(const Row& row) { Differ(u"", order_.KeyText(row), "la ligne", "rien"); }
  template <typename Row>
  void Extra(const Row& row) { Differ(u"", order_.KeyText(row), "rien", "une ligne"); }
  void Finish() {
    if (count_ > kDifferencesShown)
      out_->push_back(Difference{table_.source_name, u"", "", "",
                                 std::to_string(count_ - kDifferencesShown) + " autres différences"});
  }

 private:
  const PlannedTable& table_;
  const RowOrder& order_;
  std::vector<Difference>* out_;
  size_t count_ = 0;
  std::string scratch_;
};

Result<PackedRows> SourceRows(Database& db, const MigrationPlan& plan, const PlannedTable& table,
                              const std::vector<int>& digits) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<RowSource> source, ReadRows(db, plan, table));
  PackedRows rows;
  std::vector<Value> row;
  CanonicalRow canonical(table.columns.size());
  while (true) {
    ZORPA_ASSIGN_OR_RETURN(bool more, source->Next(&row));
    if (!more) break;
    for (size_t i = 0; i < row.size(); ++i) canonical[i] = CanonicalOf(row[i], table.columns[i], digits[i]);
    rows.Add(canonical);
  }
  return rows;
}

// The table's rows in the file against those the target gives back, in
// key order (every column for a table without a key). A row on one side
// only is named by its key.
Status CheckTable(Database& db, const MigrationPlan& plan, const PlannedTable& table, MigrationTarget& target,
                  std::optional<PackedRows> kept, MigrationReport* report, MigrationReport::Table* counts) {
  if (!kept) {
    ZORPA_ASSIGN_OR_RETURN(PackedRows read, SourceRows(db, plan, table, DateDigitsOf(table, target)));
    kept = std::move(read);
  }
  PackedRows& expected = *kept;
  const bool keyed = !table.primary_key.empty();
  std::vector<int> columns = table.primary_key;
  if (!keyed)
    for (size_t i = 0; i < table.columns.size(); ++i) columns.push_back(int(i));
  const RowOrder order(table, columns);
  expected.Sort([&](std::string_view a, std::string_view b) { return order.Compare(a, b) < 0; });
  TableCheck check(table, order, &report->differences);
  PackedRows found;  // a table without a key: the target's rows, sorted the same way
  size_t next = 0;
  uint64_t target_rows = 0;
  // The file's rows before `row` are missing from the target; the one equal to it is compared.
  // (Rows without a key that compare equal are equal whole: nothing more to compare.)
  auto meet = [&](const auto& row) {
    int c = -1;
    while (next < expected.size() && (c = order.Compare(expected.Bytes(next), row)) < 0) check.Missing(expected.Bytes(next++));
    if (next < expected.size() && c == 0) {
      if constexpr (std::is_same_v<std::decay_t<decltype(row)>, CanonicalRow>) check.CompareRow(expected.Bytes(next), row);
      ++next;
    } else {
      check.Extra(row);
    }
  };
  ZORPA_RETURN_IF_ERROR(target.ReadBack(plan, table, keyed ? columns : std::vector<int>{},
                                        [&](const CanonicalRow& row) -> Status {
                                          ++target_rows;
                                          if (keyed) meet(row);
                                          else found.Add(row);
                                          return Status::Ok();
                                        }));
  if (!keyed) {
    found.Sort([&](std::string_view a, std::string_view b) { return order.Compare(a, b) < 0; });
    for (size_t i = 0; i < found.size(); ++i) meet(found.Bytes(i));
  }
  while (next < expected.size()) check.Missing(expected.Bytes(next++));
  if (target_rows != expected.size())
    check.Differ(u"", "", std::to_string(expected.size()) + " lignes", std::to_string(target_rows) + " lignes");
  check.Finish();
  counts->rows_checked = target_rows;
  return Status::Ok();
}

Status CheckAutoNumbers(const MigrationPlan& plan, MigrationTarget& target, MigrationReport* report) {
  for (const PlannedTable& table : plan.tables) {
    if (table.autonumber_column < 0) continue;
    Result<int64_t> next_or = target.NextAutoNumber(plan, table);
    if (!next_or.ok() && next_or.status().code() == Code::kNotSupported) continue;  // a loss --essai told
    ZORPA_ASSIGN_OR_RETURN(int64_t next, std::move(next_or));
    if (next != table.next_autonumber)
      report->differences.push_back(Difference{table.source_name,
                                               table.columns[size_t(table.autonumber_column)].source_name,
                                               "numéro suivant", std::to_string(table.next_autonumber),
                                               std::to_string(next)});
  }
  return Status::Ok();
}

Status CheckForeignKeys(const MigrationPlan& plan, MigrationTarget& target, MigrationReport* report) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ForeignKeyFault> faults, target.CheckForeignKeys(plan));
  for (const ForeignKeyFault& f : faults)
    report->differences.push_back(Difference{Utf8ToUtf16(f.table), u"", f.row,
                                             "une ligne parente pour " + Quoted(f.foreign_key), "aucune"});
  return Status::Ok();
}

// `kept`: where to keep each table's rows for the check (none: not checked).
Status Copy(Database& db, MigrationPlan& plan, MigrationTarget& target, const MigrationOptions& options,
            std::vector<std::optional<PackedRows>>* kept, MigrationReport* report) {
  size_t budget = options.kept_rows_budget;
  ZORPA_RETURN_IF_ERROR(target.Begin());
  if (options.structure) ZORPA_RETURN_IF_ERROR(target.CreateSchema(plan));
  for (size_t t = 0; t < plan.tables.size(); ++t) {
    PlannedTable& table = plan.tables[t];
    MigrationReport::Table counts{table.source_name};
    if (options.data) {
      ZORPA_RETURN_IF_ERROR(db.Going());
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<RowSource> source, ReadRows(db, plan, table));
      const std::vector<int> digits = DateDigitsOf(table, target);
      PackedRows keep;
      CountingRows counting(db, *source, table, kept ? &keep : nullptr, digits, budget);
      ZORPA_RETURN_IF_ERROR(target.CopyRows(plan, table, counting).WithContext("table " + Quoted(table.source_name)));
      counts.rows_copied = counting.count();
      table.next_autonumber = std::max(table.next_autonumber, counting.largest() + 1);
      if (kept && counting.kept()) {
        budget -= std::min(budget, keep.bytes());
        (*kept)[t] = std::move(keep);
      }
    }
    report->tables.push_back(counts);
  }
  for (const PlannedTable& table : plan.tables)
    if (table.autonumber_column >= 0) ZORPA_RETURN_IF_ERROR(target.SetNextAutoNumber(plan, table, table.next_autonumber));
  return target.Commit();
}

}  // namespace

Result<std::unique_ptr<RowSource>> ReadRows(Database& db, const MigrationPlan& plan, const PlannedTable& table) {
  if (table.complex_child) return ChildRows::Open(db, plan, table);
  ZORPA_ASSIGN_OR_RETURN(std::shared_ptr<const TableDef> def, db.SharedTable(table.source_name));
  return std::unique_ptr<RowSource>(new TableRows(db, std::move(def), table));
}

Result<MigrationReport> Migrate(Database& db, MigrationPlan& plan, MigrationTarget& target,
                                const MigrationOptions& options) {
  return db.Read([&]() -> Result<MigrationReport> {
    MigrationReport report;
    const bool checked = options.check && target.CanReadBack();
    std::vector<std::optional<PackedRows>> kept(plan.tables.size());
    if (Status copied = Copy(db, plan, target, options, checked ? &kept : nullptr, &report); !copied.ok()) {
      target.Rollback();
      return copied;
    }
    if (!checked) return report;
    report.checked = true;
    // Without the rows (--structure-seule) there are none to compare, only the counters.
    for (size_t i = 0; options.data && i < plan.tables.size(); ++i) {
      ZORPA_RETURN_IF_ERROR(db.Going());
      if (i >= report.tables.size()) report.tables.push_back(MigrationReport::Table{plan.tables[i].source_name});
      ZORPA_RETURN_IF_ERROR(
          CheckTable(db, plan, plan.tables[i], target, std::move(kept[i]), &report, &report.tables[i]));
      kept[i].reset();
    }
    ZORPA_RETURN_IF_ERROR(CheckForeignKeys(plan, target, &report));
    ZORPA_RETURN_IF_ERROR(CheckAutoNumbers(plan, target, &report));
    return report;
  });
}

}  // namespace zorpa::jet::migrate
