#include "platform/jet/check/repair.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/file/lock_file.h"
#include "platform/jet/format/page_allocation.h"

namespace zorpa::jet {
namespace {

Status RefuseWhenOthersHaveItOpen(Database& db) {
  const LockFile* lock = db.pager().lock_file();
  if (!lock) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(bool others, lock->OthersUsing());
  if (others)
    return Status::Busy("un autre programme a la base ouverte (" + lock->path() +
                        ") : fermez-le avant de la réparer");
  return Status::Ok();
}

bool SomethingToMend(const CheckReport& check) {
  return !check.stale_row_counts.empty() || !check.unclaimed_pages.empty();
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

Result<RepairReport> RepairDatabase(Database& db) {
  ZORPA_RETURN_IF_ERROR(RefuseWhenOthersHaveItOpen(db));
  RepairReport report;
  // A first look outside any write: a clean file, or one this cannot mend,
  // is left byte for byte as it was.
  ZORPA_ASSIGN_OR_RETURN(CheckReport first, db.Read([&] { return CheckDatabase(db); }));
  if (!first.clean()) {
    report.left_alone = first.problems;
    return report;
  }
  if (!SomethingToMend(first)) return report;
  // Checked again inside the write, so the mends fit the file as it is now.
  Status written = db.Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(CheckReport check, CheckDatabase(db));
    if (!check.clean()) {
      report.left_alone = check.problems;
      return Status::Ok();
    }
    return Mend(db, check, &report);
  });
  if (!written.ok()) return written;
  return report;
}

}  // namespace zorpa::jet
