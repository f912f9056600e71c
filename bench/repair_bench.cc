// Repair of an index of a large file: `zorpa-db demo --rows N` (1 000 000 by
// default) with one entry taken out of its index on Catégorie, then
// `zorpa-db reparer`, which rebuilds that index from the rows; its time and
// peak memory against `check` on the same file, measured in the same run.
// Printed in French, then as name=value lines.
//   repair_bench [FOLDER [ROWS]]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/process_timer.h"
#include "platform/jet/db/database.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/index_writer.h"

using zorpa::bench::Measure;
using zorpa::bench::RunCommand;
namespace jet = zorpa::jet;

namespace {

// The first entry of the index on Catégorie taken out, as another writer's damage.
jet::Status TakeOutAnEntry(const std::string& path) {
  jet::OpenOptions options;
  options.read_only = false;
  ZORPA_ASSIGN_OR_RETURN(auto db, jet::Database::Open(path, options));
  return db->Write(u"produits", [&](jet::TableDef& t) -> jet::Status {
    for (const jet::LogicalIndexDef& l : t.logical_indexes) {
      if (l.name != u"Catégorie") continue;
      const jet::RealIndexDef& index = t.real_indexes.at(l.real_index);
      jet::IndexCursor cursor(db->pager(), t, index);
      ZORPA_RETURN_IF_ERROR(cursor.SeekFirst());
      const jet::IndexEntry first = cursor.entry();
      return jet::DeleteIndexEntry(db->pager(), t, index, first.key, first.row);
    }
    return jet::Status::NotFound("pas d'index « Catégorie »");
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "";
  const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
  const bool own_folder = folder.empty();
  if (own_folder) {
    folder = (std::filesystem::temp_directory_path() / ("repair_bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
  }
  const std::string db = ZORPA_DB_BINARY, path = folder + "/demo.mdb";
  const Measure made = RunCommand({db, "demo", path, "--rows", std::to_string(rows)}, 1);
  const Measure checked = RunCommand({db, "check", path}, 1);
  const jet::Status damaged = TakeOutAnEntry(path);
  const Measure repaired = RunCommand({db, "reparer", path}, 1);
  const Measure clean = RunCommand({db, "check", path}, 1);
  const bool failed = made.exit_code != 0 || checked.exit_code != 0 || !damaged.ok() || repaired.exit_code != 0 ||
                      clean.exit_code != 0;
  std::printf("réparation d'un index d'une base de %ld lignes%s\n", rows, failed ? "  (échec)" : "");
  if (!damaged.ok()) std::printf("  %s\n", damaged.message().c_str());
  std::printf("  check     %7.2f s  %7ld Kio au plus\n", checked.seconds, checked.peak_kib);
  std::printf("  reparer   %7.2f s  %7ld Kio au plus  (index reconstruit à partir des lignes)\n", repaired.seconds,
              repaired.peak_kib);
  std::printf("repair_s=%.3f\nrepair_peak_kib=%ld\ncheck_peak_kib=%ld\n", repaired.seconds, repaired.peak_kib,
              checked.peak_kib);
  if (own_folder) std::filesystem::remove_all(folder);
  else std::filesystem::remove(path);
  return failed ? 1 : 0;
}
