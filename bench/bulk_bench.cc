// Bulk loading: `zorpa-db demo` at two sizes (1 000 000 and 4 000 000 rows by
// default), its time (the best of three runs), the file's size and `check`'s time and peak memory for
// each, and how they grow from one size to the other; then `import` of a CSV
// file against `demo` making the same number of rows, and a script of as many
// INSERTs as a few thousand rows run by `sql --une-transaction` against
// `import` of the same rows. Every figure is
// measured in this run, printed in French, then as name=value lines.
//   bulk_bench [FOLDER [SMALL LARGE [IMPORT_ROWS [SCRIPT_ROWS]]]]
// The files are made in FOLDER (a new folder in the system's temporary one by
// default) and removed at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "bench/process_timer.h"

using zorpa::bench::Figure;
using zorpa::bench::Measure;
using zorpa::bench::RunCommand;

namespace {

struct Load {
  Measure demo, check;
  double mib = 0;
};

Load Fill(const std::string& db, const std::string& folder, long rows) {
  Load load;
  const std::string file = folder + "/demo-" + std::to_string(rows) + ".mdb";
  // The best of three runs, each on a new file: a single run on a shared
  // machine can take half as long again as the next one.
  for (int run = 0; run < 3; ++run) {
    std::filesystem::remove(file);
    const Measure m = RunCommand({db, "demo", file, "--rows", std::to_string(rows)}, 1);
    if (run == 0 || m.exit_code != 0 || (load.demo.exit_code == 0 && m.seconds < load.demo.seconds)) load.demo = m;
  }
  std::error_code ec;
  load.mib = double(std::filesystem::file_size(file, ec)) / 1048576.0;
  load.check = RunCommand({db, "check", file}, 1);
  std::printf("  %9ld lignes : demo %8.2f s (%7ld Kio au plus), %8.1f Mio ; check %7.2f s, %7ld Kio au plus%s\n", rows,
              load.demo.seconds, load.demo.peak_kib, load.mib, load.check.seconds, load.check.peak_kib,
              load.demo.exit_code != 0 || load.check.exit_code != 0 ? "  (échec)" : "");
  const std::string key = "rows" + std::to_string(rows);
  Figure(key + "_demo_s", load.demo.seconds);
  Figure(key + "_demo_peak_kib", double(load.demo.peak_kib), "%.0f");
  Figure(key + "_file_mib", load.mib, "%.1f");
  Figure(key + "_check_s", load.check.seconds);
  Figure(key + "_check_peak_kib", double(load.check.peak_kib), "%.0f");
  std::filesystem::remove(file);
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = ZORPA_DB_BINARY;
  const bool own_folder = argc < 2;
  const std::string folder = own_folder ? (std::filesystem::temp_directory_path() /
                                           ("zorpa-bulk-bench-" + std::to_string(::getpid()))).string()
                                        : argv[1];
  const long small = argc > 3 ? std::atol(argv[2]) : 1000000, large = argc > 3 ? std::atol(argv[3]) : 4000000;
  const long import_rows = argc > 4 ? std::atol(argv[4]) : 20000;
  const long script_rows = argc > 5 ? std::atol(argv[5]) : 5000;
  std::filesystem::create_directories(folder);
  std::printf("Chargement en bloc, dans %s\n", folder.c_str());

  // SMALL 0 leaves the two demo sizes out (the import figures alone).
  if (small > 0 && large > 0) {
    const Load a = Fill(db, folder, small), b = Fill(db, folder, large);
    const double n = double(large) / double(small);
    const double time_ratio = a.demo.seconds > 0 ? b.demo.seconds / a.demo.seconds : 0;
    const double size_ratio = a.mib > 0 ? b.mib / a.mib : 0;
    const double check_ratio = a.check.seconds > 0 ? b.check.seconds / a.check.seconds : 0;
    std::printf("  %.0f fois plus de lignes : %.2f fois le temps de demo, %.2f fois la taille, %.2f fois le temps de check\n",
                n, time_ratio, size_ratio, check_ratio);
    // The aims for four times the rows: 4.4 times the time, 4.1 times the size, check within 64 Mio.
    const double check_mib = double(b.check.peak_kib) / 1024.0;
    std::printf("  objectifs : temps de demo %.2f ≤ %.1f %s ; taille %.2f ≤ %.1f %s ; check de %ld lignes %.0f Mio ≤ 64 %s\n",
                time_ratio, 1.1 * n, time_ratio <= 1.1 * n ? "tenu" : "non tenu", size_ratio, 1.025 * n,
                size_ratio <= 1.025 * n ? "tenu" : "non tenu", large, check_mib, check_mib <= 64 ? "tenu" : "non tenu");
    Figure("demo_time_ratio", time_ratio, "%.2f");
    Figure("file_size_ratio", size_ratio, "%.2f");
    Figure("check_time_ratio", check_ratio, "%.2f");
  }

  // import of 20 000 CSV rows into an empty table, against demo making as
  // many; then a script of INSERTs of the same rows in one transaction,
  // against import. Each the best of three runs, each run on a new file.
  const std::string csv = folder + "/lignes.csv", sql = folder + "/lignes.sql", target = folder + "/cible.mdb";
  auto write_rows = [&](long rows) {
    std::ofstream out(csv, std::ios::binary), script(sql, std::ios::binary);
    out << "\"Catégorie\",\"Produit\",\"Prix HT\",\"Prix TTC\"\r\n";
    for (long i = 0; i < rows; ++i) {
      const char* category = i % 4 == 0 ? "Riz" : "Aliment";
      const std::string ht = std::to_string(1 + i % 100) + ".5", ttc = std::to_string(1 + i % 100) + ".58";
      out << "\"" << category << "\",\"Produit " << i << "\"," << ht << "," << ttc << "\r\n";
      script << "INSERT INTO produits (Catégorie, Produit, [Prix HT], [Prix TTC]) VALUES ('" << category
             << "', 'Produit " << i << "', " << ht << ", " << ttc << ");\n";
    }
  };
  bool failed = false;
  // `argv` run on a new, empty `produits` table (demo --rows 0) when `empty`, on no file otherwise.
  auto best_of_three = [&](const std::vector<std::string>& argv, bool empty) {
    Measure best;
    for (int run = 0; run < 3; ++run) {
      std::filesystem::remove(target);
      if (empty && RunCommand({db, "demo", target, "--rows", "0"}, 1).exit_code != 0) failed = true;
      Measure m = RunCommand(argv, 1);
      failed |= m.exit_code != 0;
      if (run == 0 || m.seconds < best.seconds) best = m;
    }
    std::filesystem::remove(target);
    return best;
  };
  write_rows(import_rows);
  const Measure imported = best_of_three({db, "import", target, "produits", csv}, true);
  const Measure demo = best_of_three({db, "demo", target, "--rows", std::to_string(import_rows)}, false);
  const double import_ratio = demo.seconds > 0 ? imported.seconds / demo.seconds : 0;
  std::printf("  import de %ld lignes CSV : %.3f s ; demo de %ld lignes : %.3f s ; soit %.2f fois le temps de demo "
              "(objectif : 2 fois au plus, %s)\n",
              import_rows, imported.seconds, import_rows, demo.seconds, import_ratio, import_ratio <= 2 ? "tenu" : "non tenu");
  Figure("import_rows", double(import_rows), "%.0f");
  Figure("import_s", imported.seconds);
  Figure("import_demo_s", demo.seconds);
  Figure("import_vs_demo", import_ratio, "%.2f");

  write_rows(script_rows);
  const Measure script_import = best_of_three({db, "import", target, "produits", csv}, true);
  const Measure script = best_of_three({db, "sql", target, "--une-transaction", "-f", sql}, true);
  const double script_ratio = script_import.seconds > 0 ? script.seconds / script_import.seconds : 0;
  std::printf("  %ld INSERT en une transaction (sql --une-transaction) : %.3f s ; import des mêmes lignes : %.3f s ; "
              "soit %.2f fois le temps d'import (objectif : 2 fois au plus, %s)\n",
              script_rows, script.seconds, script_import.seconds, script_ratio, script_ratio <= 2 ? "tenu" : "non tenu");
  Figure("script_rows", double(script_rows), "%.0f");
  Figure("script_sql_s", script.seconds);
  Figure("script_import_s", script_import.seconds);
  Figure("script_vs_import", script_ratio, "%.2f");
  if (failed) std::printf("  (une commande a échoué)\n");
  std::filesystem::remove(csv);
  std::filesystem::remove(sql);
  if (own_folder) std::filesystem::remove_all(folder);

  zorpa::bench::PrintFigures();
  return 0;
}
