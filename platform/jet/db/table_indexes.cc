#include "platform/jet/db/table_indexes.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/byte_reader.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/relationship_creator.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/index/leaf_page_builder.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/tdef_writer.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

// Jet's limit, relationships' indexes included.
constexpr size_t kMaxIndexes = 32;

// Names compared as Jet orders index descriptors: letter case aside.
int NameOrder(std::u16string_view a, std::u16string_view b) {
  auto fold = [](char16_t c) -> char16_t {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    return c;
  };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A user table's entry and definition, read inside the write.
struct Found {
  CatalogEntry entry;
  TableDef table;
};

Result<Found> FindUserTable(Database& db, std::u16string_view name) {
  Pager& pager = db.pager();
  if (!pager.in_write()) return Status::InvalidArgument("changement d'index hors d'une écriture");
  ZORPA_ASSIGN_OR_RETURN(CatalogEntry entry, FindTableEntry(pager, name));
  if (!entry.is_user_table())
    return Status::InvalidArgument("la table " + Quoted(entry.name) + " est une table système : ses index restent");
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(entry));
  return Found{std::move(entry), std::move(table)};
}

// A new, empty usage-map row for a new index, on the table's own map page
// when it has room, else on a new page. Its window starts at `start`.
Result<RowLocation> PlaceMapRow(Pager& pager, const TableDef& t, uint32_t start) {
  const Format& f = pager.format();
  std::vector<uint8_t> row(StandardMapRowLength(f), 0);
  PutU32(row.data() + 1, start / 8 * 8);
  // A slot a dropped index left is taken again: indexes made and dropped
  // over and over never use the page's slots up.
  auto room = [&](const Page& page) { return page[0] == kPageData && DataPageHasRoomFor(f, page, uint32_t(row.size())); };
  ZORPA_ASSIGN_OR_RETURN(PageRef maps, pager.Read(t.owned_map.page));
  uint32_t number = t.owned_map.page;
  if (!room(*maps)) {
    ZORPA_ASSIGN_OR_RETURN(number, AllocatePage(pager));
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(number));
    InitDataPage(f, 0, page);
  }
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(number));
  ZORPA_ASSIGN_OR_RETURN(uint16_t slot, PutRowInPage(f, page, row));
  return RowLocation{number, slot};
}

// Removes a usage-map row; its page goes back to the file when it held no
// other row and is not the table's own map page.
Status RemoveMapRow(Pager& pager, const TableDef& t, RowLocation map) {
  const Format& f = pager.format();
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(map.page));
  ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(f, page, map.slot));
  if (map.page == t.owned_map.page || map.page == t.free_map.page) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(PageRef read, pager.Read(map.page));
  ZORPA_ASSIGN_OR_RETURN(DataPage data, DataPage::Parse(f, map.page, read));
  for (uint16_t s = 0; s < data.slot_count(); ++s) {
    ZORPA_ASSIGN_OR_RETURN(SlotInfo info, data.Slot(s));
    if (!info.deleted()) return Status::Ok();
  }
  return FreePage(pager, map.page);
}

// Every page of a real index: its tree, what its usage map lists, and the
// map's bitmap pages.
Result<std::vector<uint32_t>> IndexPages(Pager& pager, const TableDef& t, const RealIndexDef& r) {
  std::set<uint32_t> pages;
  ZORPA_RETURN_IF_ERROR(VisitIndexTree(pager, t, r, [&](const IndexPage& p, int) -> Status {
    pages.insert(p.number);
    return Status::Ok();
  }));
  ZORPA_ASSIGN_OR_RETURN(UsageMap map, ReadUsageMap(pager, r.usage_map));
  pages.insert(map.pages.begin(), map.pages.end());
  pages.insert(map.bitmap_pages.begin(), map.bitmap_pages.end());
  return std::vector<uint32_t>(pages.begin(), pages.end());
}

}  // namespace

Status RewriteTableDef(Pager& pager, TableDef& t) {
  const Format& f = pager.format();
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> buffer, EncodeTableDef(f, t));
  const uint32_t needed = TdefPageCount(f, buffer.size());
  std::vector<uint32_t> pages = t.pages;
  if (pages.empty()) pages.push_back(t.tdef_page);
  std::vector<uint32_t> spare;
  if (pages.size() > needed) {
    spare.assign(pages.begin() + needed, pages.end());
    pages.resize(needed);
  }
  while (pages.size() < needed) {
    ZORPA_ASSIGN_OR_RETURN(uint32_t p, AllocatePage(pager));
    pages.push_back(p);
  }
  ZORPA_ASSIGN_OR_RETURN(std::vector<Page> images, SplitTdefIntoPages(f, buffer, pages));
  for (size_t i = 0; i < images.size(); ++i) {
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(pages[i]));
    *page = std::move(images[i]);
  }
  for (uint32_t p : spare) ZORPA_RETURN_IF_ERROR(FreePage(pager, p));
  t.pages = std::move(pages);
  t.length = uint32_t(buffer.size());
  t.buffer = std::move(buffer);
  return Status::Ok();
}

Result<TableDef> AddIndex(Database& db, std::u16string_view table_name, const NewIndex& n) {
  Pager& pager = db.pager();
  const Format& f = pager.format();
  ZORPA_ASSIGN_OR_RETURN(Found found, FindUserTable(db, table_name));
  TableDef& t = found.table;
  if (t.logical_indexes.size() >= kMaxIndexes)
    return Status::InvalidArgument("la table " + Quoted(t.name) + " a déjà " + std::to_string(kMaxIndexes) +
                                       " index, le plus que Jet permette",
                                   3626);
  for (const LogicalIndexDef& l : t.logical_indexes) {
    if (SameNameIgnoringCase(l.name, n.name))
      return Status::Conflict("la table " + Quoted(t.name) + " a déjà un index " + Quoted(l.name), 3375);
    if (n.kind == IndexKind::kPrimaryKey && l.primary_key())
      return Status::Conflict("la table " + Quoted(t.name) + " a déjà une clé primaire, " + Quoted(l.name), 3283);
  }
  ZORPA_ASSIGN_OR_RETURN(PlannedIndex planned, PlanIndex(f, t, n, uint32_t(t.real_indexes.size()),
                                                         uint32_t(t.logical_indexes.size())));
  t.real_indexes.push_back(std::move(planned.real));
  // Jet keeps the logical indexes in the order of their names, letter case
  // aside, each with its own number (the next one for a new index).
  uint32_t next_number = 0;
  for (const LogicalIndexDef& l : t.logical_indexes) next_number = std::max(next_number, l.number + 1);
  planned.logical.number = next_number;
  auto at = std::find_if(t.logical_indexes.begin(), t.logical_indexes.end(),
                         [&](const LogicalIndexDef& l) { return NameOrder(l.name, n.name) > 0; });
  t.logical_indexes.insert(at, std::move(planned.logical));
  // The definition must still be one the version can store before any page changes.
  ZORPA_RETURN_IF_ERROR(EncodeTableDef(f, t).status());

  // The numbers of a dropped index may have been this one's: its text rule is found again.
  db.ForgetTextRules(t.tdef_page);
  RealIndexDef& r = t.real_indexes.back();
  ZORPA_ASSIGN_OR_RETURN(r.root_page, AllocatePage(pager));
  {
    ZORPA_ASSIGN_OR_RETURN(Page empty, BuildLeafPage(f, t.tdef_page, {}));
    ZORPA_ASSIGN_OR_RETURN(Page * root, pager.Modify(r.root_page));
    *root = std::move(empty);
  }
  ZORPA_ASSIGN_OR_RETURN(r.usage_map, PlaceMapRow(pager, t, r.root_page));
  ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, r.usage_map, r.root_page, true));
  TableWriter writer(db, t);
  ZORPA_RETURN_IF_ERROR(writer.BuildIndexFromRows(t.real_indexes.size() - 1));
  ZORPA_RETURN_IF_ERROR(RewriteTableDef(pager, t));
  return db.OpenTable(found.entry);
}

Status DropIndex(Database& db, std::u16string_view table_name, std::u16string_view index_name) {
  Pager& pager = db.pager();
  ZORPA_ASSIGN_OR_RETURN(Found found, FindUserTable(db, table_name));
  TableDef& t = found.table;
  auto named = std::find_if(t.logical_indexes.begin(), t.logical_indexes.end(),
                            [&](const LogicalIndexDef& l) { return SameNameIgnoringCase(l.name, index_name); });
  if (named == t.logical_indexes.end())
    return Status::NotFound("la table " + Quoted(t.name) + " n'a pas d'index " + Quoted(index_name), 3265);
  const LogicalIndexDef dropped = *named;
  // A relationship enforced on this table keeps its index, and the index it shares.
  for (const LogicalIndexDef& l : t.logical_indexes)
    if (l.foreign_key() && (l.number == dropped.number || l.real_index == dropped.real_index))
      return Status::Constraint("l'index " + Quoted(dropped.name) + " de la table " + Quoted(t.name) +
                                    " sert à une relation : supprimez la relation d'abord",
                                3303);
  if (dropped.real_index >= t.real_indexes.size()) return Status::Corrupt("index logique sans index réel");
  bool shared = false;
  for (const LogicalIndexDef& l : t.logical_indexes)
    shared |= l.number != dropped.number && l.real_index == dropped.real_index;
  if (!shared)
    for (const RealIndexDef& r : t.real_indexes)
      if (r.number == dropped.real_index) ZORPA_RETURN_IF_ERROR(RefuseDroppingAReferencedKey(db, t, r, dropped.name));

  // Logical indexes: the one dropped goes, those after it move down. Their
  // old numbers, for the relationships other tables hold towards them.
  // A logical index's number is its identity (the descriptors are in name
  // order, not number order); the numbers stay 0 to n-1.
  std::map<uint32_t, uint32_t> renumbered;
  t.logical_indexes.erase(named);
  for (LogicalIndexDef& l : t.logical_indexes) {
    if (l.number <= dropped.number) continue;
    renumbered[l.number] = l.number - 1;
    --l.number;
  }
  db.ForgetTextRules(t.tdef_page);
  if (!shared) {
    auto real = std::find_if(t.real_indexes.begin(), t.real_indexes.end(),
                             [&](const RealIndexDef& r) { return r.number == dropped.real_index; });
    if (real == t.real_indexes.end()) return Status::Corrupt("index logique sans index réel");
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint32_t> pages, IndexPages(pager, t, *real));
    ZORPA_RETURN_IF_ERROR(RemoveMapRow(pager, t, real->usage_map));
    for (uint32_t p : pages) {
      ZORPA_RETURN_IF_ERROR(db.Going());
      if (p > 2 && p < pager.page_count()) ZORPA_RETURN_IF_ERROR(FreePage(pager, p));
    }
    const uint32_t gone = real->number;
    t.real_indexes.erase(real);
    for (RealIndexDef& r : t.real_indexes)
      if (r.number > gone) --r.number;
    for (LogicalIndexDef& l : t.logical_indexes)
      if (l.real_index > gone) --l.real_index;
  }

  // A relationship names the index at its other end by number: those that
  // named one of the indexes that moved now name its new number.
  std::set<uint32_t> partners;
  for (const LogicalIndexDef& l : t.logical_indexes)
    if (l.foreign_key() && l.foreign_table != 0) partners.insert(l.foreign_table);
  auto follow = [&](TableDef& other) {
    bool changed = false;
    for (LogicalIndexDef& m : other.logical_indexes) {
      if (!m.foreign_key() || m.foreign_table != t.tdef_page || m.foreign_index < 0) continue;
      auto moved = renumbered.find(uint32_t(m.foreign_index));
      if (moved == renumbered.end()) continue;
      m.foreign_index = int32_t(moved->second);
      changed = true;
    }
    return changed;
  };
  if (!renumbered.empty()) {
    for (uint32_t partner : partners) {
      if (partner == t.tdef_page) {
        follow(t);
        continue;
      }
      ZORPA_ASSIGN_OR_RETURN(TableDef other, ReadTableDef(pager, partner));
      if (follow(other)) ZORPA_RETURN_IF_ERROR(RewriteTableDef(pager, other));
    }
  }
  return RewriteTableDef(pager, t);
}

}  // namespace zorpa::jet
