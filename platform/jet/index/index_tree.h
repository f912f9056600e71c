// Reading an index B-tree: a cursor that descends from the root to a key and
// then walks the leaf level in order, and a walk over every page of the tree
// for the consistency checker. A damaged file gives a Corrupt status, never a
// loop without end: depths are bounded and pages already seen are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "platform/jet/index/index_page.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// Deeper than any tree a file of at most 2 GB can hold.
inline constexpr int kMaxIndexDepth = 32;

// Reads index page `number` and checks that it belongs to the table whose
// definition starts at `tdef_page`.
Result<IndexPage> ReadIndexPage(Pager& pager, uint32_t tdef_page, uint32_t number);

class IndexCursor {
 public:
  // Keeps what it needs of `table` and `index`: they may go away afterwards.
  IndexCursor(Pager& pager, const TableDef& table, const RealIndexDef& index);

  // The first entry of the index (none when the index is empty).
  Status SeekFirst();
  // The first entry whose key is ≥ `key` (unsigned byte order), found by
  // descending from the root.
  Status Seek(std::span<const uint8_t> key);
  // The first entry whose key ‖ row pointer is ≥ `key` ‖ `row`: the exact
  // place of an entry, for changing it.
  Status SeekEntry(std::span<const uint8_t> key, RowLocation row);

  // Positioned on an entry (false past the end, on an empty index, after a failure).
  bool Valid() const { return leaf_.has_value() && position_ < leaf_->entries.size(); }
  const IndexEntry& entry() const { return leaf_->entries[position_]; }
  // The leaf page holding the current entry and the entry's place in it.
  const IndexPage& leaf() const { return *leaf_; }
  size_t position() const { return position_; }

  // The next entry in order, following the leaves' `next` chain.
  Status Next();

 private:
  using AtOrAfter = std::function<bool(const IndexEntry&)>;
  Status Descend(const AtOrAfter& at_or_after);
  // Moves along the leaf chain until an entry satisfies `at_or_after` or the chain ends.
  Status SettleOn(const AtOrAfter& at_or_after);
  Status MoveToNextLeaf();
  Status Fail(Status s);

  Pager& pager_;
  uint32_t tdef_page_;
  uint32_t root_page_;
  std::optional<IndexPage> leaf_;
  size_t position_ = 0;
  std::unordered_set<uint32_t> leaves_seen_;  // since the last seek: a loop in `next` is refused
};

// Visits every page of the tree once, depth first (children left to right,
// the tail last), calling `visit(page, depth)` with the root at depth 0.
// Refuses cycles and pages reached twice, a child that is not an index page
// of this table, leaves at different depths, node entries that differ from
// the last entry under their child (the child's own last entry when it is a
// leaf), entries outside the range their parent gives, and a leaf chain
// (prev/next) that does not link the leaves left to right.
Status VisitIndexTree(Pager& pager, const TableDef& table, const RealIndexDef& index,
                      const std::function<Status(const IndexPage&, int depth)>& visit);

}  // namespace zorpa::jet
