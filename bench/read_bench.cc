// Reading speed of the engine, against reading the file once (cat) and
// against mdbtools, all measured in this run on the same file:
//   read_bench [FILE [TABLE]]   (default: a 1 000 000-row demo file if given, else the largest sample)
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "bench/process_timer.h"

using zorpa::bench::Measure;
using zorpa::bench::OnPath;
using zorpa::bench::RunCommand;

namespace {

void Print(const char* what, const Measure& m, const Measure* reference) {
  std::printf("  %-44s %8.3f s  %7ld Kio", what, m.seconds, m.peak_kib);
  if (m.exit_code != 0) std::printf("  (code de sortie %d)", m.exit_code);
  if (reference && reference->seconds > 0) std::printf("  × %.2f de la référence", m.seconds / reference->seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = argc > 1 ? argv[1] : std::string(ZORPA_SHARED_DIR_DEFAULT);
  std::string table = argc > 2 ? argv[2] : "produits";
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "fichier introuvable : %s\n", file.c_str());
    return 0;
  }
  const std::string db = ZORPA_DB_BINARY;
  std::printf("Fichier : %s (%.1f Mio), table « %s »\n", file.c_str(), st.st_size / 1048576.0, table.c_str());

  Measure cat = RunCommand({"cat", file});
  Print("cat (lire le fichier une fois)", cat, nullptr);
  Measure ours = RunCommand({db, "export", file, table});
  Print("zorpa-db export", ours, &cat);
  if (OnPath("mdb-export")) {
    Measure theirs = RunCommand({"mdb-export", file, table}, 1);
    Print("mdb-export", theirs, &cat);
    if (ours.seconds > 0) std::printf("  => zorpa-db export est %.1f fois plus rapide que mdb-export\n", theirs.seconds / ours.seconds);
  }
  const std::string riz = "SELECT * FROM produits WHERE Catégorie='Riz'; ";
  Measure query = RunCommand({db, "query", file, riz});
  Print("zorpa-db query (filtre RIZ)", query, &cat);
  if (OnPath("mdb-sql")) {
    // mdb-sql reads its query from standard input.
    std::string script = "printf '%s\\ngo\\n' \"SELECT * FROM produits WHERE Catégorie = 'Riz'\" | mdb-sql -H -F -P '" + file + "'";
    Measure theirs = RunCommand({"sh", "-c", script}, 1);
    Print("mdb-sql (même filtre)", theirs, &cat);
    if (query.seconds > 0) std::printf("  => zorpa-db query est %.1f fois plus rapide que mdb-sql\n", theirs.seconds / query.seconds);
  }
  return 0;
}
