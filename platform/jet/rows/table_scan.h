// Walks the rows of a table in storage order: the table's pages from its
// owned-pages map, each page's slots in order, moved rows followed to where
// they now live, deleted rows and overflow targets skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/jet/format/data_page.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// Follows overflow pointers from a row's header slot to the row's bytes.
// `holder` keeps the page of the returned bytes alive.
Result<Bytes> ResolveRow(Pager& pager, const TableDef& table, RowLocation header, PageRef* holder);
// The same with the pages given by `read` (a reader that has some of them at hand).
Result<Bytes> ResolveRowWith(const Format& format, const TableDef& table, RowLocation header,
                             const std::function<Result<PageRef>(uint32_t)>& read, PageRef* holder);

class TableScan {
 public:
  TableScan(Pager& pager, const TableDef& table) : pager_(pager), table_(table) {}

  // Moves to the next live row. Returns false at the end; a failure is in status().
  bool Next();
  const Status& status() const { return status_; }
  // The row's location as indexes and bookmarks name it (its header slot).
  RowLocation location() const { return location_; }
  Bytes row() const { return row_; }

 private:
  Status Start();
  Result<bool> TrySlot();
  // Page `pages_[index]`: through the cache for the first few pages (a small
  // table, the catalog, stays there), then read ahead in runs of
  // consecutive pages, past the cache, so that a long scan costs one read of
  // the file per run instead of one a page.
  Result<PageRef> ReadPage(size_t index);

  Pager& pager_;
  const TableDef& table_;
  bool started_ = false;
  Status status_;
  std::vector<uint32_t> pages_;
  size_t page_index_ = 0;
  // Pages read ahead: pages_[ahead_first_, ahead_first_ + ahead_count_).
  std::vector<uint8_t> ahead_;
  size_t ahead_first_ = 0, ahead_count_ = 0;
  std::optional<DataPage> page_;
  uint16_t slot_count_ = 0;
  uint16_t next_slot_ = 0;
  RowLocation location_;
  PageRef row_holder_;
  Bytes row_;
};

}  // namespace zorpa::jet
