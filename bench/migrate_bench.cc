// zorpa-db migrer to SQLite against its peers, measured in the same run on
// the same rows: a demo file of 1 000 000 rows (by default) migrated with
// its check, and without; sqlite3's own .import of the same rows as CSV
// (zorpa-db export's); and mdb-schema + mdb-export -I sqlite piped into
// sqlite3. Each the best of three runs (the mdbtools pipeline once), each on
// a new SQLite file; wall and processor times, printed in French, then as
// name=value lines. The aims: within twice .import, ten times faster than
// mdbtools.
//   migrate_bench [ROWS [FOLDER]]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "bench/process_timer.h"

using zorpa::bench::Figure;
using zorpa::bench::Measure;
using zorpa::bench::OnPath;
using zorpa::bench::RunCommand;

namespace {

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The best of `runs` runs of `argv`, `target` removed before each.
Measure Best(const std::vector<std::string>& argv, const std::string& target, int runs, bool* failed) {
  Measure best;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove(target);
    std::filesystem::remove(target + "-journal");
    Measure m = RunCommand(argv, 1);
    *failed |= m.exit_code != 0;
    if (run == 0 || m.seconds < best.seconds) best = m;
  }
  return best;
}

void Show(const char* what, const Measure& m) {
  std::printf("  %-52s %7.2f s (processeur %6.2f s)%s\n", what, m.seconds, m.cpu_seconds, m.exit_code ? "  (échec)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = ZORPA_DB_BINARY;
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const bool own_folder = argc < 3;
  const std::string folder = own_folder ? (std::filesystem::temp_directory_path() /
                                           ("zorpa-migrate-bench-" + std::to_string(::getpid()))).string()
                                        : argv[2];
  std::filesystem::create_directories(folder);
  if (!OnPath("sqlite3")) {
    std::printf("migrate_bench : sqlite3 n'est pas installé, rien à comparer\n");
    return 0;
  }
  const std::string mdb = folder + "/produits.mdb", csv = folder + "/produits.csv", target = folder + "/cible.db";
  bool failed = RunCommand({db, "demo", mdb, "--rows", std::to_string(rows)}, 1).exit_code != 0;
  failed |= RunCommand({"sh", "-c", Quoted(db) + " export " + Quoted(mdb) + " produits > " + Quoted(csv)}, 1).exit_code != 0;
  std::printf("Migration vers SQLite de %ld lignes (charge %.1f), dans %s\n", rows, zorpa::bench::LoadAverage(),
              folder.c_str());

  const Measure imported = Best({"sqlite3", target, ".import --csv " + csv + " produits"}, target, 3, &failed);
  const Measure ours = Best({db, "migrer", mdb, "--vers", "sqlite:" + target}, target, 3, &failed);
  const Measure unchecked = Best({db, "migrer", mdb, "--vers", "sqlite:" + target, "--sans-verification"}, target, 3, &failed);
  Show("sqlite3 .import du CSV", imported);
  Show("zorpa-db migrer, vérification comprise", ours);
  Show("zorpa-db migrer --sans-verification", unchecked);
  const double vs_import = imported.seconds > 0 ? ours.seconds / imported.seconds : 0;
  std::printf("  migrer : %.2f fois le temps de .import (objectif : 2 fois au plus, %s) ; sans vérification %.2f fois\n",
              vs_import, vs_import <= 2 ? "tenu" : "non tenu",
              imported.seconds > 0 ? unchecked.seconds / imported.seconds : 0);
  Figure("rows", double(rows), "%.0f");
  Figure("import_s", imported.seconds);
  Figure("import_cpu_s", imported.cpu_seconds);
  Figure("migrate_s", ours.seconds);
  Figure("migrate_cpu_s", ours.cpu_seconds);
  Figure("migrate_unchecked_s", unchecked.seconds);
  Figure("migrate_vs_import", vs_import, "%.2f");

  if (OnPath("mdb-schema") && OnPath("mdb-export")) {
    const std::string pipeline = "mdb-schema " + Quoted(mdb) + " sqlite | sqlite3 " + Quoted(target) +
                                 " && mdb-export -I sqlite " + Quoted(mdb) + " produits | sqlite3 " + Quoted(target);
    const Measure mdbtools = Best({"sh", "-c", pipeline}, target, 1, &failed);
    Show("mdb-schema + mdb-export -I sqlite | sqlite3", mdbtools);
    const double speedup = ours.seconds > 0 ? mdbtools.seconds / ours.seconds : 0;
    std::printf("  migrer : %.1f fois plus rapide que mdbtools (objectif : 10 fois au moins, %s)\n", speedup,
                speedup >= 10 ? "tenu" : "non tenu");
    Figure("mdbtools_s", mdbtools.seconds);
    Figure("mdbtools_vs_migrate", speedup, "%.1f");
  } else {
    std::printf("  mdbtools n'est pas installé : pas de comparaison avec lui\n");
  }
  if (failed) std::printf("  (une commande a échoué)\n");
  if (own_folder) std::filesystem::remove_all(folder);
  zorpa::bench::PrintFigures();
  return 0;
}
