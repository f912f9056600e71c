// Row changes on one table: insert, update and delete, each checked against
// the table's rules before anything is written (required values, zero-length
// texts, lengths and ranges, unique indexes), then applied to the data pages,
// the long values, every index and the table definition's counters. Calls run
// inside the pager's current write; the caller commits.
#pragma once

#include <functional>
#include <vector>

#include <map>
#include <optional>
#include <set>

#include "platform/jet/db/calculated_columns.h"
#include "platform/jet/db/database.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// The AutoNumbers (Long or GUID) and complex ids of a row about to be
// replaced: the engine hands those out and never changes them. A NULL in `after` takes the value
// `before` holds; any other value than that one is refused, naming the
// column, since a change quietly left out would be reported as made.
Status KeepAutoNumbers(const TableDef& table, const std::vector<Value>& before, std::vector<Value>* after);
// Whether the table has a complex column (attachments, multiple values).
bool HasComplexColumn(const TableDef& table);
// A new row's complex cells left NULL get the table's next complex id, one
// for all of them as Access gives it; a given id moves the counter past it.
void GiveComplexIds(const TableDef& table, std::vector<Value>* values, uint32_t* last_complex_id);
// « la colonne NuméroAuto « N° » ne peut pas être modifiée »: that refusal.
Status AutoNumberUnchangeable(const ColumnDef& column);
// A calculated column takes the result of its formula only: a value given for it
// would be dropped without a word.
Status CalculatedUnchangeable(const ColumnDef& column);

// Whether an index key holds NULLs only (each NULL segment is a single 00 or
// FF byte): such keys never collide in a unique index.
bool NullsOnlyKey(const RealIndexDef& index, const std::vector<uint8_t>& key);

class TableWriter {
 public:
  // `table` is updated in place as counters change.
  TableWriter(Database& db, TableDef& table) : db_(db), pager_(db.pager()), table_(table) {}

  // `values` in TableDef::columns order; a NULL AutoNumber gets the next number.
  Result<RowLocation> Insert(std::vector<Value> values);
  // A row another file of the same definition holds, copied as it is
  // there: `fields` are its fields' bytes as stored (a Memo's or OLE's the
  // header of its value already written into this file), kept without the
  // rules a new row meets (it met them when it was written) and without
  // index entries, which the caller builds once the rows are all in. Counts
  // the row; the counters reach the definition with the next Insert or
  // SaveCounters.
  Result<RowLocation> InsertAsStored(const std::vector<FieldBytes>& fields);
  Status SaveCounters() { return WriteCounters(); }
  // Replaces the row's values. An AutoNumber keeps its value: a new one is
  // refused (KeepAutoNumbers), never dropped in silence.
  Status Update(RowLocation where, std::vector<Value> values);
  Status Delete(RowLocation where);

  // Many inserts in one write (filling a new table): from BeginBulkLoad on,
  // inserts leave the indexes alone and FinishBulkLoad rebuilds each one once,
  // refusing the whole load if a unique index would get a duplicate. The
  // caller commits after FinishBulkLoad, or rolls back.
  void BeginBulkLoad();
  Status FinishBulkLoad();

  // Many inserts in one write into a table that may hold rows already (an
  // import): from BeginBatch on, each row is still held to the unique
  // indexes as it comes, against the index and the rows of the batch before
  // it, so that a refused row changes nothing; but the index entries wait for
  // FinishBatch, which adds them to each index in key order, writing each page
  // they change once. The caller commits after FinishBatch, or rolls back.
  // BeginBatch during a batch lets it go on.
  void BeginBatch();
  Status FinishBatch();
  // Fills the real index at `position` (new, its root an empty leaf) from
  // the table's rows, bottom-up, and sets its count of distinct keys. A row
  // whose key cannot be made or that the index refuses (an empty value where
  // it requires one), or two rows of one key in a unique index, refuse the
  // whole index, naming the row. The caller writes the definition.
  Status BuildIndexFromRows(size_t position);
  // The keys BuildIndexFromRows gives that index, row after row in the
  // table's order, held nowhere: `visit` gets the entry of each row that has
  // one, with its key under the other position rule when it differs (or
  // null). Refused as BuildIndexFromRows refuses a row.
  using KeyVisit = std::function<Status(IndexEntry entry, const std::vector<uint8_t>* other_rule)>;
  Status VisitIndexKeys(size_t position, const KeyVisit& visit);
  // « plusieurs lignes … ont la même valeur (…) dans l'index … »: the refusal
  // of two rows of one key, one of them `row`, in a unique index.
  Status DuplicateIn(const RealIndexDef& index, RowLocation row);

  // Whether every row written so far has its entries in the indexes (not
  // so during a bulk load or a batch, whose entries wait for their end).
  bool indexes_complete() const { return !bulk_ && !batch_; }
  bool in_batch() const { return batch_; }
  // In a batch: the row of the batch whose key in the unique real index at
  // `position` is `key`, if any (what the index does not have yet).
  std::optional<RowLocation> BatchRowWithKey(size_t position, const std::vector<uint8_t>& key) const;

  // The current values of a row (following an overflow), as a reader sees them.
  Result<std::vector<Value>> Read(RowLocation where);

 private:
  // Per real index: the row's key (and its key under the other position
  // rule, when different), or none when the row has no entry in it.
  using IndexKeys = std::vector<std::optional<EntryKeys>>;
  enum class KeysOf { kNewValues, kStoredValues };
  // Sets the calculated columns' results (those whose inputs changed, for
  // an update of the row holding `before`).
  Status WorkOutCalculated(std::vector<Value>* values, const std::vector<Value>* before);
  Status CheckColumnRules(const std::vector<Value>& values);
  // A calculated result the update leaves as it was keeps its stored bytes,
  // those of the wrapping Access wrote that a reader leaves aside included.
  Status KeepUnchangedResults(const std::vector<Value>& values, const std::vector<Value>& old_values, Bytes old_row,
                              std::vector<FieldBytes>* fields);
  Result<std::vector<FieldBytes>> EncodeInlineFields(const std::vector<Value>& values);
  // New values get keys a writer may store, by the index's own rule, or a
  // refusal naming the column; stored values get the keys to find them by,
  // and so do new values of an index whose values are those of `stored`.
  Result<IndexKeys> ComputeKeys(const std::vector<Value>& values, KeysOf which,
                                const std::vector<Value>* stored = nullptr);
  Result<std::optional<EntryKeys>> KeyFor(const RealIndexDef& index, const std::vector<Value>& values, KeysOf which,
                                          const std::vector<Value>* stored);
  // Refuses a change to an index whose sort order the engine does not know.
  Status CheckSortOrders(const IndexKeys& old_keys, const IndexKeys& new_keys);
  Status CheckUnique(const IndexKeys& keys, std::optional<RowLocation> self);
  // In a batch: refuses a key one of the batch's rows has in a unique index.
  Status CheckUniqueInBatch(const IndexKeys& keys);
  // Entries of one index in order: counts the distinct keys, and gives the
  // row of a duplicate a unique index refuses (two entries of one key, or a
  // key under the other position rule equal to one there), if any.
  Result<std::optional<RowLocation>> CheckEntries(const RealIndexDef& index, const std::vector<IndexEntry>& entries,
                                                  const std::vector<std::vector<uint8_t>>& other_keys,
                                                  uint32_t* distinct);
  // "Nom = "Dupont"": a row's values in the columns of an index.
  std::string IndexValuesOf(const RealIndexDef& index, RowLocation row);
  // " (N° = 17)": the row's primary key, when the table has one.
  std::string RowKeyLabel(const std::vector<Value>& values) const;
  Status WriteLongValues(const std::vector<Value>& values, const std::vector<Value>* old_values, Bytes old_row,
                         std::vector<FieldBytes>* fields);
  Status FreeReplacedLongValues(const std::vector<Value>& values, const std::vector<Value>* old_values, Bytes old_row);
  Result<RowLocation> PlaceRow(Bytes row, uint16_t flags);
  Status StoreUpdatedRow(RowLocation header, Bytes row);
  Status UpdateIndexes(const IndexKeys& old_keys, const IndexKeys& new_keys, RowLocation where);
  Status WriteCounters();
  std::string IndexName(const RealIndexDef& index) const;

  Database& db_;
  Pager& pager_;
  TableDef& table_;
  std::optional<CalculatedColumns> calculated_;  // compiled at the first write
  bool bulk_ = false;
  std::vector<std::vector<IndexEntry>> bulk_entries_;  // per real index
  std::vector<std::vector<std::vector<uint8_t>>> bulk_other_keys_;  // per real index: keys under the other rule
  bool batch_ = false;
  // In a batch, per unique real index: the keys of the rows added so far, and their rows.
  std::vector<std::map<std::vector<uint8_t>, RowLocation>> batch_keys_;
};

}  // namespace zorpa::jet
