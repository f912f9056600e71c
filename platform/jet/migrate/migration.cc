#include "platform/jet/migrate/migration.h"

#include <algorithm>
#include <cstdlib>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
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

// Hands the rows on, noting the largest AutoNumber met.
class CountingRows : public RowSource {
 public:
  CountingRows(RowSource& rows, int autonumber_column) : rows_(rows), autonumber_(autonumber_column) {}
  Result<bool> Next(std::vector<Value>* row) override {
    ZORPA_ASSIGN_OR_RETURN(bool more, rows_.Next(row));
    if (!more) return false;
    ++count_;
    if (autonumber_ >= 0) {
      const Value& id = (*row)[size_t(autonumber_)];
      if (id.kind() == Value::Kind::kInteger) largest_ = std::max(largest_, id.integer());
    }
    return true;
  }
  uint64_t count() const { return count_; }
  int64_t largest() const { return largest_; }

 private:
  RowSource& rows_;
  int autonumber_;
  uint64_t count_ = 0;
  int64_t largest_ = 0;
};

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
int CompareNumbers(const std::string& a, const std::string& b, ColumnType type) {
  if (type == ColumnType::kSingle || type == ColumnType::kDouble) {
    double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
  if (na != nb) return na ? -1 : 1;
  std::string_view x(a), y(b);
  if (na) x.remove_prefix(1), y.remove_prefix(1);
  const size_t wx = std::min(x.find('.'), x.size()), wy = std::min(y.find('.'), y.size());
  int c = wx != wy ? (wx < wy ? -1 : 1) : (x < y ? -1 : (x > y ? 1 : 0));
  return na ? -c : c;
}

int CompareValues(const CanonicalValue& a, const CanonicalValue& b, ColumnType type) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  if (IsNumeric(type)) return CompareNumbers(*a, *b, type);
  return a->compare(*b) < 0 ? -1 : (a->compare(*b) > 0 ? 1 : 0);
}

int CompareRows(const PlannedTable& table, const std::vector<int>& order, const CanonicalRow& a,
                const CanonicalRow& b) {
  for (int p : order)
    if (int c = CompareValues(a[size_t(p)], b[size_t(p)], table.columns[size_t(p)].type); c != 0) return c;
  return 0;
}

std::string Shown(const CanonicalValue& v) { return v ? *v : "NULL"; }

std::string KeyText(const PlannedTable& table, const std::vector<int>& order, const CanonicalRow& row) {
  std::string out;
  for (int p : order) {
    if (!out.empty()) out += ", ";
    out += Utf16ToUtf8(table.columns[size_t(p)].source_name) + "=" + Shown(row[size_t(p)]);
  }
  return out;
}

// So many differences of one table are listed; the rest are counted.
constexpr size_t kDifferencesShown = 20;

class TableCheck {
 public:
  TableCheck(const PlannedTable& table, std::vector<Difference>* out) : table_(table), out_(out) {}

  void Differ(std::u16string column, std::string key, std::string expected, std::string found) {
    if (++count_ > kDifferencesShown) return;
    out_->push_back(Difference{table_.source_name, std::move(column), std::move(key), std::move(expected),
                               std::move(found)});
  }
  void CompareRow(const std::vector<int>& order, const CanonicalRow& expected, const CanonicalRow& found) {
    for (size_t i = 0; i < table_.columns.size(); ++i)
      if (expected[i] != found[i])
        Differ(table_.columns[i].source_name, KeyText(table_, order, expected), Shown(expected[i]), Shown(found[i]));
  }
  void Finish() {
    if (count_ > kDifferencesShown)
      out_->push_back(Difference{table_.source_name, u"", "", "",
                                 std::to_string(count_ - kDifferencesShown) + " autres différences"});
  }

 private:
  const PlannedTable& table_;
  std::vector<Difference>* out_;
  size_t count_ = 0;
};

Result<std::vector<CanonicalRow>> SourceRows(Database& db, const MigrationPlan& plan, const PlannedTable& table,
                                             const std::vector<int>& digits) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<RowSource> source, ReadRows(db, plan, table));
  std::vector<CanonicalRow> rows;
  std::vector<Value> row;
  while (true) {
    ZORPA_ASSIGN_OR_RETURN(bool more, source->Next(&row));
    if (!more) break;
    CanonicalRow canonical(table.columns.size());
    for (size_t i = 0; i < row.size(); ++i) canonical[i] = CanonicalOf(row[i], table.columns[i], digits[i]);
    rows.push_back(std::move(canonical));
  }
  return rows;
}

// The table's rows in the file against those the target gives back, in
// key order (every column for a table without a key). A row on one side
// only is named by its key.
Status CheckTable(Database& db, const MigrationPlan& plan, const PlannedTable& table, MigrationTarget& target,
                  MigrationReport* report, MigrationReport::Table* counts) {
  std::vector<int> digits;
  for (const PlannedColumn& c : table.columns) digits.push_back(target.DateDigits(c.type));
  ZORPA_ASSIGN_OR_RETURN(std::vector<CanonicalRow> expected, SourceRows(db, plan, table, digits));
  std::vector<int> order = table.primary_key;
  const bool keyed = !order.empty();
  if (!keyed)
    for (size_t i = 0; i < table.columns.size(); ++i) order.push_back(int(i));
  auto less = [&](const CanonicalRow& a, const CanonicalRow& b) { return CompareRows(table, order, a, b) < 0; };
  std::stable_sort(expected.begin(), expected.end(), less);
  std::vector<CanonicalRow> found;
  TableCheck check(table, &report->differences);
  size_t next = 0;
  auto missing = [&](const CanonicalRow& row) { check.Differ(u"", KeyText(table, order, row), "la ligne", "rien"); };
  auto extra = [&](const CanonicalRow& row) { check.Differ(u"", KeyText(table, order, row), "rien", "une ligne"); };
  uint64_t target_rows = 0;
  // With a key, the target's rows come in its order and meet the file's as they come.
  auto meet = [&](const CanonicalRow& row) -> Status {
    ++target_rows;
    if (!keyed) {
      found.push_back(row);
      return Status::Ok();
    }
    while (next < expected.size() && CompareRows(table, order, expected[next], row) < 0) missing(expected[next++]);
    if (next < expected.size() && CompareRows(table, order, expected[next], row) == 0)
      check.CompareRow(order, expected[next++], row);
    else
      extra(row);
    return Status::Ok();
  };
  ZORPA_RETURN_IF_ERROR(target.ReadBack(plan, table, keyed ? order : std::vector<int>{}, meet));
  if (!keyed) {
    std::stable_sort(found.begin(), found.end(), less);
    size_t j = 0;
    for (const CanonicalRow& row : found) {
      while (next < expected.size() && CompareRows(table, order, expected[next], row) < 0) missing(expected[next++]);
      if (next < expected.size() && CompareRows(table, order, expected[next], row) == 0) ++next;
      else extra(row);
      ++j;
    }
  }
  while (next < expected.size()) missing(expected[next++]);
  if (target_rows != expected.size())
    check.Differ(u"", "", std::to_string(expected.size()) + " lignes", std::to_string(target_rows) + " lignes");
  check.Finish();
  counts->rows_checked = target_rows;
  return Status::Ok();
}

Status CheckAutoNumbers(const MigrationPlan& plan, MigrationTarget& target, MigrationReport* report) {
  for (const PlannedTable& table : plan.tables) {
    if (table.autonumber_column < 0) continue;
    ZORPA_ASSIGN_OR_RETURN(int64_t next, target.NextAutoNumber(plan, table));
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

Status Copy(Database& db, MigrationPlan& plan, MigrationTarget& target, const MigrationOptions& options,
            MigrationReport* report) {
  ZORPA_RETURN_IF_ERROR(target.Begin());
  if (options.structure) ZORPA_RETURN_IF_ERROR(target.CreateSchema(plan));
  for (PlannedTable& table : plan.tables) {
    MigrationReport::Table counts{table.source_name};
    if (options.data) {
      ZORPA_RETURN_IF_ERROR(db.Going());
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<RowSource> source, ReadRows(db, plan, table));
      CountingRows counting(*source, table.autonumber_column);
      ZORPA_RETURN_IF_ERROR(target.CopyRows(plan, table, counting).WithContext("table " + Quoted(table.source_name)));
      counts.rows_copied = counting.count();
      table.next_autonumber = std::max(table.next_autonumber, counting.largest() + 1);
    }
    report->tables.push_back(counts);
  }
  for (const PlannedTable& table : plan.tables)
    if (table.autonumber_column >= 0) ZORPA_RETURN_IF_ERROR(target.SetNextAutoNumber(plan, table, table.next_autonumber));
  return target.Commit();
}

}  // namespace

Result<std::unique_ptr<RowSource>> ReadRows(Database& db, const MigrationPlan& plan, const PlannedTable& table) {
  (void)plan;
  ZORPA_ASSIGN_OR_RETURN(std::shared_ptr<const TableDef> def, db.SharedTable(table.source_name));
  return std::unique_ptr<RowSource>(new TableRows(db, std::move(def), table));
}

Result<MigrationReport> Migrate(Database& db, MigrationPlan& plan, MigrationTarget& target,
                                const MigrationOptions& options) {
  return db.Read([&]() -> Result<MigrationReport> {
    MigrationReport report;
    if (Status copied = Copy(db, plan, target, options, &report); !copied.ok()) {
      target.Rollback();
      return copied;
    }
    if (!options.check || !target.CanReadBack()) return report;
    report.checked = true;
    for (size_t i = 0; i < plan.tables.size(); ++i) {
      ZORPA_RETURN_IF_ERROR(db.Going());
      if (i >= report.tables.size()) report.tables.push_back(MigrationReport::Table{plan.tables[i].source_name});
      ZORPA_RETURN_IF_ERROR(CheckTable(db, plan, plan.tables[i], target, &report, &report.tables[i]));
    }
    ZORPA_RETURN_IF_ERROR(CheckForeignKeys(plan, target, &report));
    ZORPA_RETURN_IF_ERROR(CheckAutoNumbers(plan, target, &report));
    return report;
  });
}

}  // namespace zorpa::jet::migrate
