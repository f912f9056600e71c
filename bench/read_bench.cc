// Reading speed of the engine, against reading the file once (cat; reading
// it into memory without looking at its bytes; one pass summing its bytes,
// in this program and as a program of its own started as the export is: the
// floor any reader of the whole file pays) and against mdbtools, all
// measured in this run on the same file; then `zorpa-db check` with its peak
// memory. The machine may be shared: each of our figures is the best and the
// median of several runs, and the load average is printed before and after.
//   read_bench [FILE [TABLE]]   (default: the largest sample; give it a demo file of 1 000 000 rows)
//   read_bench --formats [ROWS]  the same demo table (1 000 000 rows by default) made by zorpa-db demo
//                                as a Jet 4 .mdb and as a 2010 .accdb: export and check of each, their
//                                runs interleaved, and the .accdb's time over the Jet 4 one; then export
//                                and opening of the .accdb against its copy encrypted by mot-de-passe
// Each figure is printed in French, then all of them as name=value lines.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "bench/process_timer.h"

using zorpa::bench::Figure;
using zorpa::bench::LoadAverage;
using zorpa::bench::Measure;
using zorpa::bench::OnPath;
using zorpa::bench::RunCommand;

namespace {

void Print(const char* what, const Measure& m, const Measure* reference) {
  std::printf("  %-44s %8.3f s (médiane %7.3f s)  %7ld Kio", what, m.seconds, m.median_seconds, m.peak_kib);
  if (m.exit_code != 0) std::printf("  (code de sortie %d)", m.exit_code);
  if (reference && reference->seconds > 0) std::printf("  × %.2f de la référence", m.seconds / reference->seconds);
  std::printf("\n");
}

// The sum of the file's bytes made by the last pass, kept where the
// compiler cannot drop it: a sum nobody reads would leave only the reads.
volatile uint64_t last_sum = 0;

// One pass over the file, the best and the median of `runs`, reading it in
// blocks of 1 MiB and, with `sum`, summing its bytes: what reading every byte
// costs a simple C program; without, what merely reading the file into
// memory costs, which no reader of its bytes can go below.
Measure FilePass(const std::string& file, int runs, bool sum) {
  Measure best;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return best;
    static unsigned char block[1 << 20];
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
      if (sum)
        for (size_t i = 0; i < n; ++i) total += block[i];
    std::fclose(f);
    last_sum = total;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    if (run == 0 || seconds < best.seconds) best.seconds = seconds;
    best.exit_code = 0;
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) best.median_seconds = times[times.size() / 2];
  return best;
}

// The bytes a command writes on its standard output.
size_t OutputBytes(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += "'" + a + "' ";
  std::FILE* p = popen((line + "2>/dev/null").c_str(), "r");
  if (!p) return 0;
  static char block[1 << 16];
  size_t total = 0, n;
  while ((n = std::fread(block, 1, sizeof block, p)) > 0) total += n;
  pclose(p);
  return total;
}

// Copying `bytes` with memcpy, split across the machine's processors, into
// buffers already in memory: what merely writing an export's bytes costs,
// without reading or decoding anything (thread start and join included).
Measure CopyPass(size_t bytes, int runs) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const size_t share = bytes / threads + 1;
  std::vector<std::vector<char>> from(threads, std::vector<char>(share, 'x')), to(threads, std::vector<char>(share));
  Measure best;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i)
      workers.emplace_back([&, i] { std::memcpy(to[i].data(), from[i].data(), share); });
    for (std::thread& t : workers) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    if (run == 0 || seconds < best.seconds) best.seconds = seconds;
  }
  best.exit_code = 0;
  std::sort(times.begin(), times.end());
  best.median_seconds = times[times.size() / 2];
  return best;
}

// Two commands run one after the other `runs` times, so that a change in the
// machine's load weighs on both alike: the best and the median of each.
std::pair<Measure, Measure> Interleaved(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs) {
  std::vector<double> ta, tb;
  Measure ma, mb;
  for (int run = 0; run < runs; ++run) {
    Measure x = RunCommand(a, 1), y = RunCommand(b, 1);
    ta.push_back(x.seconds);
    tb.push_back(y.seconds);
    if (run == 0 || x.seconds < ma.seconds) ma = x;
    if (run == 0 || y.seconds < mb.seconds) mb = y;
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  ma.median_seconds = ta[ta.size() / 2];
  mb.median_seconds = tb[tb.size() / 2];
  return {ma, mb};
}

// One file against another on one operation: both measures, and the ratio
// of their best, median and processor-time runs as figures
// `name`_`b.key`_vs_`a.key`.
struct Side {
  std::string key;    // in the figures' names: jet4, accdb, agile…
  std::string label;  // in the French lines: « Jet 4 », « .accdb 2010 »…
  std::vector<std::string> command;
};
void CompareFiles(const std::string& name, const std::string& what, const Side& a, const Side& b, const char* at_most,
                  int runs) {
  auto [ma, mb] = Interleaved(a.command, b.command, runs);
  Print((what + " (" + a.label + ")").c_str(), ma, nullptr);
  Print((what + " (" + b.label + ")").c_str(), mb, &ma);
  const double best = ma.seconds > 0 ? mb.seconds / ma.seconds : 0;
  const double median = ma.median_seconds > 0 ? mb.median_seconds / ma.median_seconds : 0;
  // Processor time, all threads, of the best runs: what a loaded machine disturbs least.
  const double cpu = ma.cpu_seconds > 0 ? mb.cpu_seconds / ma.cpu_seconds : 0;
  std::printf("  => le %s prend %.2f fois le temps du %s (%.2f en médiane, %.2f en temps processeur ; au plus "
              "%s attendu)\n", b.label.c_str(), best, a.label.c_str(), median, cpu, at_most);
  const std::string ratio = name + "_" + b.key + "_vs_" + a.key;
  Figure(name + "_" + a.key + "_s", ma.seconds);
  Figure(name + "_" + b.key + "_s", mb.seconds);
  Figure(ratio + "_cpu", cpu, "%.3f");
  Figure(ratio, best, "%.3f");
  Figure(ratio + "_median", median, "%.3f");
}

// The .accdb's copy encrypted as a new password encrypts it (agile AES-256,
// SHA-512, 100 000 rounds), by zorpa-db mot-de-passe; the password, made up
// here, is given to every command through the environment.
bool EncryptedCopy(const std::string& db, const std::string& accdb, const std::string& copy, const std::string& folder) {
  const std::string password = "banc-de-lecture", password_file = folder + "/mot-de-passe";
  FILE* f = std::fopen(password_file.c_str(), "w");
  if (!f) return false;
  std::fputs(password.c_str(), f);
  std::fclose(f);
  unsetenv("ZORPA_MOT_DE_PASSE");
  bool made = RunCommand({"cp", accdb, copy}, 1).exit_code == 0 &&
              RunCommand({db, "mot-de-passe", copy, "--nouveau-mot-de-passe-fichier", password_file}, 1).exit_code == 0;
  std::remove(password_file.c_str());
  setenv("ZORPA_MOT_DE_PASSE", password.c_str(), 1);
  return made;
}

// --formats: export and check of the same rows in both formats, measured in this run.
int CompareFormatsOnDemoFiles(const std::string& rows) {
  char folder_template[] = "/tmp/zorpa-read-bench-XXXXXX";
  if (!mkdtemp(folder_template)) {
    std::fprintf(stderr, "dossier temporaire impossible\n");
    return 1;
  }
  const std::string folder = folder_template, db = ZORPA_DB_BINARY;
  const std::string jet4 = folder + "/produits.mdb", accdb = folder + "/produits.accdb";
  const std::string agile = folder + "/chiffree.accdb";
  Measure made_jet4 = RunCommand({db, "demo", jet4, "--rows", rows}, 1);
  Measure made_accdb = RunCommand({db, "demo", accdb, "--accdb", "--version", "2010", "--rows", rows}, 1);
  if (made_jet4.exit_code != 0 || made_accdb.exit_code != 0 || !EncryptedCopy(db, accdb, agile, folder)) {
    std::fprintf(stderr, "zorpa-db demo ou mot-de-passe n'a pas fait les trois fichiers\n");
    return 1;
  }
  struct stat a, j;
  stat(jet4.c_str(), &j);
  stat(accdb.c_str(), &a);
  std::printf("La table produits de %s lignes, en Jet 4 (%.1f Mio) et en .accdb 2010 (%.1f Mio)\n", rows.c_str(),
              j.st_size / 1048576.0, a.st_size / 1048576.0);
  Figure("load_before", LoadAverage(), "%.2f");
  constexpr int kRuns = 9;
  const Side jet4_export{"jet4", "Jet 4", {db, "export", jet4, "produits"}};
  const Side accdb_export{"accdb", ".accdb 2010", {db, "export", accdb, "produits"}};
  CompareFiles("export", "zorpa-db export", jet4_export, accdb_export, "1,10", kRuns);
  CompareFiles("check", "zorpa-db check", {"jet4", "Jet 4", {db, "check", jet4}}, {"accdb", ".accdb 2010", {db, "check", accdb}},
               "1,10", kRuns);
  // The encrypted copy pays the password's 100 000 rounds once, at its opening, then each page's decryption.
  const Side agile_export{"agile", ".accdb chiffré", {db, "export", agile, "produits"}};
  CompareFiles("encrypted_export", "zorpa-db export", accdb_export, agile_export, "1,50", kRuns);
  CompareFiles("open", "zorpa-db tables", {"accdb", ".accdb 2010", {db, "tables", accdb}},
               {"agile", ".accdb chiffré", {db, "tables", agile}}, "-", kRuns);
  Figure("load_after", LoadAverage(), "%.2f");
  zorpa::bench::PrintFigures();
  std::remove(jet4.c_str());
  std::remove(accdb.c_str());
  std::remove(agile.c_str());
  rmdir(folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--formats") return CompareFormatsOnDemoFiles(argc > 2 ? argv[2] : "1000000");
  std::string file = argc > 1 ? argv[1] : std::string(ZORPA_SHARED_DIR_DEFAULT);
  std::string table = argc > 2 ? argv[2] : "produits";
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "fichier introuvable : %s\n", file.c_str());
    return 0;
  }
  const std::string db = ZORPA_DB_BINARY;
  std::printf("Fichier : %s (%.1f Mio), table « %s »\n", file.c_str(), st.st_size / 1048576.0, table.c_str());
  Figure("file_mib", st.st_size / 1048576.0, "%.1f");
  const double load_before = LoadAverage();
  std::printf("Charge de la machine (moyenne sur une minute) : %.2f\n", load_before);
  Figure("load_before", load_before, "%.2f");
  constexpr int kRuns = 9;  // runs of each of our commands, and of the references

  Measure cat = RunCommand({"cat", file}, kRuns);
  Print("cat (lire le fichier une fois)", cat, nullptr);
  Figure("cat_s", cat.seconds);
  Figure("cat_median_s", cat.median_seconds);
  Measure read_only = FilePass(file, kRuns, false);
  Print("lire le fichier en mémoire, sans calcul", read_only, &cat);
  Figure("read_pass_s", read_only.seconds);
  Figure("read_pass_median_s", read_only.median_seconds);
  Measure floor = FilePass(file, kRuns, true);
  Print("une passe qui somme les octets du fichier", floor, &cat);
  Figure("sum_pass_s", floor.seconds);
  Figure("sum_pass_median_s", floor.median_seconds);

  // The same pass as a program of its own, started as the export is.
  Measure floor_command = RunCommand({ZORPA_SUM_PASS_BINARY, file}, kRuns);
  Print("la même passe, en programme lancé à part", floor_command, &cat);
  Figure("sum_pass_command_s", floor_command.seconds);
  Figure("sum_pass_command_median_s", floor_command.median_seconds);

  Measure ours = RunCommand({db, "export", file, table}, kRuns);
  Print("zorpa-db export", ours, &cat);
  if (floor.seconds > 0)
    std::printf("  => zorpa-db export prend %.2f fois le temps de la passe qui somme les octets (%.2f en médiane)\n",
                ours.seconds / floor.seconds, ours.median_seconds / floor.median_seconds);
  if (floor_command.seconds > 0)
    std::printf("  => et %.2f fois le temps du programme qui fait cette passe (%.2f en médiane)\n",
                ours.seconds / floor_command.seconds, ours.median_seconds / floor_command.median_seconds);
  if (read_only.seconds > 0)
    std::printf("  => et %.2f fois le temps de lire le fichier sans calcul (%.2f en médiane)\n",
                ours.seconds / read_only.seconds, ours.median_seconds / read_only.median_seconds);
  Figure("export_s", ours.seconds);
  Figure("export_median_s", ours.median_seconds);
  std::printf("  => temps processeur de zorpa-db export (tous ses fils) : %.3f s\n", ours.cpu_seconds);
  Figure("export_cpu_s", ours.cpu_seconds);
  const size_t output = OutputBytes({db, "export", file, table});
  Measure copy = CopyPass(output, kRuns);
  Print("recopier l'export (memcpy sur tous les cœurs)", copy, &cat);
  Figure("export_output_mib", output / 1048576.0, "%.1f");
  Figure("memcpy_output_s", copy.seconds);
  Figure("memcpy_output_median_s", copy.median_seconds);
  Figure("export_peak_kib", double(ours.peak_kib), "%.0f");
  if (floor.seconds > 0) Figure("export_vs_sum_pass", ours.seconds / floor.seconds, "%.2f");
  if (floor.median_seconds > 0) Figure("export_vs_sum_pass_median", ours.median_seconds / floor.median_seconds, "%.2f");
  if (floor_command.seconds > 0) Figure("export_vs_sum_pass_command", ours.seconds / floor_command.seconds, "%.2f");
  if (floor_command.median_seconds > 0)
    Figure("export_vs_sum_pass_command_median", ours.median_seconds / floor_command.median_seconds, "%.2f");
  if (read_only.seconds > 0) Figure("export_vs_read_pass", ours.seconds / read_only.seconds, "%.2f");
  if (read_only.median_seconds > 0)
    Figure("export_vs_read_pass_median", ours.median_seconds / read_only.median_seconds, "%.2f");
  if (OnPath("mdb-export")) {
    Measure theirs = RunCommand({"mdb-export", file, table}, 1);
    Print("mdb-export", theirs, &cat);
    if (ours.seconds > 0) std::printf("  => zorpa-db export est %.1f fois plus rapide que mdb-export\n", theirs.seconds / ours.seconds);
    Figure("mdb_export_s", theirs.seconds);
  }

  const std::string riz = "SELECT * FROM produits WHERE Catégorie='Riz'; ";
  Measure query = RunCommand({db, "query", file, riz}, kRuns);
  Print("zorpa-db query (filtre RIZ)", query, &cat);
  Figure("riz_query_s", query.seconds);
  Figure("riz_query_median_s", query.median_seconds);
  if (OnPath("mdb-sql")) {
    // mdb-sql reads its query from standard input.
    std::string script = "printf '%s\\ngo\\n' \"SELECT * FROM produits WHERE Catégorie = 'Riz'\" | mdb-sql -H -F -P '" + file + "'";
    Measure theirs = RunCommand({"sh", "-c", script}, 1);
    Print("mdb-sql (même filtre)", theirs, &cat);
    if (query.seconds > 0) std::printf("  => zorpa-db query est %.1f fois plus rapide que mdb-sql\n", theirs.seconds / query.seconds);
    Figure("mdb_sql_s", theirs.seconds);
  }

  Measure check = RunCommand({db, "check", file}, 1);
  Print("zorpa-db check (mémoire : le pic)", check, &cat);
  Figure("check_s", check.seconds);
  Figure("check_peak_kib", double(check.peak_kib), "%.0f");

  const double load_after = LoadAverage();
  std::printf("Charge de la machine à la fin : %.2f\n", load_after);
  Figure("load_after", load_after, "%.2f");
  zorpa::bench::PrintFigures();
  return 0;
}
