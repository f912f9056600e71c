#include "platform/jet/index_tree.h"

#include <string>
#include <vector>

namespace zorpa::jet {
namespace {

std::string PageName(uint32_t number) { return "page d'index " + std::to_string(number); }

Status Bad(uint32_t number, const std::string& what) { return Status::Corrupt(PageName(number) + " : " + what); }

// The child a search goes down to at a node page: that of the first entry the
// target is not after, else the tail, else (no tail) the last entry's child.
Result<uint32_t> ChildFor(const IndexPage& node, const std::function<bool(const IndexEntry&)>& at_or_after) {
  for (const IndexEntry& e : node.entries)
    if (at_or_after(e)) return e.child;
  if (node.tail != 0) return node.tail;
  if (!node.entries.empty()) return node.entries.back().child;
  return Bad(node.number, "page de nœud sans aucun enfant");
}

}  // namespace

Result<IndexPage> ReadIndexPage(Pager& pager, uint32_t tdef_page, uint32_t number) {
  if (number == 0) return Status::Corrupt("pointeur de page d'index nul");
  ZORPA_ASSIGN_OR_RETURN(PageRef bytes, pager.Read(number));
  ZORPA_ASSIGN_OR_RETURN(IndexPage page, ParseIndexPage(pager.format(), number, Bytes(*bytes)));
  if (page.owner_tdef != tdef_page)
    return Bad(number, "elle appartient à la table définie en page " + std::to_string(page.owner_tdef) +
                           ", pas à celle de la page " + std::to_string(tdef_page));
  return page;
}

// ---- The cursor.

IndexCursor::IndexCursor(Pager& pager, const TableDef& table, const RealIndexDef& index)
    : pager_(pager), tdef_page_(table.tdef_page), root_page_(index.root_page) {}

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

Status IndexCursor::SeekEntry(std::span<const uint8_t> key, RowLocation row) {
  IndexEntry target;
  target.key.assign(key.begin(), key.end());
  target.row = row;
  return Descend([&target](const IndexEntry& e) { return CompareEntries(e, target) >= 0; });
}

Status IndexCursor::Descend(const AtOrAfter& at_or_after) {
  leaf_.reset();
  position_ = 0;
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
  if (!leaf_->entries.empty() && !page->entries.empty() &&
      CompareEntries(leaf_->entries.back(), page->entries.front()) >= 0)
    return Fail(Bad(next, "sa première entrée ne suit pas la dernière de la " + PageName(from)));
  leaf_ = std::move(page).value();
  position_ = 0;
  return Status::Ok();
}

Status IndexCursor::Next() {
  if (!Valid()) return Status::Ok();
  ++position_;
  return SettleOn([](const IndexEntry&) { return true; });
}

// ---- The whole-tree walk.

namespace {

class TreeWalk {
 public:
  TreeWalk(Pager& pager, uint32_t tdef_page, const std::function<Status(const IndexPage&, int)>& visit)
      : pager_(pager), tdef_page_(tdef_page), visit_(visit) {}

  // `lower` (exclusive) and `upper` (inclusive) bound the entries the parent
  // allows below it; `parent_entry`, when there is one, must be the page's last entry.
  Status Visit(uint32_t number, int depth, const IndexEntry* lower, const IndexEntry* upper,
               const IndexEntry* parent_entry) {
    if (depth > kMaxIndexDepth) return Bad(number, "arbre d'index trop profond");
    if (!seen_.insert(number).second) return Bad(number, "la page apparaît deux fois dans l'arbre d'index");
    ZORPA_ASSIGN_OR_RETURN(IndexPage page, ReadIndexPage(pager_, tdef_page_, number));
    ZORPA_RETURN_IF_ERROR(visit_(page, depth));
    ZORPA_RETURN_IF_ERROR(CheckRange(page, lower, upper, parent_entry));
    if (page.leaf) return VisitLeaf(page, depth);
    if (page.entries.empty() && page.tail == 0) return Bad(number, "page de nœud sans aucun enfant");
    for (size_t i = 0; i < page.entries.size(); ++i) {
      const IndexEntry* before = i == 0 ? lower : &page.entries[i - 1];
      ZORPA_RETURN_IF_ERROR(Visit(page.entries[i].child, depth + 1, before, &page.entries[i], &page.entries[i]));
    }
    if (page.tail != 0) {
      const IndexEntry* before = page.entries.empty() ? lower : &page.entries.back();
      ZORPA_RETURN_IF_ERROR(Visit(page.tail, depth + 1, before, upper, nullptr));
    }
    return Status::Ok();
  }

  // The last leaf must end the chain.
  Status Finish() {
    if (last_leaf_ != 0 && last_leaf_next_ != 0)
      return Bad(last_leaf_, "la dernière feuille de l'arbre a une suivante (page " + std::to_string(last_leaf_next_) + ")");
    return Status::Ok();
  }

 private:
  Status CheckRange(const IndexPage& page, const IndexEntry* lower, const IndexEntry* upper,
                    const IndexEntry* parent_entry) {
    if (parent_entry != nullptr) {
      if (page.entries.empty()) return Bad(page.number, "page vide alors que son parent lui donne une entrée");
      const IndexEntry& last = page.entries.back();
      if (CompareEntries(last, *parent_entry) != 0)
        return Bad(page.number, "sa dernière entrée diffère de celle de son parent");
    }
    if (page.entries.empty()) return Status::Ok();
    if (lower != nullptr && CompareEntries(page.entries.front(), *lower) <= 0)
      return Bad(page.number, "sa première entrée ne suit pas l'entrée précédente du parent");
    if (upper != nullptr && CompareEntries(page.entries.back(), *upper) > 0)
      return Bad(page.number, "sa dernière entrée dépasse l'entrée de son parent");
    return Status::Ok();
  }

  Status VisitLeaf(const IndexPage& page, int depth) {
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    if (depth != leaf_depth_)
      return Bad(page.number, "feuille à la profondeur " + std::to_string(depth) + " alors que les autres sont à " +
                                  std::to_string(leaf_depth_));
    if (last_leaf_ == 0 && page.prev != 0)
      return Bad(page.number, "la première feuille a une précédente (page " + std::to_string(page.prev) + ")");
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
  ZORPA_RETURN_IF_ERROR(walk.Visit(index.root_page, 0, nullptr, nullptr, nullptr));
  return walk.Finish();
}

}  // namespace zorpa::jet
