#include "platform/jet/index/index_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/jet/index/index_page.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/format/page_allocation.h"

namespace zorpa::jet {
namespace {

// Cuts a sorted run of entries into consecutive runs that each take at most
// `budget` bytes once written (shared prefix left out), greedily: each run
// as long as it can be. A run's size only grows as it takes more entries (its
// shared prefix can only shrink), so this gives the fewest runs for the
// budget. An entry larger than the budget gets a run of its own; larger than
// a page, it is an error. Gives where each run starts.
Result<std::vector<size_t>> RunStarts(const Format& f, std::span<const IndexEntry> entries, bool leaf, size_t budget) {
  std::vector<size_t> starts;
  size_t whole = 0;  // the bytes of the current run's entries stored whole
  for (size_t k = 0; k < entries.size(); ++k) {
    const size_t size = IndexEntrySize(entries[k], leaf);
    if (size > f.index_usable_area)
      return Status::InvalidArgument("une entrée d'index de " + std::to_string(size) +
                                     " octets ne tient sur aucune page d'index (" +
                                     std::to_string(f.index_usable_area) + " octets au plus)");
    if (!starts.empty()) {
      const size_t first = starts.back(), count = k - first + 1;
      // The shared prefix of a sorted run is that of its first and last entries.
      const size_t prefix = SharedPrefixLength(f, entries.subspan(first, count));
      if (whole + size - (count - 1) * prefix <= budget) {
        whole += size;
        continue;
      }
    }
    starts.push_back(k);
    whole = size;
  }
  return starts;
}

std::vector<std::vector<IndexEntry>> Cut(std::vector<IndexEntry> entries, const std::vector<size_t>& starts) {
  std::vector<std::vector<IndexEntry>> runs(starts.size());
  for (size_t r = 0; r < starts.size(); ++r) {
    const size_t end = r + 1 < starts.size() ? starts[r + 1] : entries.size();
    runs[r].assign(std::make_move_iterator(entries.begin() + long(starts[r])),
                   std::make_move_iterator(entries.begin() + long(end)));
  }
  return runs;
}

Result<std::vector<std::vector<IndexEntry>>> Pack(const Format& f, std::vector<IndexEntry> entries, bool leaf,
                                                  size_t budget) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<size_t> starts, RunStarts(f, entries, leaf, budget));
  return Cut(std::move(entries), starts);
}

// Where the fewest runs that fit on pages start, the runs as even as they
// can be: the smallest budget that still gives that number of runs.
Result<std::vector<size_t>> EvenRunStarts(const Format& f, std::span<const IndexEntry> entries, bool leaf) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<size_t> fewest, RunStarts(f, entries, leaf, f.index_usable_area));
  if (fewest.size() < 2) return fewest;
  size_t low = 1, high = f.index_usable_area;  // `high` always gives the fewest runs
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    ZORPA_ASSIGN_OR_RETURN(std::vector<size_t> runs, RunStarts(f, entries, leaf, middle));
    if (runs.size() <= fewest.size()) high = middle;
    else low = middle + 1;
  }
  return RunStarts(f, entries, leaf, high);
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
  // New pages holding entries that came before the page's own (it overflowed),
  // in order: the parent entries naming them, to go just before the page's.
  std::vector<IndexEntry> split_off;
  bool emptied = false;                 // the page was removed
};

class Tree {
 public:
  Tree(Pager& pager, const TableDef& table, const RealIndexDef& index, IndexPageCache* cache)
      : pager_(pager), f_(pager.format()), table_(table), index_(index), cache_(cache ? cache : &own_cache_) {}

  Status Insert(const IndexEntry& target, bool* key_is_new) {
    cache_->Begin(pager_);
    key_is_new_ = key_is_new;
    return Done(InsertBelow(index_.root_page, target, 0).status());
  }

  Status Delete(const IndexEntry& target) {
    cache_->Begin(pager_);
    return Done(DeleteBelow(index_.root_page, target, 0).status());
  }

  // The row of an entry with exactly `key`, other than `except`.
  Result<std::optional<RowLocation>> FindEqual(const IndexEntry& lowest, std::optional<RowLocation> except) {
    cache_->Begin(pager_);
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

  // Entries in order, none there already: each page under which some of them
  // go is changed once, for all of them.
  Status InsertAll(const std::vector<IndexEntry>& entries, uint32_t* new_keys) {
    if (entries.empty()) return Status::Ok();
    cache_->Begin(pager_);
    new_keys_ = new_keys;
    // Entries that all come after the index's own are added the way an
    // AutoNumber's are, keeping the pages before them full.
    Result<std::optional<IndexEntry>> last = LastOfIndex();
    Status status = last.status();
    if (status.ok()) {
      appending_ = !*last || CompareEntries(**last, entries.front()) < 0;
      status = InsertGroup(index_.root_page, entries, 0).status();
    }
    new_keys_ = nullptr;
    return Done(status);
  }

 private:
  // A change that stopped half way may have changed decoded pages that never
  // reached their pages (a write may go on past a step that failed before
  // changing any page): nothing decoded is kept after it.
  Status Done(Status status) {
    if (!status.ok()) cache_->Clear();
    return status;
  }

  // The decoded page, kept for the rest of the write; changes to it reach the file through Store.
  Result<IndexPage*> Load(uint32_t number) {
    if (IndexPage* cached = cache_->Find(pager_, table_.tdef_page, number)) return cached;
    ZORPA_ASSIGN_OR_RETURN(IndexPage p, ReadIndexPage(pager_, table_.tdef_page, number));
    return cache_->Put(pager_, table_.tdef_page, std::move(p));
  }

  IndexPage* Fresh(uint32_t number, bool leaf) {
    IndexPage p;
    p.number = number;
    p.leaf = leaf;
    p.owner_tdef = table_.tdef_page;
    return cache_->Put(pager_, table_.tdef_page, std::move(p));
  }

  Status Store(const IndexPage& p) {
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(p.number));
    ZORPA_RETURN_IF_ERROR(EncodeIndexPage(f_, table_.tdef_page, p, page));
    cache_->Stored(pager_, table_.tdef_page, p);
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
    // Only the links change: the page keeps the layout it has, whoever wrote it.
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(p->number));
    ZORPA_RETURN_IF_ERROR(SetIndexPageLinks(f_, page, p->prev, p->next));
    cache_->Stored(pager_, table_.tdef_page, *p);
    return Status::Ok();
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

  // What the parent must do for a change below child `child` of node `p`
  // (an entry's index, or -1 for the tail): the entry naming the child takes
  // its new last entry, the pages split off it get entries just before it.
  static void TakeOutcome(IndexPage& p, int child, const Outcome& below, std::optional<IndexEntry>* node_new_last) {
    if (below.new_last) {
      if (child >= 0) {
        p.entries[size_t(child)].key = below.new_last->key;
        p.entries[size_t(child)].row = below.new_last->row;
      }
      if (IsLastChild(p, child)) *node_new_last = below.new_last;
    }
    if (!below.split_off.empty()) {
      size_t at = child < 0 ? p.entries.size() : size_t(child);
      p.entries.insert(p.entries.begin() + long(at), below.split_off.begin(), below.split_off.end());
    }
  }

  Result<Outcome> InsertBelow(uint32_t number, const IndexEntry& target, int depth) {
    if (depth >= kMaxIndexDepth) return Status::Corrupt("index trop profond");
    ZORPA_ASSIGN_OR_RETURN(IndexPage * page, Load(number));
    IndexPage& p = *page;
    Outcome out;
    if (p.leaf) {
      auto at = Position(p.entries, target);
      if (at != p.entries.end() && CompareEntries(*at, target) == 0) return Status::Corrupt("l'entrée d'index existe déjà");
      if (key_is_new_) {
        bool same_before = at != p.entries.begin() && (at - 1)->key == target.key;
        bool same_after = at != p.entries.end() && at->key == target.key;
        // At either end of the leaf, the equal key may be the neighbour's
        // (the cache keeps `p` where it is while they load).
        const uint32_t prev = p.prev, next = p.next;
        const bool first = at == p.entries.begin(), last = at == p.entries.end();
        if (first && !same_after && prev != 0) {
          ZORPA_ASSIGN_OR_RETURN(IndexPage * before, Load(prev));
          same_before = !before->entries.empty() && before->entries.back().key == target.key;
        }
        if (last && !same_before && next != 0) {
          ZORPA_ASSIGN_OR_RETURN(IndexPage * after, Load(next));
          same_after = !after->entries.empty() && after->entries.front().key == target.key;
        }
        *key_is_new_ = !same_before && !same_after;
      }
      if (at == p.entries.end()) out.new_last = target;
      appending_ = at == p.entries.end() && p.next == 0;
      p.entries.insert(at, target);
    } else {
      ZORPA_ASSIGN_OR_RETURN(int child, ChildFor(p, target));
      uint32_t child_page = child < 0 ? p.tail : p.entries[size_t(child)].child;
      ZORPA_ASSIGN_OR_RETURN(Outcome below, InsertBelow(child_page, target, depth + 1));
      // A node whose child kept its last entry and did not split is left as
      // it is: neither written nor journaled again.
      if (!below.new_last && below.split_off.empty()) return out;
      TakeOutcome(p, child, below, &out.new_last);
    }
    if (out.new_last) out.new_last->child = 0;
    ZORPA_RETURN_IF_ERROR(Settle(p, depth, &out));
    return out;
  }

  // The last entry of the whole index, none when it is empty.
  Result<std::optional<IndexEntry>> LastOfIndex() {
    ZORPA_ASSIGN_OR_RETURN(IndexPage * root, Load(index_.root_page));
    if (root->leaf && root->entries.empty()) return std::optional<IndexEntry>();
    ZORPA_ASSIGN_OR_RETURN(IndexEntry last, LastUnder(index_.root_page));
    return std::optional<IndexEntry>(std::move(last));
  }

  // InsertBelow for many entries at once, all of them belonging under page
  // `number`: a leaf takes them all, merged into its own; a node hands each
  // child its share, the last child first so that what a child's outcome
  // adds does not move the children before it. Then the page settles once.
  Result<Outcome> InsertGroup(uint32_t number, std::span<const IndexEntry> targets, int depth) {
    if (depth >= kMaxIndexDepth) return Status::Corrupt("index trop profond");
    ZORPA_ASSIGN_OR_RETURN(IndexPage * page, Load(number));
    IndexPage& p = *page;
    Outcome out;
    if (p.leaf) {
      std::vector<IndexEntry> merged;
      merged.reserve(p.entries.size() + targets.size());
      size_t a = 0;
      for (const IndexEntry& t : targets) {
        while (a < p.entries.size() && CompareEntries(p.entries[a], t) < 0) merged.push_back(std::move(p.entries[a++]));
        if (a < p.entries.size() && CompareEntries(p.entries[a], t) == 0)
          return Status::Corrupt("l'entrée d'index existe déjà");
        const bool same_before = !merged.empty() && merged.back().key == t.key;
        const bool same_after = a < p.entries.size() && p.entries[a].key == t.key;
        if (!same_before && !same_after && new_keys_) ++*new_keys_;
        merged.push_back(t);
        merged.back().child = 0;
      }
      const bool last_changed = a == p.entries.size();
      while (a < p.entries.size()) merged.push_back(std::move(p.entries[a++]));
      p.entries = std::move(merged);
      if (last_changed) out.new_last = p.entries.back();
    } else {
      std::vector<std::pair<int, size_t>> groups;  // (child, first target), in order
      for (size_t k = 0; k < targets.size(); ++k) {
        ZORPA_ASSIGN_OR_RETURN(int child, ChildFor(p, targets[k]));
        if (groups.empty() || groups.back().first != child) groups.emplace_back(child, k);
      }
      bool changed = false;
      for (size_t g = groups.size(); g-- > 0;) {
        const int child = groups[g].first;
        const size_t from = groups[g].second, to = g + 1 < groups.size() ? groups[g + 1].second : targets.size();
        const uint32_t child_page = child < 0 ? p.tail : p.entries[size_t(child)].child;
        ZORPA_ASSIGN_OR_RETURN(Outcome below, InsertGroup(child_page, targets.subspan(from, to - from), depth + 1));
        if (!below.new_last && below.split_off.empty()) continue;
        changed = true;
        TakeOutcome(p, child, below, &out.new_last);
      }
      if (!changed) return out;
    }
    if (out.new_last) out.new_last->child = 0;
    ZORPA_RETURN_IF_ERROR(Settle(p, depth, &out));
    return out;
  }

  // Writes a changed page back. One that no longer fits is cut into as many
  // pages as it needs: the root by moving its entries one level down, any
  // other page by splitting runs off its front (its last entry, and so the
  // entry or tail naming it in its parent, stay as they are).
  Status Settle(IndexPage& p, int depth, Outcome* out) {
    if (IndexEntriesFit(f_, p.entries, p.leaf)) return Store(p);
    if (depth == 0) return SplitRoot(p);
    ZORPA_ASSIGN_OR_RETURN(out->split_off, SplitOffFront(p));
    return Status::Ok();
  }

  // Where the runs of an overfull page start: as full as they can be when
  // entries are being added after every other one (see SplitOffFront), else
  // as even as they can be.
  Result<std::vector<size_t>> RunStartsFor(const IndexPage& p) const {
    if (appending_) return RunStarts(f_, p.entries, p.leaf, f_.index_usable_area);
    return EvenRunStarts(f_, p.entries, p.leaf);
  }

  // `count` new pages, taken before any entry moves.
  Result<std::vector<uint32_t>> NewPages(size_t count) {
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < count; ++i) {
      ZORPA_ASSIGN_OR_RETURN(uint32_t number, NewPage());
      numbers.push_back(number);
    }
    return numbers;
  }

  // Moves all but the last of the runs an overfull page is cut into to new
  // pages linked before it, in order; returns the parent entries naming them.
  // A page that overflowed from an entry added after every other one of the
  // index (an AutoNumber key) keeps its front pages full: the next entries
  // go to its end too, and a half-empty page would stay half empty.
  Result<std::vector<IndexEntry>> SplitOffFront(IndexPage& p) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<size_t> starts, RunStartsFor(p));
    if (starts.size() < 2) return Status::Corrupt("page d'index " + std::to_string(p.number) + " : elle ne tient pas sur une page");
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint32_t> numbers, NewPages(starts.size() - 1));
    // The page's entries move to their runs (none is copied).
    std::vector<std::vector<IndexEntry>> runs = Cut(std::move(p.entries), starts);
    std::vector<IndexPage*> front;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      IndexPage* left = Fresh(numbers[i], p.leaf);
      left->entries = std::move(runs[i]);
      front.push_back(left);
    }
    p.entries = std::move(runs.back());
    // The chain: p's old previous page, the new pages, then p.
    uint32_t prev = p.prev;
    ZORPA_RETURN_IF_ERROR(Relink(prev, UINT32_MAX, front.front()->number));
    std::vector<IndexEntry> named;
    for (size_t i = 0; i < front.size(); ++i) {
      IndexPage& left = *front[i];
      left.prev = prev;
      left.next = i + 1 < front.size() ? front[i + 1]->number : p.number;
      prev = left.number;
      ZORPA_RETURN_IF_ERROR(Store(left));
      IndexEntry entry = left.entries.back();
      entry.child = left.number;
      named.push_back(std::move(entry));
    }
    p.prev = prev;
    ZORPA_RETURN_IF_ERROR(Store(p));
    return named;
  }

  // The root keeps its page number: its entries go to new pages one level
  // below it, as many as they need, and it names them (the last as its tail).
  // When even those names do not fit on one page, once more one level down.
  Status SplitRoot(IndexPage& root) {
    for (int level = 0; !IndexEntriesFit(f_, root.entries, root.leaf); ++level) {
      if (level >= kMaxIndexDepth) return Status::Corrupt("index trop profond");
      ZORPA_ASSIGN_OR_RETURN(std::vector<size_t> starts, RunStartsFor(root));
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint32_t> numbers, NewPages(starts.size()));
      std::vector<std::vector<IndexEntry>> runs = Cut(std::move(root.entries), starts);
      std::vector<IndexPage*> below;
      for (size_t i = 0; i < runs.size(); ++i) {
        IndexPage* child = Fresh(numbers[i], root.leaf);
        child->entries = std::move(runs[i]);
        below.push_back(child);
      }
      below.back()->tail = root.tail;
      std::vector<IndexEntry> named;
      for (size_t i = 0; i < below.size(); ++i) {
        IndexPage& child = *below[i];
        child.prev = i > 0 ? below[i - 1]->number : 0;
        child.next = i + 1 < below.size() ? below[i + 1]->number : 0;
        ZORPA_RETURN_IF_ERROR(Store(child));
        if (i + 1 < below.size()) {
          IndexEntry entry = child.entries.back();
          entry.child = child.number;
          named.push_back(std::move(entry));
        }
      }
      root.leaf = false;
      root.entries = std::move(named);
      root.tail = below.back()->number;
      root.prev = root.next = 0;
    }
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
      } else {
        if (!below.new_last && below.split_off.empty() && !p.entries.empty()) return out;
        // A longer last entry below can make this page overflow, and split.
        TakeOutcome(p, child, below, &out.new_last);
      }
    }
    if (out.new_last) out.new_last->child = 0;
    if (depth > 0 && !p.leaf && p.entries.empty() && p.tail != 0) {
      // Left with one child, its tail: a node page keeps at least one entry,
      // so that child is named by an entry again.
      ZORPA_ASSIGN_OR_RETURN(IndexEntry last, LastUnder(p.tail));
      last.child = p.tail;
      p.entries.push_back(std::move(last));
      p.tail = 0;
    }
    const bool empty = p.entries.empty() && (p.leaf || p.tail == 0);
    if (empty && depth > 0) {
      ZORPA_RETURN_IF_ERROR(Relink(p.prev, UINT32_MAX, p.next));
      ZORPA_RETURN_IF_ERROR(Relink(p.next, p.prev, UINT32_MAX));
      ZORPA_RETURN_IF_ERROR(DropPage(p.number));
      return Outcome{std::nullopt, {}, true};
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
    ZORPA_RETURN_IF_ERROR(Settle(p, depth, &out));
    return out;
  }

  // The last entry under page `number`: its own last one, or the last under its tail.
  Result<IndexEntry> LastUnder(uint32_t number) {
    for (int depth = 0; depth < kMaxIndexDepth; ++depth) {
      ZORPA_ASSIGN_OR_RETURN(IndexPage * p, Load(number));
      if (!p->leaf && p->tail != 0) {
        number = p->tail;
        continue;
      }
      if (p->entries.empty()) return Status::Corrupt("page d'index " + std::to_string(number) + " : page vide dans l'arbre");
      IndexEntry last = p->entries.back();
      last.child = 0;
      return last;
    }
    return Status::Corrupt("index trop profond");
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
  bool appending_ = false;  // the entry being inserted comes after every other one
  uint32_t* new_keys_ = nullptr;  // InsertAll's count of new keys
};

}  // namespace

void IndexPageCache::Begin(Pager& pager) {
  if (epoch_ != pager.decoded_epoch() || pages_.size() >= kMaxPages) {
    pages_.clear();
    epoch_ = pager.decoded_epoch();
  }
}

IndexPage* IndexPageCache::Find(Pager& pager, uint32_t owner, uint32_t page) {
  auto it = pages_.find(page);
  if (it == pages_.end()) return nullptr;
  const uint64_t stamp = pager.Stamp(page);
  if (stamp == 0 || stamp != it->second.stamp || it->second.owner != owner) return nullptr;
  return &it->second.page;
}

IndexPage* IndexPageCache::Put(Pager& pager, uint32_t owner, IndexPage page) {
  const uint32_t number = page.number;
  Entry& entry = pages_[number];
  entry.page = std::move(page);
  entry.owner = owner;
  entry.stamp = pager.Stamp(number);
  return &entry.page;
}

void IndexPageCache::Stored(Pager& pager, uint32_t owner, const IndexPage& page) {
  auto it = pages_.find(page.number);
  if (it != pages_.end() && &it->second.page == &page) {
    it->second.owner = owner;
    it->second.stamp = pager.Stamp(page.number);
    return;
  }
  Put(pager, owner, page);
}

Status InsertIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index, std::span<const uint8_t> key,
                        RowLocation row, bool* key_is_new, IndexPageCache* cache) {
  return Tree(pager, table, index, cache).Insert(Target(key, row), key_is_new);
}

Status InsertIndexEntries(Pager& pager, const TableDef& table, const RealIndexDef& index,
                          const std::vector<IndexEntry>& entries, uint32_t* new_keys, IndexPageCache* cache) {
  return Tree(pager, table, index, cache).InsertAll(entries, new_keys);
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

  // Leaves hold about nine tenths of what fits, leaving room for later inserts.
  static size_t Budget(const Format& f) { return f.index_usable_area * 9 / 10; }

  // The levels above `level` (pages written, two at least, each with the
  // last entry under it), up to the root.
  Status Above(std::vector<Built> level) {
    const size_t budget = Budget(f_);
    while (true) {
      std::vector<IndexEntry> parents;
      for (Built& b : level) {
        b.last.child = b.page;
        parents.push_back(std::move(b.last));
      }
      ZORPA_ASSIGN_OR_RETURN(std::vector<std::vector<IndexEntry>> groups, Pack(f_, std::move(parents), false, budget));
      if (groups.size() <= 1) return WriteRoot(std::move(groups[0]), false);
      ZORPA_ASSIGN_OR_RETURN(level, WriteLevel(std::move(groups), false));
    }
  }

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
      ZORPA_RETURN_IF_ERROR(EncodeIndexPage(f_, table_.tdef_page, p, page));
      built.push_back(Built{numbers[i], std::move(last)});
    }
    return built;
  }

  // A leaf of the level being built, linked to its neighbours.
  Status WriteLeaf(uint32_t number, uint32_t prev, uint32_t next, std::vector<IndexEntry> entries) {
    IndexPage p;
    p.number = number;
    p.prev = prev;
    p.next = next;
    Fill(&p, std::move(entries), true);
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(p.number));
    return EncodeIndexPage(f_, table_.tdef_page, p, page);
  }

  Result<uint32_t> NewPage() {
    ZORPA_ASSIGN_OR_RETURN(uint32_t n, AllocatePage(pager_));
    ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, index_.usage_map, n, true));
    return n;
  }

  Status WriteRoot(std::vector<IndexEntry> group, bool leaf) {
    IndexPage root;
    root.number = index_.root_page;
    if (!group.empty()) Fill(&root, std::move(group), leaf);
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(root.number));
    return EncodeIndexPage(f_, table_.tdef_page, root, page);
  }

  Pager& pager_;
  const Format& f_;
  const TableDef& table_;
  const RealIndexDef& index_;
};

}  // namespace

Status RebuildIndex(Pager& pager, const TableDef& table, const RealIndexDef& index, std::vector<IndexEntry> entries) {
  IndexRebuild build(pager, table, index);
  for (IndexEntry& e : entries) ZORPA_RETURN_IF_ERROR(build.Add(std::move(e)));
  return build.Finish();
}

IndexRebuild::IndexRebuild(Pager& pager, const TableDef& table, const RealIndexDef& index)
    : pager_(pager), table_(table), index_(index), cut_at_(kPendingPages * pager.format().index_usable_area) {}

Status IndexRebuild::Start() {
  if (started_) return Status::Ok();
  started_ = true;
  return Rebuilder(pager_, table_, index_).FreeOldPages();
}

Status IndexRebuild::Add(IndexEntry entry) {
  ZORPA_RETURN_IF_ERROR(Start());
  pending_bytes_ += IndexEntrySize(entry, true);
  pending_.push_back(std::move(entry));
  // Runs are cut greedily, each from its first entry on: cutting what is
  // pending now and keeping back its last run gives the runs one cut of
  // every entry would.
  if (pending_bytes_ > cut_at_) return Cut(/*all=*/false);
  return Status::Ok();
}

Status IndexRebuild::Cut(bool all) {
  const Format& f = pager_.format();
  ZORPA_ASSIGN_OR_RETURN(std::vector<std::vector<IndexEntry>> runs,
                         Pack(f, std::move(pending_), true, Rebuilder::Budget(f)));
  pending_.clear();
  pending_bytes_ = 0;
  if (!all && !runs.empty()) {
    pending_ = std::move(runs.back());
    runs.pop_back();
    for (const IndexEntry& e : pending_) pending_bytes_ += IndexEntrySize(e, true);
  }
  // Entries whose shared prefixes pack many to a page may leave one run
  // still: the next cut waits for twice as much, so that every entry is
  // looked at a bounded number of times.
  cut_at_ = 2 * pending_bytes_ + kPendingPages * f.index_usable_area;
  for (std::vector<IndexEntry>& run : runs) ZORPA_RETURN_IF_ERROR(Take(std::move(run)));
  return Status::Ok();
}

// The leaf before is written once this one has its page, which it links to.
// The first waits for a second: alone, it is the root.
Status IndexRebuild::Take(std::vector<IndexEntry> run) {
  Rebuilder pages(pager_, table_, index_);
  if (!held_) {
    held_ = std::move(run);
    return Status::Ok();
  }
  if (held_page_ == 0) {
    ZORPA_ASSIGN_OR_RETURN(held_page_, pages.NewPage());
  }
  ZORPA_ASSIGN_OR_RETURN(uint32_t page, pages.NewPage());
  ZORPA_RETURN_IF_ERROR(WriteHeld(page));
  held_ = std::move(run);
  held_page_ = page;
  return Status::Ok();
}

Status IndexRebuild::WriteHeld(uint32_t next) {
  IndexEntry last = held_->back();
  last.child = 0;
  ZORPA_RETURN_IF_ERROR(Rebuilder(pager_, table_, index_).WriteLeaf(held_page_, previous_page_, next, std::move(*held_)));
  leaves_.emplace_back(held_page_, std::move(last));
  previous_page_ = held_page_;
  return Status::Ok();
}

Status IndexRebuild::Finish() {
  ZORPA_RETURN_IF_ERROR(Start());
  ZORPA_RETURN_IF_ERROR(Cut(/*all=*/true));
  Rebuilder pages(pager_, table_, index_);
  if (!held_) return pages.WriteRoot({}, true);
  if (held_page_ == 0) return pages.WriteRoot(std::move(*held_), true);
  ZORPA_RETURN_IF_ERROR(WriteHeld(0));
  std::vector<Built> level;
  for (auto& [page, last] : leaves_) level.push_back(Built{page, std::move(last)});
  leaves_.clear();
  return pages.Above(std::move(level));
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

}  // namespace zorpa::jet
