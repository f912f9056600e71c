// Cascades on a large family of tables: PARENTS parents with CHILDREN
// children among them, the children's foreign key indexed as Access indexes
// it. Times, each statement in one write on a fresh file: deleting every
// parent (the children go by cascade), renumbering every parent (the
// children's keys follow), and adding the children again (each finds its
// parent); beside each, the same rows changed in the child table alone by a
// plain statement, so that the ratio is the cost of keeping the relationship.
// Figures in French, then as name=value lines.
//   cascade_bench [PARENTS] [CHILDREN]   (4000 and 100000 unless given)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/jet/db/database.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"

using namespace zorpa::jet;
using Clock = std::chrono::steady_clock;

namespace {

void Die(const Status& s, const char* what) {
  if (s.ok()) return;
  std::fprintf(stderr, "cascade_bench : %s : %s\n", what, s.message().c_str());
  std::exit(1);
}

// A new file holding the two tables, filled, related with `flags`.
std::unique_ptr<Database> MakeFile(const std::string& path, int parents, int children, uint32_t flags) {
  std::filesystem::remove(path);
  CreateOptions create;
  create.version = JetVersion::kJet4;
  Die(CreateDatabase(path, create), "création");
  OpenOptions open;
  open.read_only = false;
  auto db = Database::Open(path, open);
  Die(db.status(), "ouverture");
  Database& d = **db;
  Die(d.Write([&]() -> Status {
        ZORPA_RETURN_IF_ERROR(
            CreateTable(d, NewTable{u"Parents", {{u"N°", ColumnType::kLong}},
                                    {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}})
                .status());
        ZORPA_RETURN_IF_ERROR(CreateTable(d, NewTable{u"Enfants",
                                                      {{u"N°", ColumnType::kLong, 0, true},
                                                       {u"Parent", ColumnType::kLong}},
                                                      {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
                                                       {u"Parent", {u"Parent"}}}})
                                  .status());
        return AddRelationship(d, {u"ParentsEnfants", u"Enfants", {u"Parent"}, u"Parents", {u"N°"}, flags});
      }),
      "tables");
  Die(d.Write([&]() -> Status {
        for (const auto& [table, rows] : {std::pair{u"Parents", parents}, std::pair{u"Enfants", children}}) {
          ZORPA_ASSIGN_OR_RETURN(TableDef t, d.OpenTable(table));
          TableWriter writer(d, t);
          writer.BeginBatch();
          for (int i = 0; i < rows; ++i) {
            std::vector<Value> row = t.columns.size() == 1
                                         ? std::vector<Value>{Value::Integer(i + 1)}
                                         : std::vector<Value>{Value::Null(), Value::Integer(i % parents + 1)};
            ZORPA_RETURN_IF_ERROR(writer.Insert(std::move(row)).status());
          }
          ZORPA_RETURN_IF_ERROR(writer.FinishBatch());
        }
        return Status::Ok();
      }),
      "lignes");
  return std::move(db).value();
}

// Seconds `sql` takes, run in one write and committed.
double Timed(Database& db, const char16_t* sql) {
  auto parsed = ParseStatement(sql);
  Die(parsed.status(), "analyse");
  auto start = Clock::now();
  Die(db.Write([&]() -> Status { return RunChange(db, parsed->statement, ChangeContext{}).status(); }), "instruction");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int parents = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int children = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string folder = std::filesystem::temp_directory_path() / ("cascade_bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/familles.mdb";
  struct Run {
    const char* name;
    uint32_t flags;
    const char16_t* cascading;
    const char16_t* alone;  // the same child rows, changed without the parents
  };
  const Run runs[] = {
      {"delete", kRelationCascadeDeletes, u"DELETE FROM Parents", u"DELETE FROM Enfants"},
      {"update", kRelationCascadeUpdates, u"UPDATE Parents SET N° = N° + 1000000",
       u"UPDATE Enfants SET Parent = Parent + 1000000"},
      {"insert", 0, u"INSERT INTO Enfants (Parent) SELECT Parent FROM Enfants", nullptr},
  };
  std::printf("%d parents, %d enfants\n", parents, children);
  for (const Run& run : runs) {
    double cascading = Timed(*MakeFile(path, parents, children, run.flags), run.cascading);
    double alone = 0;
    if (run.alone) {
      // Without the relationship: the rows alone.
      alone = Timed(*MakeFile(path, parents, children, kRelationNotEnforced), run.alone);
    } else {
      alone = Timed(*MakeFile(path, parents, children, kRelationNotEnforced), run.cascading);
    }
    std::printf("%s : %.3f s avec la relation, %.3f s sans (x%.2f)\n", run.name, cascading, alone,
                alone > 0 ? cascading / alone : 0);
    std::printf("%s_s=%.3f\n%s_alone_s=%.3f\n", run.name, cascading, run.name, alone);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
