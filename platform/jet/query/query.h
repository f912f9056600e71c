// Runs a record source (a table name or a SELECT) over one table of an open
// database: by an index when the WHERE pins an indexed column to a value, by
// a scan otherwise, sorted when ORDER BY asks for it. Rows are produced one
// at a time, so memory stays small whatever the table's size (a sort keeps
// only the sort values and the row locations, within a bounded memory: the
// rest goes to a temporary file, see RecordSorter).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/base/record_sorter.h"
#include "platform/jet/query/row_encoding.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {

// What a query's reader takes from each row.
enum class RowsWanted {
  kValues,     // row() holds every column
  kLocations,  // location() only: columns are decoded as far as WHERE and ORDER BY need them
};

// What RunInParallel does with the rows it finds.
struct RowSink {
  // On a worker thread, for each row of the result (its location, and its
  // columns as row() gives them): appends its bytes to `out`. Called on
  // several threads at once, so it keeps no state of its own.
  std::function<void(RowLocation where, const std::vector<Value>& row, std::string* out)> format;
  // When set, takes the place of `format` for the rows a worker thread reads
  // from their pages, saving a Value for every field: the row as stored,
  // split into its columns (`fields`, in table().columns order), and in
  // `long_values`, at their columns' positions, the values of the result's
  // Memo and OLE columns, read from their pages (the other entries are not
  // to be used). Same rules as `format`; a failure (a field that cannot be
  // read) stops the query with it.
  std::function<Status(RowLocation where, const std::vector<RawField>& fields, const std::vector<Value>& long_values,
                     std::string* out)>
      format_stored;
  // On the calling thread, in the result's order: the bytes of the rows that
  // follow the ones given before. A failure stops the query with it.
  std::function<Status(std::string_view bytes)> hand_on;
};

class Query {
 public:
  // `sort_memory`: what an ORDER BY holds in memory before it goes on in a temporary file.
  static Result<std::unique_ptr<Query>> Open(Database& db, std::u16string_view record_source,
                                             RowsWanted wanted = RowsWanted::kValues,
                                             size_t sort_memory = kSortMemory);
  // Every row and column of a table, whatever characters its name holds.
  static Result<std::unique_ptr<Query>> WholeTable(Database& db, std::u16string_view table);
  // A SELECT already parsed (its parameters filled in).
  static Result<std::unique_ptr<Query>> Prepare(Database& db, const SelectStatement& statement,
                                                RowsWanted wanted = RowsWanted::kValues,
                                                size_t sort_memory = kSortMemory);

  const TableDef& table() const { return table_; }
  // Positions in table().columns of the result's columns, in order.
  const std::vector<int>& columns() const { return select_.columns; }
  // Moves to the next row of the result; false at the end or on failure (see status()).
  bool Next();
  const Status& status() const { return status_; }
  RowLocation location() const { return location_; }
  // Every column of the current row (in table().columns order); with
  // RowsWanted::kLocations, the columns the query did not need are NULL.
  const std::vector<Value>& row() const { return values_; }
  // True when the rows come from an index seek rather than a scan.
  bool uses_index() const { return index_ != nullptr; }
  // The index sought, or null for a scan.
  const RealIndexDef* index() const { return index_; }

  // Runs the query to its end, instead of Next, in one read of the pager (one
  // commit's state throughout). A scan or an index seek decodes its rows on
  // `threads` threads (0: one for each processor the process may run on) in
  // batches of pages that this thread reads from the file, and the bytes
  // `sink` makes of them come back in the order Next would give; a sorted
  // query, or one already begun, runs here.
  // Rows emitted before a failure stay emitted, as with Next.
  Status RunInParallel(const RowSink& sink, unsigned threads = 0);

 private:
  Query(Database& db, TableDef table) : db_(db), table_(std::move(table)), collator_(db.version(), db.HeaderTextRule()) {}
  void NeedOnlyConditionColumns();
  // The columns the WHERE (and ORDER BY) read, by position in table().columns.
  std::vector<bool> ConditionColumns() const;
  Status Decode(Bytes row);
  void ChoosePlan();
  Status PrepareSort(size_t memory);
  Result<bool> NextCandidate();  // the next row to test against the WHERE
  Result<bool> NextFromIndex();
  Result<bool> Load(RowLocation where);
  Status RunHere(const RowSink& sink);
  friend class ParallelRun;

  Database& db_;
  TableDef table_;
  JetCollator collator_;
  BoundSelect select_;
  Status status_;
  bool never_matches_ = false;
  // The columns decoded, when not all of them (RowsWanted::kLocations).
  std::optional<std::vector<bool>> wanted_;
  bool decode_nothing_ = false;
  // Scan.
  std::unique_ptr<TableScan> scan_;
  // Index seek.
  const RealIndexDef* index_ = nullptr;
  std::vector<std::vector<uint8_t>> seek_keys_;  // one, or one per position rule
  size_t seek_next_ = 0;
  bool seek_is_whole_where_ = false;  // every row the seek finds is in the result
  std::unique_ptr<IndexCursor> cursor_;
  bool cursor_started_ = false;
  // Sort: the rows' ORDER BY values and locations, in their order.
  bool sorted_ = false;
  std::unique_ptr<ComparableValues> sort_values_;
  std::unique_ptr<RecordSorter> sorter_;

  RowLocation location_;
  PageRef row_holder_;
  std::vector<Value> values_;
};

}  // namespace zorpa::jet
