#include "platform/jet/check/checker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "platform/jet/base/quoted.h"
#include "platform/jet/check/complex_links.h"
#include "platform/jet/db/properties.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/rows/long_value.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

constexpr size_t kMaxProblemsPerIndex = 5;

std::string PageName(uint32_t p) { return "page " + std::to_string(p); }
std::string RowName(RowLocation r) { return "ligne " + std::to_string(r.slot) + " de la page " + std::to_string(r.page); }

// Who claims each page, to find pages claimed twice or claimed but marked free.
// An owner's name is kept once; each page of the file holds the number of its
// owner, so that a file of millions of pages costs four bytes a page.
class PageClaims {
 public:
  explicit PageClaims(uint32_t page_count) : owner_of_(page_count, kNobody) {}

  // `shared` claims (pages holding usage-map rows) may be made several times.
  void Claim(uint32_t page, const std::string& owner, bool shared = false) {
    uint32_t& slot = page < owner_of_.size() ? owner_of_[page] : beyond_file_[page];
    if (slot == kNobody) {
      slot = OwnerNumber(owner, shared);
      return;
    }
    const Owner& had = owners_[slot];
    if (shared && had.shared) return;
    if (had.name == owner) return;
    conflicts_.push_back(PageName(page) + " appartient à la fois à " + had.name + " et à " + owner);
  }
  bool Claimed(uint32_t page) const {
    if (page < owner_of_.size()) return owner_of_[page] != kNobody;
    return beyond_file_.count(page) != 0;
  }
  const std::string& OwnerOf(uint32_t page) const {
    return owners_[page < owner_of_.size() ? owner_of_[page] : beyond_file_.at(page)].name;
  }
  const std::vector<std::string>& conflicts() const { return conflicts_; }
  // Calls visit(page, owner's name) for every page claimed, in page order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (uint32_t p = 0; p < owner_of_.size(); ++p)
      if (owner_of_[p] != kNobody) visit(p, owners_[owner_of_[p]].name);
    for (const auto& [page, owner] : beyond_file_) visit(page, owners_[owner].name);
  }

 private:
  static constexpr uint32_t kNobody = ~uint32_t(0);
  struct Owner {
    std::string name;
    bool shared;
  };
  uint32_t OwnerNumber(const std::string& name, bool shared) {
    auto [it, added] = numbers_.emplace(std::make_pair(name, shared), uint32_t(owners_.size()));
    if (added) owners_.push_back(Owner{name, shared});
    return it->second;
  }
  std::vector<uint32_t> owner_of_;
  std::map<uint32_t, uint32_t> beyond_file_;  // claims of pages past the end (a damaged file)
  std::vector<Owner> owners_;
  std::map<std::pair<std::string, bool>, uint32_t> numbers_;
  std::vector<std::string> conflicts_;
};

// The index entries a table's rows call for, and those an index holds, are
// compared without holding either list: each entry (key and row) is hashed,
// and the hashes are summed by groups of data pages, once from the rows and
// once from the index. Equal sums say the two lists hold the same entries (a
// difference going unseen is a chance of one in 2^128); a group whose sums
// differ is then read again, entry by entry, to name what is missing or extra.
class EntrySums {
 public:
  // Groups of consecutive pages of a file of `page_count` pages, at most
  // kGroups (and one more for rows said to lie beyond the end).
  explicit EntrySums(uint32_t page_count)
      : page_count_(std::max<uint32_t>(page_count, 1)),
        groups_(std::min<uint32_t>(kGroups, page_count_)),
        rows_(groups_ + 1),
        index_(groups_ + 1) {}

  void AddFromRow(std::span<const uint8_t> key, RowLocation row) { Add(&rows_, key, row); }
  void AddFromIndex(std::span<const uint8_t> key, RowLocation row) { Add(&index_, key, row); }
  uint64_t from_rows() const { return rows_count_; }

  uint32_t GroupOf(RowLocation row) const {
    if (row.page >= page_count_) return groups_;
    return uint32_t(uint64_t(row.page) * groups_ / page_count_);
  }
  // The groups whose entries differ, in page order, `most` at most.
  std::vector<uint32_t> Differing(size_t most) const {
    std::vector<uint32_t> out;
    for (uint32_t g = 0; g <= groups_ && out.size() < most; ++g)
      if (!(rows_[g] == index_[g])) out.push_back(g);
    return out;
  }

 private:
  static constexpr uint32_t kGroups = 16384;
  struct Sum {
    uint64_t a = 0, b = 0, count = 0;
    bool operator==(const Sum&) const = default;
  };
  static uint64_t Mix(uint64_t x) {
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ull;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 32;
    return x;
  }
  void Add(std::vector<Sum>* sums, std::span<const uint8_t> key, RowLocation row) {
    // Two hashes from different starting points over the key, its length and the row.
    uint64_t a = 0x243f6a8885a308d3ull ^ key.size(), b = 0x13198a2e03707344ull + key.size();
    for (size_t i = 0; i < key.size(); i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, key.data() + i, std::min<size_t>(8, key.size() - i));
      a = Mix(a ^ word);
      b = Mix(b + word * 0x94d049bb133111ebull);
    }
    const uint64_t where = (uint64_t(row.page) << 16) | row.slot;
    Sum& s = (*sums)[GroupOf(row)];
    s.a += Mix(a ^ where);
    s.b += Mix(b + where * 0xd6e8feb86659fd93ull);
    ++s.count;
    if (sums == &rows_) ++rows_count_;
  }

  uint32_t page_count_;
  uint32_t groups_;
  std::vector<Sum> rows_, index_;
  uint64_t rows_count_ = 0;
};

class Checker {
 public:
  explicit Checker(Database& db) : db_(db), pager_(db.pager()), claims_(db.pager().page_count()) {}

  Result<CheckReport> Run() {
    claims_.Claim(0, "l'en-tête");
    claims_.Claim(1, "la carte globale des pages");
    ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> catalog, ReadCatalog(pager_));
    std::map<uint32_t, TableDef> tables;  // by definition page
    for (const CatalogEntry& e : catalog) {
      if (!e.is_table()) continue;
      Result<TableDef> t = db_.OpenTable(e);
      if (!t.ok()) {
        Problem(t.status().message());
        continue;
      }
      CheckTable(*t, IsSystemTable(e, *t));
      CheckProperties(e, *t);
      tables.emplace(t->tdef_page, std::move(*t));
    }
    if (!FindTableIn(db_.version(), catalog, u"MSysObjects") && !tables.count(kCatalogTdefPage)) CheckCatalogWithoutItsOwnRow();
    CheckForeignKeys(catalog, tables);
    CheckRelationships(catalog, tables);
    for (const std::string& p : CheckComplexLinks(db_)) Problem(p);
    CheckGlobalMap();
    for (const std::string& c : claims_.conflicts()) Problem(c);
    return std::move(report_);
  }

 private:
  // What the check of one index gathers during the pass over the rows.
  struct IndexCheck {
    const RealIndexDef* index;
    std::vector<KeyColumnSpec> specs;
    std::vector<int> positions;
    bool usable = true;  // every column of the index is one of the table's
    Status order;        // keys in a sort order the engine does not know are only checked for their order
    EntrySums sums;
    std::vector<std::string> key_problems;  // rows whose key cannot be made, in row order
    bool rows_keyed = false;  // every row gave its key, in a sort order the engine knows
    // Rows whose entry may rightly hold another key than the one built under
    // the Jet 4.0 rule of positions: the later engines' rule gives another
    // one, or the text has characters outside the BMP, whose keys no Access
    // file confirms. Few; kept aside and compared one by one.
    struct Doubtful {
      std::vector<uint8_t> key;
      std::optional<std::vector<uint8_t>> other_rule;
      bool astral = false;
      bool seen = false;
    };
    std::map<RowLocation, Doubtful> doubtful;
    GeneralOrder text_order = GeneralOrder::kLegacy;  // of its text columns
  };

  void Problem(const std::string& s) { report_.problems.push_back(s); }
  void Note(const std::string& s) { report_.notes.push_back(s); }

  // Reads a usage map, claiming the page of its row; returns its pages.
  std::vector<uint32_t> MapPages(RowLocation where, const std::string& what) {
    claims_.Claim(where.page, "les cartes d'utilisation", /*shared=*/true);
    Result<UsageMap> map = ReadUsageMap(pager_, where);
    if (!map.ok()) {
      Problem(what + " : " + map.status().message());
      return {};
    }
    for (uint32_t p : map->bitmap_pages) claims_.Claim(p, what);
    return map->pages;
  }

  // Access makes some of its own tables (MSysAccessObjects…) as 'N' tables
  // but marks them system in the catalog.
  static bool IsSystemTable(const CatalogEntry& e, const TableDef& t) {
    return jet::IsSystemTable(t) || !e.is_user_table() || IsSystemTableName(e.name);
  }

  // ---- The catalog against what names it: a row deleted from it by hand
  // loses its table while the other tables' keys, the relationships and the
  // properties still speak of it.

  // The catalog describes itself in its first rows; without that row, rows
  // were taken out of it, and the catalog's own pages are still checked.
  void CheckCatalogWithoutItsOwnRow() {
    Problem("le catalogue (MSysObjects) n'a plus la ligne qui le décrit : des lignes en ont été retirées, et les "
            "tables qu'elles décrivaient sont perdues");
    Result<TableDef> t = ReadTableDef(pager_, kCatalogTdefPage);
    if (!t.ok()) return Problem("catalogue (MSysObjects) : " + t.status().message());
    t->name = u"MSysObjects";
    CheckTable(*t, /*system_table=*/true);
  }

  // A foreign key's index names the other table by its definition's page.
  void CheckForeignKeys(const std::vector<CatalogEntry>& catalog, const std::map<uint32_t, TableDef>& tables) {
    std::set<uint32_t> in_catalog;
    for (const CatalogEntry& e : catalog)
      if (e.is_table()) in_catalog.insert(uint32_t(e.id));
    for (const auto& [page, t] : tables) {
      for (const LogicalIndexDef& l : t.logical_indexes) {
        if (!l.foreign_key()) continue;
        const std::string index = "l'index " + Quoted(l.name) + " de la table " + Quoted(t.name);
        auto other = tables.find(l.foreign_table);
        if (other == tables.end() && in_catalog.count(l.foreign_table)) continue;  // unreadable, already said
        if (other == tables.end())
          Problem(index + " est la clé étrangère d'une relation avec la table de la " + PageName(l.foreign_table) +
                  ", que le catalogue ne connaît pas");
        else if (l.foreign_index < 0 || size_t(l.foreign_index) >= other->second.logical_indexes.size())
          Problem(index + " renvoie à l'index n° " + std::to_string(l.foreign_index) + " de la table " +
                  Quoted(other->second.name) + ", qui ne l'a pas");
      }
    }
  }

  void CheckRelationships(const std::vector<CatalogEntry>& catalog, const std::map<uint32_t, TableDef>& tables) {
    Result<std::vector<Relationship>> relationships = ReadRelationships(db_);
    if (!relationships.ok()) return Problem("relations (MSysRelationships) : " + relationships.status().message());
    for (const Relationship& r : relationships.value()) {
      const std::string relation = "la relation " + Quoted(r.name);
      auto check_side = [&](const std::u16string& table, const std::vector<std::u16string>& columns) {
        const CatalogEntry* e = FindTableIn(db_.version(), catalog, table);
        if (!e) return Problem(relation + " nomme la table " + Quoted(table) + ", que le catalogue n'a pas");
        auto found = tables.find(uint32_t(e->id));
        if (found == tables.end()) return;  // unreadable, already said
        const TableDef* t = &found->second;
        for (const std::u16string& c : columns)
          if (!t->FindColumn(c))
            Problem(relation + " nomme la colonne " + Quoted(c) + " de la table " + Quoted(t->name) + ", qui ne l'a pas");
      };
      check_side(r.child_table, r.child_columns);
      check_side(r.parent_table, r.parent_columns);
    }
  }

  // The properties the catalog row keeps for the table and its columns.
  void CheckProperties(const CatalogEntry& e, const TableDef& t) {
    if (!e.properties || e.properties->empty()) return;
    Result<PropertySet> set = ParsePropertyBlob(db_.version(), *e.properties);
    if (!set.ok()) return Problem("table " + Quoted(t.name) + ", propriétés : " + set.status().message());
    for (const auto& [column, properties] : set->columns)
      if (!t.FindColumn(column))
        Problem("table " + Quoted(t.name) + " : le catalogue garde des propriétés pour la colonne " + Quoted(column) +
                ", qu'elle n'a pas");
  }

  void CheckTable(const TableDef& t, bool system_table) {
    const std::string owner = "la table " + Quoted(t.name);
    for (uint32_t p : t.pages) claims_.Claim(p, owner + " (définition)");
    std::vector<uint32_t> owned = MapPages(t.owned_map, owner + ", carte des pages");
    std::vector<uint32_t> free = MapPages(t.free_map, owner + ", carte de l'espace libre");
    std::vector<uint32_t> owned_sorted = owned;
    std::sort(owned_sorted.begin(), owned_sorted.end());
    std::vector<uint32_t> with_room;
    for (uint32_t p : owned) {
      claims_.Claim(p, owner);
      CheckDataPage(t, p, &with_room);
    }
    CheckFreeMap(t, owner, owned_sorted, free, std::move(with_room));
    for (const ColumnDef& c : t.columns) {
      if (!c.lval_owned_map) continue;
      const std::string lval_owner = owner + ", colonne " + Quoted(c.name);
      for (uint32_t p : MapPages(*c.lval_owned_map, lval_owner + ", carte des valeurs longues")) claims_.Claim(p, lval_owner);
      if (c.lval_free_map) MapPages(*c.lval_free_map, lval_owner + ", carte de l'espace libre");
    }
    // One pass over the rows sums the entries every index should hold; each
    // index is then walked once against its sums.
    std::vector<IndexCheck> indexes;
    for (const RealIndexDef& index : t.real_indexes) indexes.push_back(PrepareIndexCheck(t, index));
    CheckRows(t, system_table, &indexes);
    for (IndexCheck& index : indexes) CheckIndex(t, index);
  }

  // The map of the pages with room lists the table's pages only, and every
  // one of them that has room: a page it names that is not the table's is
  // damage, one it leaves out costs only space (a new row takes a new page),
  // and both are mended by rebuilding the map from the pages.
  void CheckFreeMap(const TableDef& t, const std::string& owner, const std::vector<uint32_t>& owned_sorted,
                    std::vector<uint32_t> listed, std::vector<uint32_t> with_room) {
    FreeMapToRebuild rebuild{t.tdef_page, Utf16ToUtf8(t.name), {}, {}};
    for (uint32_t p : listed)
      if (!std::binary_search(owned_sorted.begin(), owned_sorted.end(), p)) {
        rebuild.problems.push_back(owner + " : la " + PageName(p) +
                                   " est dans la carte de l'espace libre mais pas dans celle des pages");
        Problem(rebuild.problems.back());
      }
    std::sort(listed.begin(), listed.end());
    std::sort(with_room.begin(), with_room.end());
    size_t left_out = 0;
    for (uint32_t p : with_room) left_out += !std::binary_search(listed.begin(), listed.end(), p);
    if (left_out > 0)
      Note(owner + " : " + std::to_string(left_out) + " page(s) qui ont de la place manquent à la carte de l'espace "
           "libre (les nouvelles lignes prendraient des pages neuves)");
    if (left_out == 0 && rebuild.problems.empty()) return;
    rebuild.pages_with_room = std::move(with_room);
    report_.free_maps_to_rebuild.push_back(std::move(rebuild));
  }

  void CheckDataPage(const TableDef& t, uint32_t number, std::vector<uint32_t>* with_room) {
    Result<PageRef> page = pager_.Read(number);
    if (!page.ok()) return Problem(page.status().message());
    Result<DataPage> dp = DataPage::Parse(pager_.format(), number, *page);
    if (!dp.ok()) return Problem("table " + Quoted(t.name) + " : " + dp.status().message());
    if (dp->owner() != t.tdef_page)
      return Problem("table " + Quoted(t.name) + " : la " + PageName(number) + " appartient à une autre table");
    uint32_t lowest = pager_.page_size();
    for (uint16_t s = 0; s < dp->slot_count(); ++s) {
      Result<SlotInfo> slot = dp->Slot(s);
      if (!slot.ok()) return Problem(slot.status().message());
      lowest = std::min<uint32_t>(lowest, slot->start);
    }
    uint32_t table_end = SlotTableEnd(pager_.format(), dp->slot_count());
    if (dp->free_space() != lowest - table_end)
      return Problem(PageName(number) + " : espace libre annoncé " + std::to_string(dp->free_space()) + ", réel " +
                     std::to_string(lowest - table_end));
    if (DataPageHasRoomWorthListing(pager_.format(), **page)) with_room->push_back(number);
  }

  void CheckRows(const TableDef& t, bool system_table, std::vector<IndexCheck>* indexes) {
    TableScan scan(pager_, t);
    uint32_t live = 0;
    int64_t max_auto = 0;
    const int auto_pos = AutoNumberPosition(t);
    std::vector<Value> values;
    while (scan.Next()) {
      ++live;
      Status s = DecodeRowValues(pager_, t, scan.row(), &values);
      if (!s.ok()) {
        Problem("table " + Quoted(t.name) + ", " + RowName(scan.location()) + " : " + s.message());
        continue;
      }
      CheckLongValues(t, scan.row(), scan.location());
      if (auto_pos >= 0 && values[size_t(auto_pos)].kind() == Value::Kind::kInteger)
        max_auto = std::max(max_auto, values[size_t(auto_pos)].integer());
      for (IndexCheck& index : *indexes) AddExpectedEntry(&index, values, scan.location());
    }
    report_.rows_checked += live;
    if (!scan.status().ok()) Problem("table " + Quoted(t.name) + " : " + scan.status().message());
    // Access leaves the counters of its own system tables stale at times, and
    // those of a user table after a session cut short. Readers count the rows
    // themselves and writes move the count by what they add or remove, so a
    // stale count loses nothing: it is said, not counted as damage.
    if (live != t.row_count && scan.status().ok())
      report_.stale_row_counts.push_back(StaleRowCount{t.tdef_page, Utf16ToUtf8(t.name), t.row_count, live});
    if (live != t.row_count)
      Note((system_table ? "table système " : "table ") + Quoted(t.name) + " : " + std::to_string(live) +
           " lignes trouvées, la définition en annonce " + std::to_string(t.row_count) +
           (system_table ? "" : " (compte périmé ; les lignes elles-mêmes sont vérifiées)"));
    if (auto_pos >= 0 && max_auto > int64_t(t.last_autonumber))
      Problem("table " + Quoted(t.name) + " : le dernier numéro automatique (" + std::to_string(t.last_autonumber) +
              ") est inférieur à une valeur présente (" + std::to_string(max_auto) + ")");
  }

  static int AutoNumberPosition(const TableDef& t) {
    for (size_t i = 0; i < t.columns.size(); ++i)
      if (t.columns[i].autonumber()) return int(i);
    return -1;
  }

  void CheckLongValues(const TableDef& t, Bytes row, RowLocation where) {
    Result<std::vector<RawField>> fields = SplitRow(pager_.format(), t, row);
    if (!fields.ok()) return;
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ColumnDef& c = t.columns[i];
      const RawField& f = (*fields)[i];
      if (!IsLongValue(c.type) || !f.present || f.bytes.empty()) continue;
      std::vector<RowLocation> visited;
      Result<std::vector<uint8_t>> bytes = ReadLongValueBytes(pager_, f.bytes, &visited);
      if (!bytes.ok()) continue;  // already reported by the row decoding
      for (RowLocation lv : visited) {
        lval_pages_.insert(lv.page);
        auto [it, inserted] = lval_users_.emplace(lv, where);
        if (!inserted)
          Problem("la valeur longue en " + RowName(lv) + " sert à deux lignes (" + RowName(it->second) + " et " +
                  RowName(where) + ")");
        if (!claims_.Claimed(lv.page) || claims_.OwnerOf(lv.page).find(Utf16ToUtf8(c.name)) == std::string::npos)
          Note("la valeur longue en " + RowName(lv) + " (table " + Quoted(t.name) +
               ") est sur une page hors de la carte de sa colonne");
      }
    }
  }

  struct Entry {
    std::vector<uint8_t> key;
    RowLocation row;
    bool operator<(const Entry& o) const {
      if (key != o.key) return key < o.key;
      return row < o.row;
    }
    bool operator==(const Entry& o) const { return key == o.key && row == o.row; }
  };

  std::string IndexName(const TableDef& t, const RealIndexDef& index) {
    for (const LogicalIndexDef& l : t.logical_indexes)
      if (l.real_index == index.number) return "index " + Quoted(l.name) + " de la table " + Quoted(t.name);
    return "index n° " + std::to_string(index.number) + " de la table " + Quoted(t.name);
  }

  IndexCheck PrepareIndexCheck(const TableDef& t, const RealIndexDef& index) {
    IndexCheck check{&index, {}, {}, true, Status::Ok(), EntrySums(pager_.page_count()), {}, {}};
    for (const IndexColumnRef& ref : index.columns) {
      const int position = t.ColumnPosition(ref.column_number);
      if (position < 0) {
        check.usable = false;
        continue;
      }
      check.positions.push_back(position);
      check.specs.push_back(KeyColumnSpec{t.columns[size_t(position)].type, ref.ascending});
    }
    check.order = CheckIndexSortOrder(pager_.header(), t, index);
    check.text_order = IndexGeneralOrder(pager_.header(), t, index);
    return check;
  }

  // The key a row calls for in the index (under the Jet 4.0 rule of
  // positions, with the other rule's when it differs), or none when the row
  // has no entry there (all its key columns NULL in an index that ignores NULLs).
  Result<std::optional<IndexCheck::Doubtful>> ExpectedKey(const IndexCheck& check, const std::vector<Value>& values) {
    thread_local std::vector<Value> key_values;
    key_values.resize(check.positions.size());
    bool all_null = true, astral = false;
    for (size_t k = 0; k < check.positions.size(); ++k) {
      key_values[k] = values[size_t(check.positions[k])];
      all_null &= key_values[k].is_null() && check.specs[k].type != ColumnType::kBoolean;
      if (key_values[k].kind() == Value::Kind::kText)
        for (char16_t c : key_values[k].text()) astral |= c >= 0xD800 && c <= 0xDFFF;
    }
    if (check.index->ignore_nulls() && all_null) return std::optional<IndexCheck::Doubtful>();
    TextKeyOptions options;
    options.rule = TextPositionRule::kElements;
    options.order = check.text_order;
    options.unconfirmed_allowed = true;  // what Access stored is checked as well as the table allows
    ZORPA_ASSIGN_OR_RETURN(EntryKeys keys, EncodeEntryKeys(db_.version(), check.specs, key_values, options));
    return std::optional<IndexCheck::Doubtful>(
        IndexCheck::Doubtful{std::move(keys.key), std::move(keys.other_rule), astral, false});
  }

  void AddExpectedEntry(IndexCheck* check, const std::vector<Value>& values, RowLocation row) {
    if (!check->usable || !check->order.ok()) return;
    Result<std::optional<IndexCheck::Doubtful>> key = ExpectedKey(*check, values);
    if (!key.ok()) {
      check->key_problems.push_back(RowName(row) + " : " + key.status().message());
      return;
    }
    if (!*key) return;
    if ((*key)->other_rule || (*key)->astral) {
      check->doubtful.emplace(row, std::move(**key));
      return;
    }
    check->sums.AddFromRow((*key)->key, row);
  }

  // An entry missing, extra or out of place, in an index whose tree walks:
  // a problem the rows can mend, when every row gave its key.
  void EntryProblem(const TableDef& t, const IndexCheck& check, const std::string& name, const std::string& problem) {
    Problem(problem);
    if (!check.rows_keyed) return;
    const size_t position = size_t(check.index - t.real_indexes.data());
    std::vector<IndexToRebuild>& all = report_.indexes_to_rebuild;
    if (all.empty() || all.back().tdef_page != t.tdef_page || all.back().real_index != position)
      all.push_back(IndexToRebuild{t.tdef_page, Utf16ToUtf8(t.name), position, name, {}});
    all.back().problems.push_back(problem);
  }

  void CheckIndex(const TableDef& t, IndexCheck& check) {
    const RealIndexDef& index = *check.index;
    const std::string name = IndexName(t, index);
    for (uint32_t p : MapPages(index.usage_map, name + ", carte des pages")) claims_.Claim(p, name);
    if (!check.usable) return Problem(name + " : une colonne de l'index n'est pas dans la table");
    if (!check.order.ok()) Note(name + " : " + check.order.message() + " ; ses clés ne sont pas vérifiées");
    check.rows_keyed = check.key_problems.empty() && check.order.ok();
    for (const std::string& p : check.key_problems) Problem(name + ", " + p);
    check.key_problems.clear();

    Status walk = VisitIndexTree(pager_, t, index, [&](const IndexPage& page, int) -> Status {
      claims_.Claim(page.number, name);
      return Status::Ok();
    });
    if (!walk.ok()) return Problem(name + " : " + walk.message());
    // The entries in the index's order: each must follow the one before.
    size_t shown = 0;
    uint64_t walked = 0;
    const uint64_t expected_count = check.sums.from_rows() + check.doubtful.size();
    std::vector<uint8_t> previous_key;
    RowLocation previous_row;
    std::vector<Entry> missing, extra;
    size_t by_elements = 0, by_characters = 0, unverified = 0;
    IndexCursor cursor(pager_, t, index);
    Status s = cursor.SeekFirst();
    while (s.ok() && cursor.Valid()) {
      const IndexEntry& e = cursor.entry();
      if (walked > 0 && !(Entry{previous_key, previous_row} < Entry{e.key, e.row}) && shown < kMaxProblemsPerIndex) {
        EntryProblem(t, check, name, name + " : entrées dans le désordre autour de " + RowName(e.row));
        ++shown;
      }
      previous_key = e.key;
      previous_row = e.row;
      auto doubtful = check.doubtful.find(e.row);
      if (doubtful != check.doubtful.end() && !doubtful->second.seen && check.order.ok()) {
        // A stored key under the other rule, or an unconfirmed key, is not a fault.
        IndexCheck::Doubtful& d = doubtful->second;
        d.seen = true;
        if (e.key == d.key) {
          by_elements += d.other_rule.has_value();
        } else if (d.other_rule && e.key == *d.other_rule) {
          ++by_characters;
        } else if (d.astral) {
          ++unverified;
        } else {
          missing.push_back(Entry{d.key, e.row});
          extra.push_back(Entry{e.key, e.row});
        }
      } else {
        check.sums.AddFromIndex(e.key, e.row);
      }
      if (++walked > expected_count + 1000000) break;
      s = cursor.Next();
    }
    if (!s.ok()) return Problem(name + " : " + s.message());
    report_.index_entries_checked += walked;
    if (shown >= kMaxProblemsPerIndex || !check.order.ok()) return;
    for (const auto& [row, d] : check.doubtful)
      if (!d.seen) missing.push_back(Entry{d.key, row});
    if (by_elements > 0 && by_characters > 0)
      Note(name + " : " + std::to_string(by_elements) + " clé(s) comptent les positions par élément de tri (œ, ß comme "
           "deux lettres) et " + std::to_string(by_characters) + " par caractère : l'index a été écrit par deux "
           "versions du moteur");
    if (unverified > 0)
      Note(name + " : " + std::to_string(unverified) + " clé(s) de textes à caractères hors du plan multilingue de "
           "base, non vérifiables");
    const std::vector<uint32_t> differing = check.sums.Differing(kMaxProblemsPerIndex);
    if (!differing.empty()) NameTheDifferences(t, check, differing, &missing, &extra);
    std::sort(missing.begin(), missing.end());
    std::sort(extra.begin(), extra.end());
    for (const Entry& e : missing) {
      if (shown++ >= kMaxProblemsPerIndex) return;
      EntryProblem(t, check, name, name + " : il manque l'entrée de la " + RowName(e.row) + " (ou sa clé diffère)");
    }
    for (const Entry& e : extra) {
      if (shown++ >= kMaxProblemsPerIndex) return;
      EntryProblem(t, check, name, name + " : entrée en trop, ou de clé fausse, pour la " + RowName(e.row));
    }
  }

  // Reads again, entry by entry, the groups of pages whose sums differ: the
  // rows of those pages and the index entries that point into them (those
  // the doubtful rows took aside left out again).
  void NameTheDifferences(const TableDef& t, const IndexCheck& check, const std::vector<uint32_t>& groups,
                          std::vector<Entry>* missing, std::vector<Entry>* extra) {
    auto wanted = [&](RowLocation row) {
      return std::binary_search(groups.begin(), groups.end(), check.sums.GroupOf(row));
    };
    std::vector<Entry> expected, actual;
    TableScan scan(pager_, t);
    std::vector<Value> values;
    while (scan.Next()) {
      if (!wanted(scan.location()) || check.doubtful.count(scan.location())) continue;
      if (!DecodeRowValues(pager_, t, scan.row(), &values).ok()) continue;  // reported with the rows
      Result<std::optional<IndexCheck::Doubtful>> key = ExpectedKey(check, values);
      if (key.ok() && *key) expected.push_back(Entry{std::move((*key)->key), scan.location()});
    }
    std::set<RowLocation> taken_aside;
    IndexCursor cursor(pager_, t, *check.index);
    Status s = cursor.SeekFirst();
    uint64_t walked = 0;
    const uint64_t most = check.sums.from_rows() + check.doubtful.size() + 1000000;
    while (s.ok() && cursor.Valid() && ++walked <= most) {
      const RowLocation row = cursor.entry().row;
      const bool aside = check.doubtful.count(row) && taken_aside.insert(row).second;
      if (!aside && wanted(row)) actual.push_back(Entry{cursor.entry().key, row});
      s = cursor.Next();
    }
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(*missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(*extra));
  }

  void CheckGlobalMap() {
    Result<PageRef> page1 = pager_.Read(1);
    if (!page1.ok()) return Problem(page1.status().message());
    Result<UsageMap> global = ReadGlobalMap(pager_);
    if (!global.ok()) return Problem("carte globale des pages : " + global.status().message());
    for (uint32_t p : global->bitmap_pages) claims_.Claim(p, "la carte globale des pages");
    const uint32_t count = pager_.page_count();
    claims_.ForEach([&](uint32_t page, const std::string& owner) {
      if (page >= count) Problem(PageName(page) + " (" + owner + ") est au-delà de la fin du fichier");
      else if (global->MarksFree(page, count)) Problem(PageName(page) + " (" + owner + ") est marquée libre dans la carte globale");
    });
    uint32_t unclaimed = 0;
    for (uint32_t p = 0; p < pager_.page_count(); ++p)
      if (!claims_.Claimed(p) && global->Describes(p) && !global->MarksFree(p, count)) {
        ++unclaimed;
        // A live row's long value there still needs the page, claimed or not.
        if (!lval_pages_.count(p)) report_.unclaimed_pages.push_back(p);
      }
    if (unclaimed) Note(std::to_string(unclaimed) + " page(s) marquée(s) occupée(s) sans propriétaire (espace récupérable par un compactage)");
  }

  Database& db_;
  Pager& pager_;
  CheckReport report_;
  PageClaims claims_;
  std::map<RowLocation, RowLocation> lval_users_;
  std::set<uint32_t> lval_pages_;  // pages holding a piece of a live row's long value
};

}  // namespace

Result<CheckReport> CheckDatabase(Database& db) { return Checker(db).Run(); }

}  // namespace zorpa::jet
