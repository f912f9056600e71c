// Keeping an index B-tree right while rows change: entries inserted and
// removed in key order, pages split and merged away, node entries, tails and
// the leaf chain maintained, pages taken and given back through the usage
// maps. Every call runs inside the pager's current write.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/jet/format/data_page.h"
#include "platform/jet/index/index_page.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// Decoded index pages, kept from one change to the next and from one write to
// the next, so that a commit decodes only the pages that changed since. Each
// is kept with the pager's stamp of the bytes it was decoded from (or encoded
// to): once the page changes in any other way (another program's commit, a
// write rolled back, a change made without this cache) it is decoded again.
class IndexPageCache {
 public:
  // Called as each operation on a tree starts: the pages returned by Find and
  // Put stay valid until the next call.
  void Begin(Pager& pager);
  // The page as decoded for the table of tdef page `owner`, or null.
  IndexPage* Find(Pager& pager, uint32_t owner, uint32_t page);
  // Keeps `page` (its bytes as the pager holds them now) and returns it.
  IndexPage* Put(Pager& pager, uint32_t owner, IndexPage page);
  // After the page's bytes were written from `page` (the one kept, or a copy).
  void Stored(Pager& pager, uint32_t owner, const IndexPage& page);
  void Forget(uint32_t page) { pages_.erase(page); }
  void Clear() { pages_.clear(); }
  size_t size() const { return pages_.size(); }

  // At most this many pages are kept (a few megabytes).
  static constexpr size_t kMaxPages = 1024;

 private:
  struct Entry {
    IndexPage page;
    uint32_t owner = 0;
    uint64_t stamp = 0;
  };
  uint64_t epoch_ = ~uint64_t(0);
  std::unordered_map<uint32_t, Entry> pages_;
};

// Inserts the entry key ‖ row. Does not check uniqueness (see FindEqualKey).
// `key_is_new` (optional) receives whether no other entry had the same key,
// for the distinct-keys counter of the table definition.
Status InsertIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index,
                        std::span<const uint8_t> key, RowLocation row, bool* key_is_new = nullptr,
                        IndexPageCache* cache = nullptr);

// Removes exactly the entry key ‖ row; Corrupt when it is not there.
Status DeleteIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index,
                        std::span<const uint8_t> key, RowLocation row, IndexPageCache* cache = nullptr);

// The row of an entry whose key equals `key`, other than `except`, if any.
Result<std::optional<RowLocation>> FindEqualKey(Pager& pager, const TableDef& table, const RealIndexDef& index,
                                                std::span<const uint8_t> key, std::optional<RowLocation> except,
                                                IndexPageCache* cache = nullptr);

// Rebuilds the whole tree from `entries` (sorted, as CompareEntries orders
// them): leaves packed full, node levels above them with tails, the root on
// the index's root page; the old pages are given back. For filling a table
// with many rows in one write.
Status RebuildIndex(Pager& pager, const TableDef& table, const RealIndexDef& index, std::vector<IndexEntry> entries);

// The same from entries given one at a time, in CompareEntries order,
// holding only a few pages of them: each leaf is written once the next one
// has begun, and of the leaves only their last entries are kept, one a page,
// for the levels above. The old pages go back at the first call. Each call
// runs inside a write of the pager; a build may go on over several writes.
class IndexRebuild {
 public:
  IndexRebuild(Pager& pager, const TableDef& table, const RealIndexDef& index);
  Status Add(IndexEntry entry);
  Status Finish();

 private:
  static constexpr size_t kPendingPages = 4;  // entries cut into leaves once they fill this many
  Status Start();
  Status Cut(bool all);
  Status Take(std::vector<IndexEntry> run);
  Status WriteHeld(uint32_t next);

  Pager& pager_;
  const TableDef& table_;
  const RealIndexDef& index_;
  bool started_ = false;
  std::vector<IndexEntry> pending_;
  size_t pending_bytes_ = 0;
  size_t cut_at_;  // pending bytes (entries counted whole) that call for a cut
  std::optional<std::vector<IndexEntry>> held_;  // the last leaf, not written yet
  uint32_t held_page_ = 0;                       // its page, 0 until a second leaf comes
  uint32_t previous_page_ = 0;
  std::vector<std::pair<uint32_t, IndexEntry>> leaves_;  // each leaf written: its page and last entry
};

// Inserts `entries` (in CompareEntries order, none there already) in one
// pass down the tree: each page under which some of them go is changed and
// written once for all of them, not once an entry. `new_keys` (optional)
// receives how many had a key no other entry had, for the distinct-keys
// counter. For the rows of a batch, added to a table that may be large.
Status InsertIndexEntries(Pager& pager, const TableDef& table, const RealIndexDef& index,
                          const std::vector<IndexEntry>& entries, uint32_t* new_keys = nullptr,
                          IndexPageCache* cache = nullptr);

// Every entry of an index, in order.
Result<std::vector<IndexEntry>> ReadAllEntries(Pager& pager, const TableDef& table, const RealIndexDef& index);

}  // namespace zorpa::jet
