#include "platform/jet/index_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/jet/index_page.h"
#include "platform/jet/index_tree.h"
#include "platform/jet/page_allocation.h"

namespace zorpa::jet {
namespace {

constexpr size_t kRowPointerSize = 4;
constexpr size_t kChildPointerSize = 4;

size_t EntrySize(const IndexEntry& e, bool leaf) {
  return e.key.size() + kRowPointerSize + (leaf ? 0 : kChildPointerSize);
}

size_t EntriesSize(const IndexPage& p) {
  size_t total = 0;
  for (const IndexEntry& e : p.entries) total += EntrySize(e, p.leaf);
  return total;
}

bool Fits(const Format& f, const IndexPage& p) { return EntriesSize(p) <= f.index_usable_area; }

// Lays a page out as Access does, entries stored whole (no shared prefix),
// into `page` (a whole page buffer).
void EncodeIndexPage(const Format& f, uint32_t tdef_page, const IndexPage& p, Page* page) {
  uint8_t* b = page->data();
  const uint32_t old_end = f.page_size - std::min<uint32_t>(U16(Bytes(*page), 2), f.page_size);
  std::fill(b, b + f.index_entries_offset, 0);
  b[0] = p.leaf ? kPageIndexLeaf : kPageIndexNode;
  b[1] = 0x01;
  PutU32(b + 4, tdef_page);
  PutU32(b + f.index_prev_offset, p.prev);
  PutU32(b + f.index_next_offset, p.next);
  PutU32(b + f.index_tail_offset, p.leaf ? 0 : p.tail);
  b[f.index_level_offset] = p.leaf ? 0 : 1;
  uint8_t* area = b + f.index_entries_offset;
  uint8_t* bitmap = b + f.index_bitmap_offset;
  size_t at = 0;
  for (const IndexEntry& e : p.entries) {
    if (!e.key.empty()) std::memcpy(area + at, e.key.data(), e.key.size());
    at += e.key.size();
    PutU24BE(area + at, e.row.page);
    area[at + 3] = uint8_t(e.row.slot);
    at += kRowPointerSize;
    if (!p.leaf) {
      PutU32BE(area + at, e.child);
      at += kChildPointerSize;
    }
    bitmap[at / 8] |= uint8_t(1u << (at % 8));
  }
  // Whatever lay past the new end (a longer page before) is cleared.
  const size_t end = f.index_entries_offset + at;
  const size_t clear_to = std::max<size_t>(end, std::max<uint32_t>(old_end, f.index_entries_offset));
  std::fill(b + end, b + std::min<size_t>(clear_to, f.page_size), 0);
  PutU16(b + 2, uint16_t(f.page_size - end));
}

IndexEntry Target(std::span<const uint8_t> key, RowLocation row) {
  IndexEntry e;
  e.key.assign(key.begin(), key.end());
  e.row = row;
  return e;
}

// What a change below a page means for the entry naming that page in its parent.
struct Outcome {
  std::optional<IndexEntry> new_last;  // the last entry under the page changed to this
  std::optional<IndexEntry> split_off;  // a new page holding the first half, to name just before
  bool emptied = false;                 // the page was removed
};

class Tree {
 public:
  Tree(Pager& pager, const TableDef& table, const RealIndexDef& index, IndexPageCache* cache)
      : pager_(pager), f_(pager.format()), table_(table), index_(index), cache_(cache ? cache : &own_cache_) {}

  Status Insert(const IndexEntry& target, bool* key_is_new) {
    key_is_new_ = key_is_new;
    ZORPA_ASSIGN_OR_RETURN(Outcome ignored, InsertBelow(index_.root_page, target, 0));
    return Status::Ok();
  }

  Status Delete(const IndexEntry& target) {
    ZORPA_ASSIGN_OR_RETURN(Outcome ignored, DeleteBelow(index_.root_page, target, 0));
    return Status::Ok();
  }

  // The row of an entry with exactly `key`, other than `except`.
  Result<std::optional<RowLocation>> FindEqual(const IndexEntry& lowest, std::optional<RowLocation> except) {
    uint32_t number = index_.root_page;
    for (int depth = 0;; ++depth) {
      if (depth >= kMaxIndexDepth) return Status::Corrupt("index trop profond");
      ZORPA_ASSIGN_OR_RETURN(IndexPage * p, Load(number));
      if (p->leaf) break;
      ZORPA_ASSIGN_OR_RETURN(int child, ChildFor(*p, lowest));
      number = child < 0 ? p->tail : p->entries[size_t(child)].child;
    }
    for (int hops = 0; number != 0 && hops < 1000000; ++hops) {
      ZORPA_ASSIGN_OR_RETURN(IndexPage * leaf, Load(number));
      if (!leaf->leaf) return Status::Corrupt("page d'index " + std::to_string(number) + " : feuille attendue");
      for (auto at = Position(leaf->entries, lowest); at != leaf->entries.end(); ++at) {
        if (at->key != lowest.key) return std::optional<RowLocation>();
        if (!except || !(at->row == *except)) return std::optional<RowLocation>(at->row);
      }
      number = leaf->next;
    }
    return std::optional<RowLocation>();
  }

 private:
  // The decoded page, kept for the rest of the write; changes to it reach the file through Store.
  Result<IndexPage*> Load(uint32_t number) {
    if (IndexPage* cached = cache_->Find(pager_, number)) return cached;
    ZORPA_ASSIGN_OR_RETURN(IndexPage p, ReadIndexPage(pager_, table_.tdef_page, number));
    return cache_->Put(pager_, std::move(p));
  }

  IndexPage* Fresh(uint32_t number, bool leaf) {
    IndexPage p;
    p.number = number;
    p.leaf = leaf;
    return cache_->Put(pager_, std::move(p));
  }

  Status Store(const IndexPage& p) {
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(p.number));
    EncodeIndexPage(f_, table_.tdef_page, p, page);
    return Status::Ok();
  }

  Result<uint32_t> NewPage() {
    ZORPA_ASSIGN_OR_RETURN(uint32_t number, AllocatePage(pager_));
    ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, index_.usage_map, number, true));
    return number;
  }

  Status DropPage(uint32_t number) {
    cache_->Forget(number);
    ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, index_.usage_map, number, false));
    return FreePage(pager_, number);
  }

  Status Relink(uint32_t number, uint32_t prev, uint32_t next) {
    if (number == 0) return Status::Ok();
    ZORPA_ASSIGN_OR_RETURN(IndexPage * p, Load(number));
    if (prev != UINT32_MAX) p->prev = prev;
    if (next != UINT32_MAX) p->next = next;
    return Store(*p);
  }

  // The child of a node page that `target` belongs under: an entry's index, or -1 for the tail.
  static Result<int> ChildFor(const IndexPage& p, const IndexEntry& target) {
    auto at = std::lower_bound(p.entries.begin(), p.entries.end(), target,
                               [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; });
    if (at != p.entries.end()) return int(at - p.entries.begin());
    if (p.tail != 0) return -1;
    if (p.entries.empty()) return Status::Corrupt("page d'index " + std::to_string(p.number) + " : nœud vide");
    return int(p.entries.size() - 1);
  }

  static bool IsLastChild(const IndexPage& p, int child) {
    return child < 0 || (p.tail == 0 && size_t(child) + 1 == p.entries.size());
  }

  static std::vector<IndexEntry>::iterator Position(std::vector<IndexEntry>& entries, const IndexEntry& target) {
    return std::lower_bound(entries.begin(), entries.end(), target,
                            [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; });
  }

  Result<Outcome> InsertBelow(uint32_t number, const IndexEntry& target, int depth) {
    if (depth >= kMaxIndexDepth) return Status::Corrupt("index trop profond");
    ZORPA_ASSIGN_OR_RETURN(IndexPage * page, Load(number));
    IndexPage& p = *page;
    bool last_changed = false;
    std::optional<IndexEntry> node_new_last;
    if (p.leaf) {
      auto at = Position(p.entries, target);
      if (at != p.entries.end() && CompareEntries(*at, target) == 0) return Status::Corrupt("l'entrée d'index existe déjà");
      if (key_is_new_) {
        bool same_before = at != p.entries.begin() && (at - 1)->key == target.key;
        bool same_after = at != p.entries.end() && at->key == target.key;
        *key_is_new_ = !same_before && !same_after;
      }
      last_changed = at == p.entries.end();
      p.entries.insert(at, target);
    } else {
      ZORPA_ASSIGN_OR_RETURN(int child, ChildFor(p, target));
      uint32_t child_page = child < 0 ? p.tail : p.entries[size_t(child)].child;
      ZORPA_ASSIGN_OR_RETURN(Outcome below, InsertBelow(child_page, target, depth + 1));
      if (below.new_last) {
        if (child >= 0) {
          p.entries[size_t(child)].key = below.new_last->key;
          p.entries[size_t(child)].row = below.new_last->row;
        }
        if (IsLastChild(p, child)) node_new_last = below.new_last;
      }
      if (below.split_off) {
        size_t at = child < 0 ? p.entries.size() : size_t(child);
        p.entries.insert(p.entries.begin() + long(at), *below.split_off);
      }
    }
    Outcome out;
    if (last_changed) out.new_last = p.entries.back();
    if (node_new_last) out.new_last = node_new_last;
    if (out.new_last) out.new_last->child = 0;
    if (Fits(f_, p)) {
      ZORPA_RETURN_IF_ERROR(Store(p));
      return out;
    }
    if (depth == 0) {
      ZORPA_RETURN_IF_ERROR(SplitRoot(p));
      return Outcome{};
    }
    ZORPA_ASSIGN_OR_RETURN(out.split_off, SplitOffFirstHalf(p));
    return out;
  }

  // Moves the first half of an overfull page to a new page linked before it;
  // returns the parent entry naming the new page.
  Result<IndexEntry> SplitOffFirstHalf(IndexPage& p) {
    ZORPA_ASSIGN_OR_RETURN(uint32_t number, NewPage());
    IndexPage& left = *Fresh(number, p.leaf);
    size_t half = p.entries.size() / 2;
    left.entries.assign(p.entries.begin(), p.entries.begin() + long(half));
    p.entries.erase(p.entries.begin(), p.entries.begin() + long(half));
    left.prev = p.prev;
    left.next = p.number;
    ZORPA_RETURN_IF_ERROR(Relink(p.prev, UINT32_MAX, left.number));
    p.prev = left.number;
    ZORPA_RETURN_IF_ERROR(Store(left));
    ZORPA_RETURN_IF_ERROR(Store(p));
    IndexEntry entry = left.entries.back();
    entry.child = left.number;
    return entry;
  }

  // The root keeps its page number: its entries go to two new pages below it.
  Status SplitRoot(IndexPage& root) {
    ZORPA_ASSIGN_OR_RETURN(uint32_t left_number, NewPage());
    ZORPA_ASSIGN_OR_RETURN(uint32_t right_number, NewPage());
    IndexPage& left = *Fresh(left_number, root.leaf);
    IndexPage& right = *Fresh(right_number, root.leaf);
    size_t half = root.entries.size() / 2;
    left.entries.assign(root.entries.begin(), root.entries.begin() + long(half));
    right.entries.assign(root.entries.begin() + long(half), root.entries.end());
    right.tail = root.tail;
    left.next = right.number;
    right.prev = left.number;
    ZORPA_RETURN_IF_ERROR(Store(left));
    ZORPA_RETURN_IF_ERROR(Store(right));
    IndexEntry entry = left.entries.back();
    entry.child = left.number;
    root.leaf = false;
    root.entries = {entry};
    root.tail = right.number;
    root.prev = root.next = 0;
    return Store(root);
  }

  Result<Outcome> DeleteBelow(uint32_t number, const IndexEntry& target, int depth) {
    if (depth >= kMaxIndexDepth) return Status::Corrupt("index trop profond");
    ZORPA_ASSIGN_OR_RETURN(IndexPage * page, Load(number));
    IndexPage& p = *page;
    Outcome out;
    if (p.leaf) {
      auto at = Position(p.entries, target);
      if (at == p.entries.end() || CompareEntries(*at, target) != 0)
        return Status::Corrupt("entrée d'index introuvable pour la ligne " + std::to_string(target.row.slot) +
                               " de la page " + std::to_string(target.row.page));
      bool was_last = at + 1 == p.entries.end();
      p.entries.erase(at);
      if (was_last && !p.entries.empty()) out.new_last = p.entries.back();
    } else {
      ZORPA_ASSIGN_OR_RETURN(int child, ChildFor(p, target));
      const bool last_child = IsLastChild(p, child);
      uint32_t child_page = child < 0 ? p.tail : p.entries[size_t(child)].child;
      ZORPA_ASSIGN_OR_RETURN(Outcome below, DeleteBelow(child_page, target, depth + 1));
      if (below.emptied) {
        if (child >= 0) {
          p.entries.erase(p.entries.begin() + child);
          if (last_child && !p.entries.empty()) out.new_last = p.entries.back();
        } else if (!p.entries.empty()) {
          out.new_last = p.entries.back();  // the last entry's child becomes the tail
          p.tail = p.entries.back().child;
          p.entries.pop_back();
        } else {
          p.tail = 0;
        }
      } else if (below.new_last) {
        if (child >= 0) {
          p.entries[size_t(child)].key = below.new_last->key;
          p.entries[size_t(child)].row = below.new_last->row;
        }
        if (last_child) out.new_last = below.new_last;
      }
    }
    if (out.new_last) out.new_last->child = 0;
    const bool empty = p.entries.empty() && (p.leaf || p.tail == 0);
    if (empty && depth > 0) {
      ZORPA_RETURN_IF_ERROR(Relink(p.prev, UINT32_MAX, p.next));
      ZORPA_RETURN_IF_ERROR(Relink(p.next, p.prev, UINT32_MAX));
      ZORPA_RETURN_IF_ERROR(DropPage(p.number));
      return Outcome{std::nullopt, std::nullopt, true};
    }
    if (empty) {  // an empty root stays, as an empty leaf
      p.leaf = true;
      p.tail = p.prev = p.next = 0;
      ZORPA_RETURN_IF_ERROR(Store(p));
      return Outcome{};
    }
    if (depth == 0 && !p.leaf && p.entries.empty()) {
      ZORPA_RETURN_IF_ERROR(CollapseRoot(p));
      return Outcome{};
    }
    ZORPA_RETURN_IF_ERROR(Store(p));
    return out;
  }

  // A root left with a single child (its tail) takes that child's place.
  Status CollapseRoot(IndexPage& root) {
    ZORPA_ASSIGN_OR_RETURN(IndexPage * only, Load(root.tail));
    const uint32_t root_number = root.number, freed = only->number;
    root = *only;
    root.number = root_number;
    root.prev = root.next = 0;
    ZORPA_RETURN_IF_ERROR(Store(root));
    return DropPage(freed);
  }

  Pager& pager_;
  const Format& f_;
  const TableDef& table_;
  const RealIndexDef& index_;
  IndexPageCache own_cache_;
  IndexPageCache* cache_;
  bool* key_is_new_ = nullptr;
};

}  // namespace

IndexPage* IndexPageCache::Find(const Pager& pager, uint32_t page) {
  if (serial_ != pager.write_serial() || !pager.in_write()) {
    pages_.clear();
    serial_ = pager.write_serial();
    return nullptr;
  }
  auto it = pages_.find(page);
  return it == pages_.end() ? nullptr : &it->second;
}

IndexPage* IndexPageCache::Put(const Pager& pager, IndexPage page) {
  if (serial_ != pager.write_serial()) {
    pages_.clear();
    serial_ = pager.write_serial();
  }
  uint32_t number = page.number;
  return &(pages_[number] = std::move(page));
}

Status InsertIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index, std::span<const uint8_t> key,
                        RowLocation row, bool* key_is_new, IndexPageCache* cache) {
  return Tree(pager, table, index, cache).Insert(Target(key, row), key_is_new);
}

Status DeleteIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index, std::span<const uint8_t> key,
                        RowLocation row, IndexPageCache* cache) {
  return Tree(pager, table, index, cache).Delete(Target(key, row));
}

Result<std::optional<RowLocation>> FindEqualKey(Pager& pager, const TableDef& table, const RealIndexDef& index,
                                                std::span<const uint8_t> key, std::optional<RowLocation> except,
                                                IndexPageCache* cache) {
  return Tree(pager, table, index, cache).FindEqual(Target(key, RowLocation{0, 0}), except);
}

namespace {

// Packs children (each with the last entry under it) into pages of one level.
struct Built {
  uint32_t page;
  IndexEntry last;  // the last entry under the page
};

class Rebuilder {
 public:
  Rebuilder(Pager& pager, const TableDef& table, const RealIndexDef& index)
      : pager_(pager), f_(pager.format()), table_(table), index_(index) {}

  Status Run(std::vector<IndexEntry> entries) {
    ZORPA_RETURN_IF_ERROR(FreeOldPages());
    // Leaves hold about nine tenths of what fits, leaving room for later inserts.
    const size_t budget = f_.index_usable_area * 9 / 10;
    std::vector<std::vector<IndexEntry>> groups = Group(std::move(entries), true, budget);
    bool leaf = true;
    while (true) {
      if (groups.size() <= 1) return WriteRoot(groups.empty() ? std::vector<IndexEntry>{} : std::move(groups[0]), leaf);
      ZORPA_ASSIGN_OR_RETURN(std::vector<Built> level, WriteLevel(std::move(groups), leaf));
      std::vector<IndexEntry> parents;
      for (Built& b : level) {
        b.last.child = b.page;
        parents.push_back(std::move(b.last));
      }
      groups = Group(std::move(parents), false, budget);
      leaf = false;
    }
  }

 private:
  Status FreeOldPages() {
    std::vector<uint32_t> old;
    ZORPA_RETURN_IF_ERROR(VisitIndexTree(pager_, table_, index_, [&](const IndexPage& p, int depth) -> Status {
      if (depth > 0) old.push_back(p.number);
      return Status::Ok();
    }));
    for (uint32_t number : old) {
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, index_.usage_map, number, false));
      ZORPA_RETURN_IF_ERROR(FreePage(pager_, number));
    }
    return Status::Ok();
  }

  // Cuts a sorted run of entries into pages' worth.
  std::vector<std::vector<IndexEntry>> Group(std::vector<IndexEntry> entries, bool leaf, size_t budget) {
    std::vector<std::vector<IndexEntry>> groups(1);
    size_t used = 0;
    for (IndexEntry& e : entries) {
      size_t size = EntrySize(e, leaf);
      if (used + size > budget && !groups.back().empty()) {
        groups.emplace_back();
        used = 0;
      }
      used += size;
      groups.back().push_back(std::move(e));
    }
    if (groups.back().empty()) groups.pop_back();
    return groups;
  }

  // Node pages name every child but the last by an entry; the last is the tail.
  void Fill(IndexPage* p, std::vector<IndexEntry> group, bool leaf) {
    p->leaf = leaf;
    if (!leaf) {
      p->tail = group.back().child;
      group.pop_back();
    }
    p->entries = std::move(group);
  }

  Result<std::vector<Built>> WriteLevel(std::vector<std::vector<IndexEntry>> groups, bool leaf) {
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < groups.size(); ++i) {
      ZORPA_ASSIGN_OR_RETURN(uint32_t n, AllocatePage(pager_));
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, index_.usage_map, n, true));
      numbers.push_back(n);
    }
    std::vector<Built> built;
    for (size_t i = 0; i < groups.size(); ++i) {
      IndexEntry last = groups[i].back();
      last.child = 0;
      IndexPage p;
      p.number = numbers[i];
      p.prev = i > 0 ? numbers[i - 1] : 0;
      p.next = i + 1 < numbers.size() ? numbers[i + 1] : 0;
      Fill(&p, std::move(groups[i]), leaf);
      ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(p.number));
      EncodeIndexPage(f_, table_.tdef_page, p, page);
      built.push_back(Built{numbers[i], std::move(last)});
    }
    return built;
  }

  Status WriteRoot(std::vector<IndexEntry> group, bool leaf) {
    IndexPage root;
    root.number = index_.root_page;
    if (!group.empty()) Fill(&root, std::move(group), leaf);
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(root.number));
    EncodeIndexPage(f_, table_.tdef_page, root, page);
    return Status::Ok();
  }

  Pager& pager_;
  const Format& f_;
  const TableDef& table_;
  const RealIndexDef& index_;
};

}  // namespace

Status RebuildIndex(Pager& pager, const TableDef& table, const RealIndexDef& index, std::vector<IndexEntry> entries) {
  return Rebuilder(pager, table, index).Run(std::move(entries));
}

Result<std::vector<IndexEntry>> ReadAllEntries(Pager& pager, const TableDef& table, const RealIndexDef& index) {
  std::vector<IndexEntry> entries;
  IndexCursor cursor(pager, table, index);
  Status s = cursor.SeekFirst();
  while (s.ok() && cursor.Valid()) {
    entries.push_back(cursor.entry());
    s = cursor.Next();
  }
  if (!s.ok()) return s;
  return entries;
}

void InitEmptyLeaf(const Format& format, uint32_t tdef_page, Page* page) {
  page->assign(format.page_size, 0);
  EncodeIndexPage(format, tdef_page, IndexPage{}, page);
}

}  // namespace zorpa::jet
