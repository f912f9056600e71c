#include "platform/jet/postgresql/postgresql_target.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/postgresql/postgresql_connection.h"
#include "platform/jet/postgresql/postgresql_copy.h"
#include "platform/jet/postgresql/postgresql_copy_sender.h"
#include "platform/jet/postgresql/postgresql_ddl.h"
#include "platform/jet/postgresql/postgresql_names.h"
#include "platform/jet/postgresql/postgresql_types.h"
#include "platform/jet/postgresql/postgresql_values.h"

namespace zorpa::jet::postgresql {

using migrate::CanonicalRow;
using migrate::ForeignKeyFault;
using migrate::LossNote;
using migrate::MigrationPlan;
using migrate::PlannedColumn;
using migrate::PlannedTable;
using migrate::RowSource;

namespace {

// Rows copied into tables that have their foreign keys already (--donnees-seules) come table by
// table: the keys wait for the commit.
constexpr const char* kDeferForeignKeys = "SET CONSTRAINTS ALL DEFERRED";

// The order the check reads in: numbers, dates and GUIDs by value, texts byte by byte (their
// UTF-8, as the canonical form compares), binaries by their SHA-256, NULL first.
std::string OrderTerm(const PlannedColumn& column) {
  std::string name = QuotedName(column.name);
  switch (column.type) {
    case ColumnType::kText:
    case ColumnType::kMemo: return name + " COLLATE \"C\" NULLS FIRST";
    case ColumnType::kBinary:
    case ColumnType::kOle: return "sha256(" + name + ") NULLS FIRST";
    default: return name + " NULLS FIRST";
  }
}

std::string ReadBackStatement(const MigrationPlan& plan, const PlannedTable& table, const std::vector<int>& order) {
  std::string columns, terms;
  for (const PlannedColumn& column : table.columns) columns += (columns.empty() ? "" : ", ") + QuotedName(column.name);
  for (int position : order) terms += (terms.empty() ? "" : ", ") + OrderTerm(table.columns[size_t(position)]);
  std::string select = "SELECT " + columns + " FROM " + QualifiedName(plan, table);
  if (!terms.empty()) select += " ORDER BY " + terms;
  return "COPY (" + select + ") TO STDOUT";
}

// The rows of the child of `key` whose columns, none NULL, name no row of its parent.
std::string OrphansQuery(const MigrationPlan& plan, const PlannedTable& table, const migrate::PlannedForeignKey& key) {
  const PlannedTable& parent = plan.tables[key.parent_table];
  std::string all_set, matches;
  for (size_t i = 0; i < key.columns.size(); ++i) {
    std::string child_column = "c." + QuotedName(table.columns[size_t(key.columns[i])].name);
    all_set += (i ? " AND " : "") + child_column + " IS NOT NULL";
    matches += (i ? " AND " : "") + ("p." + QuotedName(parent.columns[size_t(key.parent_columns[i])].name)) + " = " +
               child_column;
  }
  return "SELECT c.ctid::text FROM " + QualifiedName(plan, table) + " c WHERE " + all_set +
         " AND NOT EXISTS (SELECT 1 FROM " + QualifiedName(plan, parent) + " p WHERE " + matches + ") LIMIT 100";
}

class ServerTarget : public migrate::MigrationTarget {
 public:
  explicit ServerTarget(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~ServerTarget() override { Rollback(); }

  std::vector<LossNote> Losses(const MigrationPlan& plan) const override { return TypeLosses(plan); }
  int DateDigits(ColumnType type) const override { return postgresql::DateDigits(type); }

  Status Begin() override {
    ZORPA_RETURN_IF_ERROR(connection_->Execute("BEGIN"));
    open_ = true;
    return connection_->Execute(kDeferForeignKeys);
  }

  Status CreateSchema(const MigrationPlan& plan) override {
    for (const std::string& statement : TableStatements(plan)) ZORPA_RETURN_IF_ERROR(connection_->Execute(statement));
    keys_ = KeyStatements(plan);
    return Status::Ok();
  }

  Status CopyRows(const MigrationPlan& plan, const PlannedTable& table, RowSource& rows) override {
    ZORPA_RETURN_IF_ERROR(connection_->BeginCopyIn(CopyStatement(plan, table)));
    Status sent;
    {
      CopySender sender(*connection_);
      sent = EncodeCopyRows(table, rows, [&](std::string_view piece) { return sender.Send(piece); });
      Status finished = sender.Finish();
      if (sent.ok()) sent = finished;
    }
    if (!sent.ok()) {
      connection_->AbortCopyIn("zorpa-db : copie interrompue");
      return sent;
    }
    return connection_->EndCopyIn().WithContext("table " + Quoted(table.source_name));
  }

  Status SetNextAutoNumber(const MigrationPlan& plan, const PlannedTable& table, int64_t next) override {
    if (table.autonumber_column < 0) return Status::Ok();
    return connection_->Execute(RestartIdentityStatement(plan, table, next));
  }

  Status Commit() override {
    for (const std::string& statement : keys_) ZORPA_RETURN_IF_ERROR(connection_->Execute(statement));
    open_ = false;
    return connection_->Execute("COMMIT").WithContext("la validation de la transaction");
  }

  void Rollback() override {
    if (open_) connection_->Execute("ROLLBACK");
    open_ = false;
  }

  bool CanReadBack() const override { return true; }

  Status ReadBack(const MigrationPlan& plan, const PlannedTable& table, const std::vector<int>& order,
                  const std::function<Status(const CanonicalRow&)>& row) override {
    std::vector<std::optional<std::string>> fields;
    CanonicalRow canonical(table.columns.size());
    return connection_->CopyOut(ReadBackStatement(plan, table, order), [&](std::string_view line) {
      SplitCopyLine(line, &fields);
      if (fields.size() != table.columns.size()) {
        return Status::Corrupt("PostgreSQL a rendu une ligne de " + std::to_string(fields.size()) +
                               " colonnes pour la table " + Quoted(table.source_name));
      }
      for (size_t i = 0; i < fields.size(); ++i) {
        canonical[i] = CanonicalFromPostgres(fields[i] ? std::optional<std::string_view>(*fields[i]) : std::nullopt,
                                             table.columns[i]);
      }
      return row(canonical);
    });
  }

  Result<std::vector<ForeignKeyFault>> CheckForeignKeys(const MigrationPlan& plan) override {
    std::vector<ForeignKeyFault> faults;
    for (const PlannedTable& table : plan.tables) {
      for (const migrate::PlannedForeignKey& key : table.foreign_keys) {
        ZORPA_ASSIGN_OR_RETURN(std::vector<Row> orphans, connection_->Query(OrphansQuery(plan, table, key)));
        for (const Row& orphan : orphans) faults.push_back({table.name, key.name, "ctid " + orphan[0].value_or("")});
      }
    }
    return faults;
  }

  Result<int64_t> NextAutoNumber(const MigrationPlan& plan, const PlannedTable& table) override {
    if (table.autonumber_column < 0) return Status::InvalidArgument("la table " + Quoted(table.source_name) +
                                                                    " n'a pas de NuméroAuto");
    ZORPA_ASSIGN_OR_RETURN(std::vector<Row> sequence, connection_->Query("SELECT " + IdentitySequence(plan, table)));
    if (sequence.empty() || !sequence[0][0]) {
      return Status::NotFound("la colonne " + Quoted(table.columns[size_t(table.autonumber_column)].name) +
                              " n'a pas d'identité dans PostgreSQL");
    }
    ZORPA_ASSIGN_OR_RETURN(std::vector<Row> next,
                           connection_->Query("SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END "
                                              "FROM " + *sequence[0][0]));
    if (next.empty() || !next[0][0]) return Status::NotFound("la séquence " + Quoted(*sequence[0][0]) + " est vide");
    return int64_t(std::stoll(*next[0][0]));
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::vector<std::string> keys_;  // made by Commit, once the rows are in
  bool open_ = false;
};

class ScriptTarget : public migrate::MigrationTarget {
 public:
  explicit ScriptTarget(migrate::ScriptOutput out) : out_(std::move(out)) {}

  std::vector<LossNote> Losses(const MigrationPlan& plan) const override { return TypeLosses(plan); }
  int DateDigits(ColumnType type) const override { return postgresql::DateDigits(type); }

  Status Begin() override {
    return out_("-- zorpa-db migrer : psql -v ON_ERROR_STOP=1 -f FICHIER le charge en une transaction\n"
                "SET client_encoding = 'UTF8';\n"
                "SET standard_conforming_strings = on;\n"
                "BEGIN;\n" +
                std::string(kDeferForeignKeys) + ";\n");
  }

  Status CreateSchema(const MigrationPlan& plan) override {
    ZORPA_RETURN_IF_ERROR(RefuseLongNames(plan));
    for (const std::string& statement : TableStatements(plan)) ZORPA_RETURN_IF_ERROR(out_(statement + ";\n"));
    keys_ = KeyStatements(plan);
    return Status::Ok();
  }

  Status CopyRows(const MigrationPlan& plan, const PlannedTable& table, RowSource& rows) override {
    ZORPA_RETURN_IF_ERROR(out_(CopyStatement(plan, table) + ";\n"));
    ZORPA_RETURN_IF_ERROR(EncodeCopyRows(table, rows, out_));
    return out_("\\.\n");
  }

  Status SetNextAutoNumber(const MigrationPlan& plan, const PlannedTable& table, int64_t next) override {
    if (table.autonumber_column < 0) return Status::Ok();
    return out_(RestartIdentityStatement(plan, table, next) + ";\n");
  }

  Status Commit() override {
    for (const std::string& statement : keys_) ZORPA_RETURN_IF_ERROR(out_(statement + ";\n"));
    return out_("COMMIT;\n");
  }
  void Rollback() override {}

  bool CanReadBack() const override { return false; }
  Status ReadBack(const MigrationPlan&, const PlannedTable&, const std::vector<int>&,
                  const std::function<Status(const CanonicalRow&)>&) override {
    return NoServer();
  }
  Result<std::vector<ForeignKeyFault>> CheckForeignKeys(const MigrationPlan&) override { return NoServer(); }
  Result<int64_t> NextAutoNumber(const MigrationPlan&, const PlannedTable&) override { return NoServer(); }

 private:
  static Status NoServer() { return Status::NotSupported("un script ne se relit pas : il n'y a pas de serveur"); }

  migrate::ScriptOutput out_;
  std::vector<std::string> keys_;
};

}  // namespace
}  // namespace zorpa::jet::postgresql

namespace zorpa::jet::migrate {

Result<std::unique_ptr<MigrationTarget>> OpenPostgresqlTarget(const std::string& uri, const MigrationPlan& plan) {
  ZORPA_RETURN_IF_ERROR(postgresql::RefuseLongNames(plan));
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<postgresql::Connection> connection, postgresql::Connection::Open(uri));
  return std::unique_ptr<MigrationTarget>(new postgresql::ServerTarget(std::move(connection)));
}

std::unique_ptr<MigrationTarget> PostgresqlScript(ScriptOutput out) {
  return std::make_unique<postgresql::ScriptTarget>(std::move(out));
}

}  // namespace zorpa::jet::migrate
