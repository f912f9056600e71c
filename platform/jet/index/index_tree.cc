/*
 * Finds entries in an index B-tree and checks the tree as a whole. A seek turns its target into a
 * predicate, "is this entry at or after it?", which picks the child at each node page and then the
 * entry on the leaf level; from there the cursor needs just the `next` chain. TreeWalk instead
 * recurses through the children and compares what it finds with the bounds, depth and chain seen
 * so far. Both read pages through ReadIndexPage, so both refuse a page of another table.
 */
#include "platform/jet/index/index_tree.h"

#include <string>
#include <vector>

namespace zorpa::jet {
namespace {

std::string PageName(uint32_t number) { return "page d'index " + std::to_string(number); }

Status Bad(uint32_t number, const std::string& what) { return Status::Corrupt(PageName(number) + " : " + what); }

// The child a search goes down to at a node page: that of the first entry the
// target is not after, else the tail, else (no tail) the last entry's child.
Result<uint32_t> ChildFor(const IndexPage& node, const std::function<bool(const IndexEntry&)>& at_or_after) {
  // Entries ascend, so the first match is the closest. With one entry 5 -> 20 and tail 21, a
  // search for 4 goes to page 20 and one for 6 to page 21.
  for (const IndexEntry& e : node.entries)
    if (at_or_after(e)) return e.child;
  if (node.tail != 0) return node.tail;
  // The target is after everything here; the last child still gives the cursor a leaf from which
  // it can run off the end or follow the chain.
  if (!node.entries.empty()) return node.entries.back().child;
  return Bad(node.number, "page de nœud sans aucun enfant");
}

}  // namespace

Result<IndexPage> ReadIndexPage(Pager& pager, uint32_t tdef_page, uint32_t number) {
  if (number == 0) return Status::Corrupt("pointeur de page d'index nul");
  ZORPA_ASSIGN_OR_RETURN(PageRef bytes, pager.Read(number));
  ZORPA_ASSIGN_OR_RETURN(IndexPage page, ParseIndexPage(pager.format(), number, Bytes(*bytes)));
  // Stops a stray pointer from leading into another table's index. The owner is the table, so this
  // does not tell two indexes of one table apart.
  if (page.owner_tdef != tdef_page)
    return Bad(number, "elle appartient à la table définie en page " + std::to_string(page.owner_tdef) +
                           ", pas à celle de la page " + std::to_string(tdef_page));
  return page;
}

// ---- The cursor.

IndexCursor::IndexCursor(Pager& pager, const TableDef& table, const RealIndexDef& index)
    : pager_(pager), tdef_page_(table.tdef_page), root_page_(index.root_page) {}

// Dropping the leaf makes Valid() false, so a caller cannot go on reading entries from before the
// failure.
Status IndexCursor::Fail(Status s) {
  leaf_.reset();
  position_ = 0;
  return s;
}

Status IndexCursor::SeekFirst() {
  return Descend([](const IndexEntry&) { return true; });
}

Status IndexCursor::Seek(std::span<const uint8_t> key) {
  return Descend([key](const IndexEntry& e) { return CompareKeys(e.key, key) >= 0; });
}

// When the exact entry is absent, the cursor lands on the next one in order, so a caller that
// needs this very entry has to compare.
Status IndexCursor::SeekEntry(std::span<const uint8_t> key, RowLocation row) {
  IndexEntry target;
  target.key.assign(key.begin(), key.end());
  target.row = row;
  return Descend([&target](const IndexEntry& e) { return CompareEntries(e, target) >= 0; });
}

Status IndexCursor::Descend(const AtOrAfter& at_or_after) {
  leaf_.reset();
  position_ = 0;
  // Cleared for each seek, since a new search may well land on leaves an earlier one passed.
  // `path` below guards the way down, leaves_seen_ the way along.
  leaves_seen_.clear();
  std::unordered_set<uint32_t> path;
  uint32_t number = root_page_;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxIndexDepth) return Fail(Bad(number, "arbre d'index trop profond"));
    if (!path.insert(number).second) return Fail(Bad(number, "l'arbre d'index repasse par cette page"));
    Result<IndexPage> page = ReadIndexPage(pager_, tdef_page_, number);
    if (!page.ok()) return Fail(page.status());
    if (page->leaf) {
      leaves_seen_.insert(number);
      leaf_ = std::move(page).value();
      return SettleOn(at_or_after);
    }
    Result<uint32_t> child = ChildFor(*page, at_or_after);
    if (!child.ok()) return Fail(child.status());
    number = *child;
  }
}

Status IndexCursor::SettleOn(const AtOrAfter& at_or_after) {
  // Empty leaves are passed over. At the end of the chain position_ equals the number of entries,
  // which Valid() reports as false although the status is Ok.
  while (true) {
    while (position_ < leaf_->entries.size() && !at_or_after(leaf_->entries[position_])) ++position_;
    if (position_ < leaf_->entries.size() || leaf_->next == 0) return Status::Ok();
    ZORPA_RETURN_IF_ERROR(MoveToNextLeaf());
  }
}

Status IndexCursor::MoveToNextLeaf() {
  const uint32_t from = leaf_->number, next = leaf_->next;
  if (!leaves_seen_.insert(next).second)
    return Fail(Bad(from, "la chaîne des feuilles revient sur la page " + std::to_string(next)));
  Result<IndexPage> page = ReadIndexPage(pager_, tdef_page_, next);
  if (!page.ok()) return Fail(page.status().WithContext("feuille suivant la " + PageName(from)));
  if (!page->leaf) return Fail(Bad(next, "une feuille était attendue après la " + PageName(from)));
  // Compared while both leaves are at hand; leaf_ is replaced after the checks. An empty leaf on
  // either side gives nothing to compare.
  if (!leaf_->entries.empty() && !page->entries.empty() &&
      CompareEntries(leaf_->entries.back(), page->entries.front()) >= 0)
    return Fail(Bad(next, "sa première entrée ne suit pas la dernière de la " + PageName(from)));
  leaf_ = std::move(page).value();
  position_ = 0;
  return Status::Ok();
}

// Past the end this does nothing and returns Ok, so a loop has to test Valid() as well as the
// status.
Status IndexCursor::Next() {
  if (!Valid()) return Status::Ok();
  ++position_;
  return SettleOn([](const IndexEntry&) { return true; });
}

// ---- The whole-tree walk.

namespace {

// State for one walk, not to be reused: seen_ and the last leaf carry over from page to page. It
// keeps a reference to `visit`, which must outlive it.
class TreeWalk {
 public:
  TreeWalk(Pager& pager, uint32_t tdef_page, const std::function<Status(const IndexPage&, int)>& visit)
      : pager_(pager), tdef_page_(tdef_page), visit_(visit) {}

  // Walks the subtree under page `number` and gives its last entry (none when
  // it holds no entry). `lower` (exclusive) and `upper` (inclusive) bound the
  // entries the parent allows below it.
  Result<std::optional<IndexEntry>> Visit(uint32_t number, int depth, const IndexEntry* lower, const IndexEntry* upper) {
    if (depth > kMaxIndexDepth) return Bad(number, "arbre d'index trop profond");
    // seen_ covers the whole tree and not just the path from the root, so a page shared by two
    // parents is refused as well as a cycle.
    if (!seen_.insert(number).second) return Bad(number, "la page apparaît deux fois dans l'arbre d'index");
    ZORPA_ASSIGN_OR_RETURN(IndexPage page, ReadIndexPage(pager_, tdef_page_, number));
    // Called before the range and chain checks, so the caller may be shown a page on which the
    // walk then fails.
    ZORPA_RETURN_IF_ERROR(visit_(page, depth));
    ZORPA_RETURN_IF_ERROR(CheckRange(page, lower, upper));
    if (page.leaf) {
      ZORPA_RETURN_IF_ERROR(CheckLeafPlace(page, depth));
      if (page.entries.empty()) return std::optional<IndexEntry>();
      return std::optional<IndexEntry>(page.entries.back());
    }
    return VisitChildren(page, depth, lower, upper);
  }

  // The last leaf must end the chain.
  Status Finish() {
    if (last_leaf_ != 0 && last_leaf_next_ != 0)
      return Bad(last_leaf_, "la dernière feuille de l'arbre a une suivante (page " + std::to_string(last_leaf_next_) + ")");
    return Status::Ok();
  }

 private:
  // A node entry stands for the last entry under its child, so that a search
  // for a key up to it finds its way there; the tail takes everything after.
  Result<std::optional<IndexEntry>> VisitChildren(const IndexPage& node, int depth, const IndexEntry* lower,
                                                  const IndexEntry* upper) {
    if (node.entries.empty() && node.tail == 0) return Bad(node.number, "page de nœud sans aucun enfant");
    for (size_t i = 0; i < node.entries.size(); ++i) {
      const IndexEntry& e = node.entries[i];
      // Entry i - 1 is the last one allowed under the child before. For entries 3 and 5 with no
      // lower bound, the first child may hold up to 3, the second what lies after 3 up to 5.
      const IndexEntry* before = i == 0 ? lower : &node.entries[i - 1];
      ZORPA_ASSIGN_OR_RETURN(std::optional<IndexEntry> last, Visit(e.child, depth + 1, before, &e));
      if (!last.has_value() || CompareEntries(*last, e) != 0)
        return Bad(e.child, "sa dernière entrée diffère de l'entrée " + std::to_string(i + 1) + " de son parent (" +
                                PageName(node.number) + ")");
    }
    std::optional<IndexEntry> last;
    if (!node.entries.empty()) last = node.entries.back();
    if (node.tail == 0) return last;
    ZORPA_ASSIGN_OR_RETURN(std::optional<IndexEntry> tail_last,
                           Visit(node.tail, depth + 1, last.has_value() ? &*last : lower, upper));
    return tail_last.has_value() ? tail_last : last;
  }

  Status CheckRange(const IndexPage& page, const IndexEntry* lower, const IndexEntry* upper) {
    if (page.entries.empty()) return Status::Ok();
    // Looking at the two ends is enough because ParseIndexPage refuses entries out of order. A
    // null bound means no limit on that side, as at the root.
    if (lower != nullptr && CompareEntries(page.entries.front(), *lower) <= 0)
      return Bad(page.number, "sa première entrée ne suit pas l'entrée précédente de son parent");
    if (upper != nullptr && CompareEntries(page.entries.back(), *upper) > 0)
      return Bad(page.number, "sa dernière entrée dépasse l'entrée de son parent");
    return Status::Ok();
  }

  // Leaves all sit at the same depth and are chained left to right.
  Status CheckLeafPlace(const IndexPage& page, int depth) {
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    if (depth != leaf_depth_)
      return Bad(page.number, "feuille à la profondeur " + std::to_string(depth) + " alors que les autres sont à " +
                                  std::to_string(leaf_depth_));
    if (last_leaf_ == 0 && page.prev != 0)
      return Bad(page.number, "la première feuille a une précédente (page " + std::to_string(page.prev) + ")");
    // Both directions are checked, which relies on the leaves being visited from left to right.
    if (last_leaf_ != 0 && (last_leaf_next_ != page.number || page.prev != last_leaf_))
      return Bad(page.number, "la chaîne des feuilles ne relie pas cette page à la " + PageName(last_leaf_));
    last_leaf_ = page.number;
    last_leaf_next_ = page.next;
    return Status::Ok();
  }

  Pager& pager_;
  uint32_t tdef_page_;
  const std::function<Status(const IndexPage&, int)>& visit_;
  std::unordered_set<uint32_t> seen_;
  int leaf_depth_ = -1;
  uint32_t last_leaf_ = 0, last_leaf_next_ = 0;
};

}  // namespace

Status VisitIndexTree(Pager& pager, const TableDef& table, const RealIndexDef& index,
                      const std::function<Status(const IndexPage&, int depth)>& visit) {
  TreeWalk walk(pager, table.tdef_page, visit);
  ZORPA_RETURN_IF_ERROR(walk.Visit(index.root_page, 0, nullptr, nullptr).status());
  return walk.Finish();
}

}  // namespace zorpa::jet
