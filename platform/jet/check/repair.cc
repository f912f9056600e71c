#include "platform/jet/check/repair.h"

#include <optional>
#include <set>
#include <string_view>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/table_indexes.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/file/lock_file.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/index/index_page.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/base/record_sorter.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

bool SomethingToMend(const CheckReport& check) {
  return !check.stale_row_counts.empty() || !check.unclaimed_pages.empty() || !check.indexes_to_rebuild.empty() ||
         !check.free_maps_to_rebuild.empty();
}

// The problems no mend here answers: all but the entries of indexes the rows can fill again.
std::vector<std::string> BeyondMending(const CheckReport& check) {
  std::set<std::string> mendable;
  for (const IndexToRebuild& index : check.indexes_to_rebuild) mendable.insert(index.problems.begin(), index.problems.end());
  for (const FreeMapToRebuild& map : check.free_maps_to_rebuild) mendable.insert(map.problems.begin(), map.problems.end());
  std::vector<std::string> left;
  for (const std::string& p : check.problems)
    if (!mendable.count(p)) left.push_back(p);
  return left;
}

// The index emptied and filled again from the rows, bottom-up, with its
// count of distinct keys written back into the definition. The keys go
// through a sort that keeps a bounded part of them in memory, the rest in a
// temporary file, and come out in the index's order (its entries' bytes:
// key, then row pointer) straight into the new tree.
Status RefillIndex(Database& db, const IndexToRebuild& broken) {
  ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(Utf8ToUtf16(broken.table)));
  if (t.tdef_page != broken.tdef_page || broken.real_index >= t.real_indexes.size())
    return Status::Corrupt(broken.name + " a changé pendant la réparation");
  TableWriter writer(db, t);
  RecordSorter sorter([](std::string_view a, uint64_t, std::string_view b, uint64_t) { return a <=> b; }, kSortMemory,
                      [&] { return db.stop_asked(); });
  std::set<std::vector<uint8_t>> other_keys;  // rare: texts keyed otherwise under the other rule of positions
  std::string bytes;
  ZORPA_RETURN_IF_ERROR(writer.VisitIndexKeys(broken.real_index, [&](IndexEntry e, const std::vector<uint8_t>* other) {
    if (other) other_keys.insert(*other);
    bytes.assign(e.key.begin(), e.key.end());
    bytes.resize(e.key.size() + kRowPointerBytes);
    EncodeIndexRowPointer(reinterpret_cast<uint8_t*>(bytes.data()) + e.key.size(), e.row);
    return sorter.Add(bytes, {}, 0);
  }));
  ZORPA_RETURN_IF_ERROR(sorter.Sort());
  RealIndexDef& index = t.real_indexes[broken.real_index];
  IndexRebuild build(db.pager(), t, index);
  std::vector<uint8_t> previous;
  uint32_t distinct = 0;
  std::optional<RowLocation> duplicate, other_rule_duplicate;
  for (uint64_t n = 0;; ++n) {
    ZORPA_ASSIGN_OR_RETURN(bool more, sorter.Next());
    if (!more) break;
    const std::string_view entry = sorter.key();
    const size_t key_size = entry.size() - kRowPointerBytes;
    IndexEntry e{std::vector<uint8_t>(entry.begin(), entry.begin() + long(key_size)),
                 DecodeIndexRowPointer(Bytes(reinterpret_cast<const uint8_t*>(entry.data()), entry.size()), key_size), 0};
    const bool same = n > 0 && e.key == previous;
    distinct += !same;
    if (index.unique() && !duplicate && same && !NullsOnlyKey(index, e.key)) duplicate = e.row;
    if (index.unique() && !other_rule_duplicate && other_keys.count(e.key)) other_rule_duplicate = e.row;
    previous = e.key;
    ZORPA_RETURN_IF_ERROR(build.Add(std::move(e)));
  }
  if (!duplicate) duplicate = other_rule_duplicate;
  if (duplicate) return writer.DuplicateIn(index, *duplicate);
  ZORPA_RETURN_IF_ERROR(build.Finish());
  index.count_b = distinct;
  return RewriteTableDef(db.pager(), t);
}

// The map emptied, then given the table's pages that have room.
Status RebuildFreeMap(Database& db, const FreeMapToRebuild& stale) {
  ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(Utf8ToUtf16(stale.table)));
  if (t.tdef_page != stale.tdef_page) return Status::Corrupt("la table " + Quoted(stale.table) + " a changé pendant la réparation");
  ZORPA_ASSIGN_OR_RETURN(UsageMap listed, ReadUsageMap(db.pager(), t.free_map));
  for (uint32_t p : listed.pages) ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(db.pager(), t.free_map, p, false));
  for (uint32_t p : stale.pages_with_room) ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(db.pager(), t.free_map, p, true));
  return Status::Ok();
}

Status SetRowCount(Pager& pager, const StaleRowCount& stale) {
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(stale.tdef_page));
  const size_t at = pager.format().tdef_row_count_offset;
  if (at + 4 > page->size()) return Status::Corrupt("définition de table trop courte en page " + std::to_string(stale.tdef_page));
  PutU32(page->data() + at, stale.live);
  return Status::Ok();
}

Status Mend(Database& db, const CheckReport& check, RepairReport* report) {
  for (const StaleRowCount& stale : check.stale_row_counts) {
    ZORPA_RETURN_IF_ERROR(SetRowCount(db.pager(), stale));
    report->mended.push_back("table " + Quoted(stale.table) + " : nombre de lignes corrigé (" +
                             std::to_string(stale.stored) + " → " + std::to_string(stale.live) + ")");
  }
  for (const IndexToRebuild& broken : check.indexes_to_rebuild) {
    ZORPA_RETURN_IF_ERROR(RefillIndex(db, broken));
    report->mended.push_back(broken.name + " : reconstruit à partir des lignes (" +
                             std::to_string(broken.problems.size()) + " défaut(s) signalé(s))");
  }
  for (const FreeMapToRebuild& stale : check.free_maps_to_rebuild) {
    ZORPA_RETURN_IF_ERROR(RebuildFreeMap(db, stale));
    report->mended.push_back("table " + Quoted(stale.table) + " : carte de l'espace libre refaite (" +
                             std::to_string(stale.pages_with_room.size()) + " page(s) qui ont de la place)");
  }
  for (uint32_t page : check.unclaimed_pages) {
    ZORPA_RETURN_IF_ERROR(db.Going());
    ZORPA_RETURN_IF_ERROR(FreePage(db.pager(), page));
  }
  if (!check.unclaimed_pages.empty())
    report->mended.push_back(std::to_string(check.unclaimed_pages.size()) +
                             " page(s) occupée(s) sans propriétaire rendue(s) à la carte globale");
  return Status::Ok();
}

}  // namespace

Status RefuseWhileOthersHaveItOpen(Database& db, const std::string& doing) {
  const LockFile* lock = db.pager().lock_file();
  if (!lock) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(bool others, lock->OthersUsing());
  if (others)
    return Status::Busy("un autre programme a la base ouverte (" + lock->path() + ") : fermez-le avant de " + doing);
  return Status::Ok();
}

Result<RepairReport> RepairDatabase(Database& db) {
  ZORPA_RETURN_IF_ERROR(RefuseWhileOthersHaveItOpen(db, "la réparer"));
  RepairReport report;
  // A first look outside any write: a clean file, or one this cannot mend,
  // is left byte for byte as it was.
  ZORPA_ASSIGN_OR_RETURN(CheckReport first, db.Read([&] { return CheckDatabase(db); }));
  report.left_alone = BeyondMending(first);
  if (!report.left_alone.empty()) return report;
  if (!SomethingToMend(first)) return report;
  // Checked again inside the write, so the mends fit the file as it is now.
  Status written = db.Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(CheckReport check, CheckDatabase(db));
    report.left_alone = BeyondMending(check);
    if (!report.left_alone.empty()) return Status::Ok();
    return Mend(db, check, &report);
  });
  if (!written.ok()) return written;
  return report;
}

}  // namespace zorpa::jet
