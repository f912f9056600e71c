// Joins against SQLite: the demo's `produits` of a million rows (by default)
// and a table of 50 categories joined to it, in one file of ours and, loaded
// from our own export through the sqlite3 shell, in one of SQLite's. Three
// queries, each run by `zorpa-db query` and by `sqlite3 -csv` as child
// processes (opening the file and writing every row as CSV included), the
// best of three runs of each: a join whose WHERE fixes an indexed column, a
// GROUP BY over the whole join, and a LEFT JOIN keeping the products whose
// category is missing (IS NULL). Printed: our time, SQLite's, their ratio
// (the aim: at most 2), and how many times faster than mdb-export of both
// tables each query is (the aim: at least 10). Every figure is measured in
// this run, printed in French, then as name=value lines.
//   join_bench [FOLDER [ROWS]]
// sqlite3 is a peer here, never linked; without it (or mdb-export) its
// figures are left out and said to be.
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
using zorpa::bench::OnPath;
using zorpa::bench::RunCommand;

namespace {

// The demo's categories but « Conserve », which the LEFT JOIN then finds
// without a match, and 46 more that no product has.
void WriteCategories(const std::string& script) {
  std::ofstream out(script, std::ios::binary);
  out << "CREATE TABLE [catégories] (Nom TEXT(50) CONSTRAINT PrimaryKey PRIMARY KEY, Rayon TEXT(50));\n";
  const char* known[] = {"Riz", "Aliment", "Épicerie", "Boisson"};
  for (int i = 0; i < 50; ++i) {
    const std::string name = i < 4 ? known[i] : "Catégorie " + std::to_string(i);
    out << "INSERT INTO [catégories] (Nom, Rayon) VALUES ('" << name << "', 'Rayon " << (i % 3 + 1) << "');\n";
  }
}

struct Query {
  const char* key;
  const char* what;
  const char* sql;
};

// Written once for both: SQLite reads [names] too.
const Query kQueries[] = {
    {"indexed_where", "jointure, WHERE sur une colonne indexée",
     "SELECT p.[N°], p.Produit, c.Rayon FROM produits p INNER JOIN [catégories] c ON p.[Catégorie] = c.Nom "
     "WHERE p.[Catégorie] = 'Boisson'"},
    {"group_by", "GROUP BY sur toute la jointure",
     "SELECT c.Rayon, COUNT(*) AS n, SUM(p.[Prix HT]) AS total FROM produits p INNER JOIN [catégories] c "
     "ON p.[Catégorie] = c.Nom GROUP BY c.Rayon"},
    {"left_join_is_null", "LEFT JOIN … IS NULL",
     "SELECT p.[N°], p.Produit FROM produits p LEFT JOIN [catégories] c ON p.[Catégorie] = c.Nom WHERE c.Nom IS NULL"},
};

// Our export of `table` into `csv`; false on a failure.
bool Export(const std::string& db, const std::string& file, const std::string& table, const std::string& csv) {
  const std::string command = "'" + db + "' export '" + file + "' '" + table + "' > '" + csv + "'";
  return std::system(command.c_str()) == 0;
}

// The same tables and indexes in SQLite, from our CSV.
bool LoadIntoSqlite(const std::string& folder, const std::string& sqlite_file) {
  const std::string script = folder + "/charger.sql";
  {
    std::ofstream out(script, std::ios::binary);
    out << "CREATE TABLE produits ([N°] INTEGER PRIMARY KEY, [Catégorie] TEXT, Produit TEXT, [Prix HT] NUMERIC, "
           "[Prix TTC] NUMERIC);\n"
           "CREATE TABLE [catégories] (Nom TEXT PRIMARY KEY, Rayon TEXT);\n"
           ".import --csv --skip 1 '"
        << folder << "/produits.csv' produits\n"
        << ".import --csv --skip 1 '" << folder << "/categories.csv' catégories\n"
        << "CREATE INDEX [Catégorie] ON produits ([Catégorie]);\nANALYZE;\n";
  }
  const std::string command = "sqlite3 '" + sqlite_file + "' < '" + script + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = ZORPA_DB_BINARY;
  const bool own_folder = argc < 2;
  const std::string folder = own_folder ? (std::filesystem::temp_directory_path() /
                                           ("zorpa-join-bench-" + std::to_string(::getpid()))).string()
                                        : argv[1];
  const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/produits.mdb", sqlite_file = folder + "/produits.sqlite";
  std::filesystem::remove(file);
  std::filesystem::remove(sqlite_file);
  std::printf("Jointures de %ld produits et 50 catégories, contre SQLite, dans %s (charge %.1f)\n", rows,
              folder.c_str(), zorpa::bench::LoadAverage());
  bool failed = RunCommand({db, "demo", file, "--rows", std::to_string(rows)}, 1).exit_code != 0;
  WriteCategories(folder + "/categories.sql");
  failed |= RunCommand({db, "sql", file, "--une-transaction", "-f", folder + "/categories.sql"}, 1).exit_code != 0;

  const bool have_sqlite = OnPath("sqlite3");
  if (have_sqlite) {
    failed |= !Export(db, file, "produits", folder + "/produits.csv") ||
              !Export(db, file, "catégories", folder + "/categories.csv") || !LoadIntoSqlite(folder, sqlite_file);
  } else {
    std::printf("  (sqlite3 absent : pas de comparaison avec SQLite)\n");
  }
  Measure exported;
  const bool have_mdb_export = OnPath("mdb-export");
  if (have_mdb_export) {
    const Measure products = RunCommand({"mdb-export", file, "produits"}, 3);
    const Measure categories = RunCommand({"mdb-export", file, "catégories"}, 3);
    exported.seconds = products.seconds + categories.seconds;
    failed |= products.exit_code != 0 || categories.exit_code != 0;
    std::printf("  mdb-export des deux tables : %.3f s\n", exported.seconds);
    Figure("mdb_export_s", exported.seconds);
  } else {
    std::printf("  (mdb-export absent : pas de comparaison avec lui)\n");
  }

  for (const Query& q : kQueries) {
    const Measure ours = RunCommand({db, "query", file, q.sql}, 3);
    failed |= ours.exit_code != 0;
    std::printf("  %s :\n    zorpa-db %.3f s (%.3f s de processeur, %ld Kio au plus)", q.what, ours.seconds,
                ours.cpu_seconds, ours.peak_kib);
    Figure(std::string(q.key) + "_s", ours.seconds);
    if (have_sqlite) {
      const Measure theirs = RunCommand({"sqlite3", "-csv", "-header", sqlite_file, q.sql}, 3);
      failed |= theirs.exit_code != 0;
      const double ratio = theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0;
      std::printf(" ; SQLite %.3f s ; %.2f fois son temps (objectif : 2 fois au plus, %s)", theirs.seconds, ratio,
                  ratio <= 2 ? "tenu" : "non tenu");
      Figure(std::string(q.key) + "_sqlite_s", theirs.seconds);
      Figure(std::string(q.key) + "_vs_sqlite", ratio, "%.2f");
    }
    if (have_mdb_export) {
      const double faster = ours.seconds > 0 ? exported.seconds / ours.seconds : 0;
      std::printf(" ;\n    %.1f fois plus rapide que mdb-export des deux tables (objectif : 10 fois au moins, %s)",
                  faster, faster >= 10 ? "tenu" : "non tenu");
      Figure(std::string(q.key) + "_faster_than_mdb_export", faster, "%.1f");
    }
    std::printf("\n");
  }
  if (failed) std::printf("  (une commande a échoué)\n");
  if (own_folder) std::filesystem::remove_all(folder);
  zorpa::bench::PrintFigures();
  return failed ? 1 : 0;
}
