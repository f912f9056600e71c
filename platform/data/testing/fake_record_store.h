// An in-memory record store for tests: one or more tables, the three record
// sources the window sends (a table name, SELECT *, SELECT * WHERE col='x'),
// the rules a Jet table enforces (length, required, unique), and failures on
// demand.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/record_store.h"

namespace zorpa::platform::testing {

enum class StoreOperation { kSelect, kFetch, kInsert, kUpdate, kDelete };

struct FakeTable {
  std::u16string name;
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;  // in the order of `columns`
  int unique_column = -1;                // a column that refuses duplicates (3022)
};

class FakeRecordStore : public RecordStore {
 public:
  explicit FakeRecordStore(FakeTable table);

  // Its stream counts the bookmarks the record set takes, to show that it
  // takes no more than it needs.
  Result<Selection> Select(const std::u16string& record_source) override;
  Result<Row> Fetch(const Bookmark& bookmark) override;
  Result<Bookmark> Insert(const std::vector<NamedValue>& values) override;
  Result<Bookmark> Update(const Bookmark& bookmark, const std::vector<NamedValue>& values,
                          const std::vector<NamedValue>& shown) override;
  Status Delete(const Bookmark& bookmark, const std::vector<NamedValue>& shown) override;

  // The next call of `op` fails with `status`, and only that one.
  void FailNext(StoreOperation op, Status status) { failures_[op] = std::move(status); }
  int calls(StoreOperation op) const;
  const std::vector<std::u16string>& selected_sources() const { return selected_sources_; }
  // How many bookmarks the streams of Select have handed out, all told.
  size_t bookmarks_handed_out() const { return *handed_out_; }

  // The table as it stands, rows in their order of insertion.
  std::vector<std::vector<Value>> rows() const;
  std::vector<std::u16string> ColumnTexts(std::u16string_view column) const;
  // Another program changes a row: the n-th row in the order of rows().
  void ChangeBehindTheWindow(size_t row, std::u16string_view column, Value value);
  void DeleteBehindTheWindow(size_t row);

 private:
  struct StoredRow {
    uint32_t id;
    std::vector<Value> values;
  };

  std::optional<Status> TakeFailure(StoreOperation op);
  int ColumnIndex(std::u16string_view name) const;
  StoredRow* Find(const Bookmark& bookmark);
  Status CheckRow(const std::vector<Value>& values, uint32_t id) const;

  FakeTable table_;
  std::vector<StoredRow> rows_;
  uint32_t next_id_ = 1;
  int64_t next_autonumber_ = 1;
  std::map<StoreOperation, Status> failures_;
  std::map<StoreOperation, int> calls_;
  std::vector<std::u16string> selected_sources_;
  std::shared_ptr<size_t> handed_out_ = std::make_shared<size_t>(0);
};

// The table `produits` as the window knows it: Catégorie Text(50),
// Produit Text(50), Prix HT Currency, Prix TTC Currency; with `extra_columns`
// also Stock (Long) and Remarque (Text 100), which the window never shows.
FakeTable ProductsTable(bool extra_columns = false);

// A product row for ProductsTable(): prices in euros as typed, e.g. "2,64".
std::vector<Value> ProductRow(std::u16string category, std::u16string product, double before_tax,
                              double with_tax);

}  // namespace zorpa::platform::testing
