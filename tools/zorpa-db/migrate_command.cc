// zorpa-db migrer: the user tables of a file into SQLite or PostgreSQL, or
// the script that makes them, then the check that reads them back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/migrate/migration.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/tool.h"
#if ZORPA_WITH_SQLITE
#include "platform/jet/sqlite/sqlite_target.h"
#endif
#if ZORPA_WITH_POSTGRESQL
#include "platform/jet/postgresql/postgresql_target.h"
#endif

namespace zorpa::tool {

namespace {

using jet::migrate::MigrationTarget;

struct MigrateArgs {
  std::string file;
  std::string to;      // --vers
  std::string script;  // --sql
  jet::migrate::PlanOptions plan;
  jet::migrate::MigrationOptions run;
  bool trial = false;  // --essai
};

constexpr char kUsage[] =
    "usage : zorpa-db migrer FICHIER [--structure-seule|--donnees-seules] [--vers URL] [--sql SGBD] [--tables T,…] "
    "[--schema S] [--noms N] [--essai] [--sans-verification] [--mot-de-passe-fichier F]";

std::vector<std::u16string> TableList(const std::string& text) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string name = text.substr(start, comma - start);
    if (!name.empty()) out.push_back(jet::Utf8ToUtf16(name));
    start = comma + 1;
  }
  return out;
}

// Fills *m from the arguments; a usage error's message when they do not do.
std::string Parse(const Args& args, MigrateArgs* m) {
  bool structure_only = false, data_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--vers") {
      if (!value(&m->to)) return "--vers attend une base : sqlite:chemin.db ou postgresql://…";
    } else if (a == "--sql") {
      if (!value(&m->script) || (m->script != "sqlite" && m->script != "postgresql"))
        return "--sql attend sqlite ou postgresql";
    } else if (a == "--tables") {
      if (!value(&v) || TableList(v).empty()) return "--tables attend des noms de tables séparés par des virgules";
      m->plan.tables = TableList(v);
    } else if (a == "--schema") {
      if (!value(&m->plan.schema) || m->plan.schema.empty()) return "--schema attend un nom de schéma";
    } else if (a == "--noms") {
      if (!value(&v) || (v != "exacts" && v != "minuscules")) return "--noms attend exacts ou minuscules";
      m->plan.names = v == "exacts" ? jet::migrate::NameStyle::kExact : jet::migrate::NameStyle::kLowercase;
    } else if (a == "--structure-seule") {
      structure_only = true;
    } else if (a == "--donnees-seules") {
      data_only = true;
    } else if (a == "--essai") {
      m->trial = true;
    } else if (a == "--sans-verification") {
      m->run.check = false;
    } else if (!a.empty() && a[0] == '-') {
      return "option inconnue " + jet::Quoted(a);
    } else if (m->file.empty()) {
      m->file = a;
    } else {
      return "un seul fichier à migrer : " + jet::Quoted(a) + " est de trop";
    }
  }
  if (m->file.empty()) return "migrer attend le fichier à migrer";
  if (m->to.empty() == m->script.empty()) return "migrer attend soit --vers sqlite:chemin.db|postgresql://…, soit --sql sqlite|postgresql";
  if (structure_only && data_only) return "--structure-seule et --donnees-seules s'excluent";
  m->run.structure = !data_only;
  m->run.data = !structure_only;
  return "";
}

std::string Kind(const MigrateArgs& m) {
  if (!m.script.empty()) return m.script;
  if (m.to.rfind("sqlite:", 0) == 0) return "sqlite";
  if (m.to.rfind("postgresql://", 0) == 0 || m.to.rfind("postgres://", 0) == 0) return "postgresql";
  return "";
}

jet::Status WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return jet::Status::IoError("écriture impossible sur la sortie : " + std::string(std::strerror(errno)));
    bytes.remove_prefix(size_t(n));
  }
  return jet::Status::Ok();
}

const char* NotBuilt(const std::string& kind) {
  return kind == "sqlite" ? "cette version de zorpa-db est faite sans SQLite (ZORPA_WITH_SQLITE)"
                          : "cette version de zorpa-db est faite sans PostgreSQL (ZORPA_WITH_POSTGRESQL)";
}

// The target named by --vers or --sql, not yet connected for a script or a trial.
jet::Result<std::unique_ptr<MigrationTarget>> TargetFor(const MigrateArgs& m, const jet::migrate::MigrationPlan& plan,
                                                       bool live) {
  const std::string kind = Kind(m);
  (void)plan;
  if (kind == "sqlite") {
#if ZORPA_WITH_SQLITE
    if (!m.plan.schema.empty()) return jet::Status::InvalidArgument("--schema ne s'applique qu'à PostgreSQL");
    // SQLite takes an empty name for a database of its own in a temporary file, gone at the end.
    if (!m.to.empty() && m.to.size() == 7) return jet::Status::InvalidArgument("--vers sqlite: attend le chemin de la base");
    if (live) return jet::migrate::OpenSqliteTarget(m.to.substr(7));
    return jet::migrate::SqliteScript(WriteOut);
#else
    return jet::Status::NotSupported(NotBuilt(kind));
#endif
  }
  if (kind == "postgresql") {
#if ZORPA_WITH_POSTGRESQL
    if (live) return jet::migrate::OpenPostgresqlTarget(m.to, plan);
    return jet::migrate::PostgresqlScript(WriteOut);
#else
    return jet::Status::NotSupported(NotBuilt(kind));
#endif
  }
  return jet::Status::InvalidArgument("--vers attend sqlite:chemin.db ou postgresql://…, pas " + jet::Quoted(m.to));
}

std::string Place(const std::u16string& table, const std::u16string& column) {
  if (table.empty()) return "le fichier";
  return column.empty() ? jet::Quoted(table) : jet::Quoted(table) + "." + jet::Quoted(column);
}

int PrintLosses(const std::vector<jet::migrate::LossNote>& losses) {
  std::string out;
  for (const jet::migrate::LossNote& note : losses) out += Place(note.table, note.column) + " : " + note.what + "\n";
  if (losses.empty()) out = "rien ne serait perdu\n";
  (void)WriteOut(out);
  return kExitOk;
}

// One line per table, then each difference, then per column how many differ.
int PrintReport(const jet::migrate::MigrationReport& report, bool to_stdout) {
  std::string out;
  for (const auto& t : report.tables) {
    out += jet::Quoted(t.name) + " : " + std::to_string(t.rows_copied) + " ligne(s) copiée(s)";
    if (report.checked) out += ", " + std::to_string(t.rows_checked) + " relue(s)";
    out += "\n";
  }
  std::map<std::string, int> per_column;
  for (const jet::migrate::Difference& d : report.differences) {
    out += "différence : " + Place(d.table, d.column) + (d.key.empty() ? "" : ", " + d.key) + " : " +
           jet::Quoted(d.expected) + " dans le fichier, " + jet::Quoted(d.found) + " dans la base cible\n";
    ++per_column[Place(d.table, d.column)];
  }
  for (const auto& [place, count] : per_column) out += place + " : " + std::to_string(count) + " différence(s)\n";
  if (report.checked && report.differences.empty()) out += "vérifié : la base cible tient les mêmes données\n";
  if (to_stdout) (void)WriteOut(out);
  else std::fputs(out.c_str(), stderr);
  if (report.differences.empty()) return kExitOk;
  PrintError(std::to_string(report.differences.size()) + " différence(s) entre le fichier et la base cible");
  return kExitFileProblems;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int RunMigrate(const Args& args) {
  MigrateArgs m;
  if (std::string error = Parse(args, &m); !error.empty()) {
    PrintError(error);
    std::fprintf(stderr, "%s\n", kUsage);
    return kExitUsage;
  }
  CatchInterrupt catching;
  auto db = OpenOrReport(m.file);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&InterruptAsked());
  jet::Result<jet::migrate::MigrationPlan> plan = jet::migrate::BuildPlan(*db, m.plan);
  if (!plan.ok()) {
    PrintError(plan.status().message());
    return plan.status().code() == jet::Code::kInvalidArgument || plan.status().code() == jet::Code::kNotFound
               ? kExitUsage
               : ExitCodeFor(plan.status());
  }
  const bool live = !m.to.empty() && !m.trial;
  // A new SQLite file that the migration did not finish is not left behind.
  const bool new_file = live && Kind(m) == "sqlite" && !Exists(m.to.substr(7));
  jet::Result<std::unique_ptr<MigrationTarget>> target = TargetFor(m, *plan, live);
  if (!target.ok()) {
    PrintError(target.status().message());
    return target.status().code() == jet::Code::kInvalidArgument ? kExitUsage : kExitCannotOpen;
  }
  if (m.trial) {
    std::vector<jet::migrate::LossNote> losses = plan->losses;
    for (jet::migrate::LossNote& note : (*target)->Losses(*plan)) losses.push_back(std::move(note));
    return PrintLosses(losses);
  }
  jet::Result<jet::migrate::MigrationReport> report = jet::migrate::Migrate(*db, *plan, **target, m.run);
  target->reset();
  if (!report.ok()) {
    if (new_file) ::unlink(m.to.substr(7).c_str());
    PrintError(report.status().message());
    return ExitCodeFor(report.status());
  }
  return PrintReport(*report, m.script.empty());
}

}  // namespace zorpa::tool
