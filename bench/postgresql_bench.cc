// A migration to PostgreSQL against the peers a user has, all measured in this run on the same
// rows and the same throwaway server (a cluster of the bench's own, on a Unix socket):
//   - our migration of the demo table (copy and commit; then the check on its own);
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

struct Migration {
  double copy_seconds = -1, check_seconds = -1;
  bool exact = false;
};

// The file into the schema `schema`: copied and committed, timed; then checked, timed apart.
Migration Migrate(const std::string& file, const std::string& uri, const std::string& schema, bool structure_only) {
  Migration result;
  auto db = zorpa::jet::Database::Open(file);
  if (!db.ok()) return result;
  migrate::PlanOptions options;
  options.schema = schema;
  auto plan = migrate::BuildPlan(**db, options);
  if (!plan.ok()) return result;
  auto start = std::chrono::steady_clock::now();
  auto target = migrate::OpenPostgresqlTarget(uri, *plan);
  if (!target.ok()) {
    std::fprintf(stderr, "%s\n", target.status().message().c_str());
    return result;
  }
  migrate::MigrationOptions copy_only;
  copy_only.check = false;
  copy_only.data = !structure_only;
  auto copied = migrate::Migrate(**db, *plan, **target, copy_only);
  if (!copied.ok()) {
    std::fprintf(stderr, "%s\n", copied.status().message().c_str());
    return result;
  }
  result.copy_seconds = Since(start);
  if (structure_only) return result;
  // The check alone: the migration once more into a fresh schema would copy again; the
  // read-back is asked of a target on the same server through --donnees-seules' twin, a
  // migration that neither makes nor copies anything.
  auto checker = migrate::OpenPostgresqlTarget(uri, *plan);
  if (!checker.ok()) return result;
  migrate::MigrationOptions check_only;
  check_only.structure = false;
  check_only.data = false;
  start = std::chrono::steady_clock::now();
  auto checked = migrate::Migrate(**db, *plan, **checker, check_only);
  result.check_seconds = Since(start);
  result.exact = checked.ok() && checked->checked && checked->differences.empty();
  if (!checked.ok()) std::fprintf(stderr, "%s\n", checked.status().message().c_str());
  return result;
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

  // Ours, the best of three, each into a schema of its own.
  Migration ours;
  for (int run = 0; run < 3; ++run) {
    Migration m = Migrate(file, cluster.uri(), "zorpa" + std::to_string(run), false);
    if (run == 0 || (m.copy_seconds > 0 && m.copy_seconds < ours.copy_seconds)) ours = m;
    DropSchema(cluster, "zorpa" + std::to_string(run));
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
    Migrate(file, cluster.uri(), schema, true);
    Measure m = RunCommand({"sh", "-c", Psql(cluster, "postgres") + " -c " +
                                            ShellQuote("\\copy " + schema + ".produits FROM " + ShellQuote(csv) +
                                                       " WITH (FORMAT csv, HEADER)")}, 1);
    if (run == 0 || m.seconds < psql_copy.seconds) psql_copy = m;
    DropSchema(cluster, schema);
  }
  // mdbtools, once: its INSERTs one by one are slow enough to measure in one run.
  RunCommand({"sh", "-c", Psql(cluster, "postgres") + " -c 'CREATE DATABASE mdbtools'"}, 1);
  Measure mdbtools{};
  const bool have_mdbtools = zorpa::bench::OnPath("mdb-schema") && zorpa::bench::OnPath("mdb-export");
  if (have_mdbtools) {
    mdbtools = RunCommand({"sh", "-c", "set -e; mdb-schema " + ShellQuote(file) + " postgres | " + Psql(cluster, "mdbtools") +
                                           "; mdb-export -I postgres " + ShellQuote(file) + " produits | " +
                                           Psql(cluster, "mdbtools")}, 1);
  }

  Line("psql \\copy du CSV (référence)", psql_copy.seconds, 0);
  Line("zorpa : copie et validation", ours.copy_seconds, psql_copy.seconds);
  Line("zorpa : lecture du fichier et lignes de COPY seules", script_seconds, psql_copy.seconds);
  Line(ours.exact ? "zorpa : vérification relue (aucune différence)" : "zorpa : vérification relue (DIFFÉRENCES)",
       ours.check_seconds, psql_copy.seconds);
  if (have_mdbtools) {
    Line(mdbtools.exit_code == 0 ? "mdb-schema + mdb-export -I postgres | psql"
                                 : "mdb-schema + mdb-export -I postgres | psql (échec)",
         mdbtools.seconds, psql_copy.seconds);
    if (ours.copy_seconds > 0) std::printf("  zorpa est %.1f fois plus rapide que mdbtools\n", mdbtools.seconds / ours.copy_seconds);
  }
  Figure("rows", double(rows), "%.0f");
  Figure("psql_copy_s", psql_copy.seconds);
  Figure("zorpa_copy_s", ours.copy_seconds);
  Figure("zorpa_check_s", ours.check_seconds);
  Figure("zorpa_encode_only_s", script_seconds);
  Figure("zorpa_over_psql_copy", psql_copy.seconds > 0 ? ours.copy_seconds / psql_copy.seconds : 0);
  if (have_mdbtools) {
    Figure("mdbtools_s", mdbtools.seconds);
    Figure("mdbtools_over_zorpa", ours.copy_seconds > 0 ? mdbtools.seconds / ours.copy_seconds : 0);
  }
  zorpa::bench::PrintFigures();
  std::filesystem::remove_all(folder);
  return 0;
}
