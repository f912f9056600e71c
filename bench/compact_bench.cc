// Compaction: `zorpa-db compacter` of the file `zorpa-db demo --rows N` makes
// (1 000 000 rows by default), into a new file and in place, against the
// time demo takes to make it, measured in the same run (the best of three
// runs each), with the peak memory of each and that of `check` on the same
// file. Printed in French, then as name=value lines.
//   compact_bench [FOLDER [ROWS]]
// The files are made in FOLDER (a new folder in the system's temporary one by
// default) and removed at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_timer.h"

using zorpa::bench::Measure;
using zorpa::bench::RunCommand;

namespace {

// The best of three runs of `argv`, each after `before` (which makes the file it works on).
template <typename Before>
Measure BestOfThree(const std::vector<std::string>& argv, Before before) {
  Measure best;
  for (int run = 0; run < 3; ++run) {
    before();
    const Measure m = RunCommand(argv, 1);
    if (run == 0 || m.exit_code != 0 || (best.exit_code == 0 && m.seconds < best.seconds)) best = m;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "";
  const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
  const bool own_folder = folder.empty();
  if (own_folder) {
    folder = (std::filesystem::temp_directory_path() / ("compact_bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
  }
  const std::string db = ZORPA_DB_BINARY;
  const std::string demo = folder + "/demo.mdb", copy = folder + "/copie.mdb", in_place = folder + "/sur-place.mdb";
  const Measure made = BestOfThree({db, "demo", demo, "--rows", std::to_string(rows)},
                                   [&] { std::filesystem::remove(demo); });
  const Measure into = BestOfThree({db, "compacter", demo, copy}, [&] { std::filesystem::remove(copy); });
  const Measure replaced = BestOfThree({db, "compacter", in_place},
                                       [&] { std::filesystem::copy_file(demo, in_place, std::filesystem::copy_options::overwrite_existing); });
  const Measure checked = RunCommand({db, "check", demo}, 1);
  const bool failed = made.exit_code != 0 || into.exit_code != 0 || replaced.exit_code != 0 || checked.exit_code != 0;
  std::printf("compactage d'une base de %ld lignes%s\n", rows, failed ? "  (échec d'une commande)" : "");
  std::printf("  demo                  %7.2f s  %7ld Kio au plus\n", made.seconds, made.peak_kib);
  std::printf("  compacter → copie     %7.2f s  %7ld Kio au plus  (%.2f × demo)\n", into.seconds, into.peak_kib,
              into.seconds / made.seconds);
  std::printf("  compacter sur place   %7.2f s  %7ld Kio au plus  (%.2f × demo, vérification comprise)\n",
              replaced.seconds, replaced.peak_kib, replaced.seconds / made.seconds);
  std::printf("  check                 %7.2f s  %7ld Kio au plus\n", checked.seconds, checked.peak_kib);
  std::printf("compact_into_over_demo=%.3f\n", into.seconds / made.seconds);
  std::printf("compact_in_place_over_demo=%.3f\n", replaced.seconds / made.seconds);
  std::printf("compact_into_peak_kib=%ld\ncompact_in_place_peak_kib=%ld\ncheck_peak_kib=%ld\n", into.peak_kib,
              replaced.peak_kib, checked.peak_kib);
  if (own_folder) std::filesystem::remove_all(folder);
  else for (const std::string& f : {demo, copy, in_place}) std::filesystem::remove(f);
  return failed ? 1 : 0;
}
