// A migration to PostgreSQL against the peers a user has, all measured in this run on the same
// rows and the same throwaway server (a cluster of the bench's own, on a Unix socket):
//   - zorpa-db migrer of the demo table, the copy alone and with its check;
//   - psql's \copy of the same rows as CSV (our export) into the same empty table;
//   - mdb-schema + mdb-export -I postgres piped into psql, what mdbtools offers.
//   postgresql_bench [ROWS]   (1 000 000 by default)
// Each figure is printed in French, then all of them as name=value lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/process_timer.h"
#include "platform/jet/migrate/migration.h"
#include "platform/jet/postgresql/postgresql_target.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/throwaway_postgres.h"

using zorpa::bench::Figure;
using zorpa::bench::Measure;
using zorpa::bench::RunCommand;
using zorpa::jet::testing::ShellQuote;
namespace migrate = zorpa::jet::migrate;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// psql on the cluster's database `database`, for a shell command line.
std::string Psql(const zorpa::jet::testing::ThrowawayPostgres& cluster, const std::string& database) {
  std::string uri = cluster.uri();
  uri.replace(uri.find("/postgres?"), 10, "/" + database + "?");
  return "psql -X -q -v ON_ERROR_STOP=1 -d " + ShellQuote(uri);
}

// Each copy gone once measured: a million rows take a few hundred megabytes, indexes and WAL.
void DropSchema(const zorpa::jet::testing::ThrowawayPostgres& cluster, const std::string& schema) {
  cluster.Query("DROP SCHEMA " + schema + " CASCADE; CHECKPOINT");
}

// zorpa-db migrer of the file into the schema `schema` of the server, once, with `option`.
Measure Migrer(const std::string& file, const std::string& uri, const std::string& schema, const char* option) {
  std::vector<std::string> argv{ZORPA_DB_BINARY, "migrer", file, "--vers", uri, "--schema", schema};
  if (option) argv.push_back(option);
  return RunCommand(argv, 1);
}

// The script of the same migration, thrown away: what reading the file and writing COPY's lines
// cost on our side alone.
double ScriptOnly(const std::string& file) {
  auto db = zorpa::jet::Database::Open(file);
  if (!db.ok()) return -1;
  auto plan = migrate::BuildPlan(**db, migrate::PlanOptions{});
  if (!plan.ok()) return -1;
  size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<migrate::MigrationTarget> script = migrate::PostgresqlScript([&](std::string_view piece) {
    bytes += piece.size();
    return zorpa::jet::Status::Ok();
  });
  auto written = migrate::Migrate(**db, *plan, *script, migrate::MigrationOptions{});
  return written.ok() && bytes > 0 ? Since(start) : -1;
}

void Line(const char* what, double seconds, double reference) {
  std::printf("  %-58s %8.2f s", what, seconds);
  if (reference > 0 && seconds > 0) std::printf("   × %.2f", seconds / reference);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  // A server that keeps its data as a user's does: each commit waits for the disk.
  zorpa::jet::testing::ThrowawayPostgres cluster(/*durable=*/true);
  if (!cluster.running()) {
    std::printf("pas de serveur PostgreSQL : %s\n", cluster.why_not().c_str());
    return 0;
  }
  const std::string folder = zorpa::jet::testing::MakeTempDir();
  const std::string file = folder + "/produits.mdb", csv = folder + "/produits.csv";
  if (RunCommand({ZORPA_DB_BINARY, "demo", file, "--rows", std::to_string(rows)}, 1).exit_code != 0 ||
      RunCommand({"sh", "-c", std::string(ZORPA_DB_BINARY) + " export " + ShellQuote(file) + " produits > " +
                                  ShellQuote(csv)}, 1).exit_code != 0) {
    std::printf("la base de %ld lignes n'a pas pu être faite\n", rows);
    return 1;
  }
  std::printf("Migration de %ld lignes (table produits de zorpa-db demo) vers PostgreSQL\n", rows);

  // Ours, as a user runs it, the best of three, each into a schema of its own: the copy alone
  // (--sans-verification), then the same with the check that reads every row back.
  Measure copy, checked;
  for (int run = 0; run < 3; ++run) {
    const std::string schema = "zorpa" + std::to_string(run);
    Measure m = Migrer(file, cluster.uri(), schema, "--sans-verification");
    if (run == 0 || (m.exit_code == 0 && m.seconds < copy.seconds)) copy = m;
    DropSchema(cluster, schema);
    m = Migrer(file, cluster.uri(), schema, nullptr);
    if (run == 0 || (m.exit_code == 0 && m.seconds < checked.seconds)) checked = m;
    DropSchema(cluster, schema);
  }
  double script_seconds = -1;
  for (int run = 0; run < 3; ++run) {
    double seconds = ScriptOnly(file);
    if (run == 0 || (seconds > 0 && seconds < script_seconds)) script_seconds = seconds;
  }
  // psql's COPY FROM of the CSV, into the same table made empty by the same DDL, the best of three.
  Measure psql_copy;
  for (int run = 0; run < 3; ++run) {
    const std::string schema = "csv" + std::to_string(run);
    Migrer(file, cluster.uri(), schema, "--structure-seule");
    Measure m = RunCommand({"sh", "-c", Psql(cluster, "postgres") + " -c " +
                                            ShellQuote("\\copy " + schema + ".produits FROM " + ShellQuote(csv) +
                                                       " WITH (FORMAT csv, HEADER)")}, 1);
    if (run == 0 || m.seconds < psql_copy.seconds) psql_copy = m;
    DropSchema(cluster, schema);
  }
  // mdbtools, once: its INSERTs one by one are slow enough to measure in one run.
  RunCommand({"sh", "-c", Psql(cluster, "postgres") + " -c 'CREATE DATABASE mdbtools'"}, 1);
  Measure mdbtools{};
  std::string mdbtools_rows;
  const bool have_mdbtools = zorpa::bench::OnPath("mdb-schema") && zorpa::bench::OnPath("mdb-export");
  if (have_mdbtools) {
    mdbtools = RunCommand({"sh", "-c", "set -e; mdb-schema " + ShellQuote(file) + " postgres | " + Psql(cluster, "mdbtools") +
                                           "; mdb-export -I postgres " + ShellQuote(file) + " produits | " +
                                           Psql(cluster, "mdbtools")}, 1);
    mdbtools_rows = zorpa::jet::testing::RunCommand(Psql(cluster, "mdbtools") + " -At -c 'SELECT count(*) FROM produits'").output;
    while (!mdbtools_rows.empty() && mdbtools_rows.back() == '\n') mdbtools_rows.pop_back();
  }

  Line("psql \\copy du CSV (référence)", psql_copy.seconds, 0);
  Line(copy.exit_code == 0 ? "zorpa-db migrer --sans-verification" : "zorpa-db migrer --sans-verification (échec)",
       copy.seconds, psql_copy.seconds);
  Line("  dont lecture du fichier et lignes de COPY (sans serveur)", script_seconds, psql_copy.seconds);
  Line(checked.exit_code == 0 ? "zorpa-db migrer, avec la vérification (aucune différence)"
                              : "zorpa-db migrer, avec la vérification (DIFFÉRENCES ou échec)",
       checked.seconds, psql_copy.seconds);
  if (have_mdbtools) {
    Line(mdbtools.exit_code == 0 ? "mdb-schema + mdb-export -I postgres | psql"
                                 : "mdb-schema + mdb-export -I postgres | psql (échec)",
         mdbtools.seconds, psql_copy.seconds);
    std::printf("  (lignes chargées par mdbtools : %s)\n", mdbtools_rows.c_str());
    if (copy.seconds > 0) std::printf("  zorpa-db migrer est %.1f fois plus rapide que mdbtools\n", mdbtools.seconds / copy.seconds);
  }
  Figure("rows", double(rows), "%.0f");
  Figure("psql_copy_s", psql_copy.seconds);
  Figure("zorpa_copy_s", copy.seconds);
  Figure("zorpa_copy_and_check_s", checked.seconds);
  Figure("zorpa_encode_only_s", script_seconds);
  Figure("zorpa_over_psql_copy", psql_copy.seconds > 0 ? copy.seconds / psql_copy.seconds : 0);
  if (have_mdbtools) {
    Figure("mdbtools_s", mdbtools.seconds);
    Figure("mdbtools_over_zorpa", copy.seconds > 0 ? mdbtools.seconds / copy.seconds : 0);
  }
  zorpa::bench::PrintFigures();
  std::filesystem::remove_all(folder);
  return 0;
}
