/*
 * Writes a migration into SQLite, either through an open connection or as SQL text handed to a
 * callback. Both targets expect Begin first, then the schema, the rows and the counters, and
 * Commit last; index statements are gathered while the tables are made and wait for Commit. A
 * row's values pass through ToSqlite, then are bound as parameters by the live target or spelled
 * as literals in the script. The live target can also read its rows back, through Column and
 * SqliteCanonical, into the caller's sink. Dropped before Commit succeeds, it rolls its
 * transaction back.
 */
#include "platform/jet/sqlite/sqlite_target.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/jet/base/quoted.h"
#include "platform/jet/sqlite/sqlite_sql.h"

namespace zorpa::jet::migrate {

namespace {

// Frees a statement on every way out of the function that holds it, early error returns included.
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The INSERT and the SELECT of ReadBack both take their list from here, so position i in either of
// them is table.columns[i].
std::string SelectList(const PlannedTable& table) {
  std::string out;
  for (const PlannedColumn& c : table.columns) out += (out.empty() ? "" : ", ") + SqliteQuoted(c.name);
  return out;
}

// Owns the connection and closes it. Begin opens one transaction that Commit ends, so tables,
// rows, counters and indexes are kept together or not at all.
class LiveTarget : public MigrationTarget {
 public:
  explicit LiveTarget(sqlite3* db) : db_(db) {}
  ~LiveTarget() override {
    if (in_transaction_) Rollback();
    sqlite3_close_v2(db_);
  }

  std::vector<LossNote> Losses(const MigrationPlan& plan) const override { return SqliteLosses(plan); }
  int DateDigits(ColumnType type) const override { return SqliteDateDigits(type); }

  Status Begin() override {
    // Rows come table after table, children before their parents maybe:
    // the keys are checked once all are in (CheckForeignKeys).
    ZORPA_RETURN_IF_ERROR(Run("PRAGMA foreign_keys = OFF"));
    ZORPA_RETURN_IF_ERROR(Run("BEGIN IMMEDIATE"));
    in_transaction_ = true;
    return Status::Ok();
  }

  // The indexes wait for the rows: built once from them at Commit, they
  // cost a sort instead of a search per row.
  Status CreateSchema(const MigrationPlan& plan) override {
    for (const PlannedTable& table : plan.tables) {
      ZORPA_RETURN_IF_ERROR(Run(SqliteCreateTable(plan, table)).WithContext("table " + Quoted(table.source_name)));
      // The pointer into plan.tables is read again by Commit for its error message, so the plan
      // must stay alive and unmoved until then.
      for (const std::string& index : SqliteCreateIndexes(table)) indexes_.emplace_back(&table, index);
    }
    return Status::Ok();
  }

  // Rows go in by statements of many rows each: a statement's own cost
  // (its program, the AUTOINCREMENT counter it keeps) is paid once for them all.
  Status CopyRows(const MigrationPlan&, const PlannedTable& table, RowSource& rows) override {
    // A table without columns counts as one wide, which keeps the next line from dividing by zero.
    const size_t width = std::max<size_t>(table.columns.size(), 1);
    // 64 rows a statement, unless that takes more parameters than SQLite allows: 10 columns give
    // min(64, 3276) = 64, 600 columns give 32766 / 600 = 54.
    const size_t per_statement = std::max<size_t>(1, std::min<size_t>(64, kMaxParameters / width));
    ZORPA_ASSIGN_OR_RETURN(Statement batch, Prepare(InsertSql(table, per_statement)));
    // Each row's values stay alive until its statement has run: texts and blobs are bound as they are.
    std::vector<std::vector<Value>> held(per_statement);
    // One flat array, row after row. It must not be resized while statements run, since bound
    // texts point into its elements.
    std::vector<SqliteValue> stored(per_statement * table.columns.size());
    uint64_t done = 0;
    size_t filled = 0;
    while (true) {
      ZORPA_ASSIGN_OR_RETURN(bool more, rows.Next(&held[filled]));
      if (more) {
        const std::vector<Value>& row = held[filled];
        for (size_t i = 0; i < row.size(); ++i) {
          SqliteValue& v = stored[filled * table.columns.size() + i];
          ToSqlite(row[i], table.columns[i], &v);
          // SQLite counts parameters from 1: with 3 columns, column 0 of the second row (filled =
          // 1) is parameter 1 * 3 + 0 + 1 = 4.
          Bind(batch.get(), int(filled * table.columns.size() + i) + 1, v);
        }
        if (++filled < per_statement) continue;
        ZORPA_RETURN_IF_ERROR(Step(batch.get(), done, filled));
      } else if (filled > 0) {
        // The last rows, fewer than a statement's.
        ZORPA_ASSIGN_OR_RETURN(Statement rest, Prepare(InsertSql(table, filled)));
        // The converted values are still in `stored`, so they are only bound again to the shorter
        // statement. Of 130 rows in 3 columns, two full statements take 128 and this one the last
        // 2; with 128 rows `filled` is 0 and it is not made.
        for (size_t k = 0; k < filled * table.columns.size(); ++k) Bind(rest.get(), int(k) + 1, stored[k]);
        ZORPA_RETURN_IF_ERROR(Step(rest.get(), done, filled));
      }
      if (!more) return Status::Ok();
      done += filled;
      // The next rows overwrite the slots of `held` and `stored`. That is allowed only because
      // Step has finished with the pointers bound to them.
      filled = 0;
    }
  }

  Status SetNextAutoNumber(const MigrationPlan&, const PlannedTable& table, int64_t next) override {
    const std::string sql = SqliteSetNextAutoNumber(table, next);
    if (sql.empty()) return Status::Ok();
    return Run(sql);
  }

  Status Commit() override {
    // When an index or COMMIT itself fails, in_transaction_ stays true, so Rollback or the
    // destructor can still undo the whole copy.
    for (const auto& [table, index] : indexes_)
      ZORPA_RETURN_IF_ERROR(Run(index).WithContext("table " + Quoted(table->source_name)));
    ZORPA_RETURN_IF_ERROR(Run("COMMIT"));
    in_transaction_ = false;
    return Status::Ok();
  }

  void Rollback() override {
    if (!in_transaction_) return;
    // The result is ignored: after some errors, a full disk among them, SQLite may already have
    // rolled back by itself.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
  }

  bool CanReadBack() const override { return true; }

  // `order` holds positions in table.columns: {1, 0} on columns a and b sorts by b, then by a.
  // When it is empty there is no ORDER BY, and SQLite promises no order. An error from `sink`
  // stops the reading and is returned.
  Status ReadBack(const MigrationPlan&, const PlannedTable& table, const std::vector<int>& order,
                  const std::function<Status(const CanonicalRow&)>& sink) override {
    std::string sql = "SELECT " + SelectList(table) + " FROM " + SqliteQuoted(table.name);
    for (size_t i = 0; i < order.size(); ++i) {
      const PlannedColumn& c = table.columns[size_t(order[i])];
      // A Decimal's text sorts by its value; every other column as stored.
      std::string term = c.type == ColumnType::kDecimal ? "CAST(" + SqliteQuoted(c.name) + " AS REAL)" : SqliteQuoted(c.name);
      sql += (i ? ", " : " ORDER BY ") + term;
    }
    ZORPA_ASSIGN_OR_RETURN(Statement select, Prepare(sql));
    // The same row is filled again for each call of `sink`, so a sink must copy what it wants to
    // keep.
    CanonicalRow row(table.columns.size());
    std::vector<uint8_t> blob;
    while (true) {
      const int step = sqlite3_step(select.get());
      if (step == SQLITE_DONE) return Status::Ok();
      if (step != SQLITE_ROW) return Failed("la table " + Quoted(table.name) + " n'a pas pu être relue");
      for (size_t i = 0; i < table.columns.size(); ++i) {
        // One blob buffer serves all the columns, so each value is put in its canonical form
        // before the next column can overwrite it.
        SqliteValue v = Column(select.get(), int(i), &blob);
        row[i] = SqliteCanonical(v, table.columns[i]);
      }
      ZORPA_RETURN_IF_ERROR(sink(row));
    }
  }

  // Broken keys are the result, not an error: an error status means that the check itself could
  // not run. A fault carries the parent table's name until the plan yields the name of the key.
  Result<std::vector<ForeignKeyFault>> CheckForeignKeys(const MigrationPlan& plan) override {
    ZORPA_ASSIGN_OR_RETURN(Statement check, Prepare("PRAGMA foreign_key_check"));
    std::vector<ForeignKeyFault> faults;
    while (true) {
      const int step = sqlite3_step(check.get());
      if (step == SQLITE_DONE) return faults;
      if (step != SQLITE_ROW) return Failed("les clés étrangères n'ont pas pu être vérifiées");
      ForeignKeyFault f;
      f.table = Text(check.get(), 0);
      // The rowid is NULL for a WITHOUT ROWID table; Text then gives an empty string.
      f.row = "rowid " + Text(check.get(), 1);
      f.foreign_key = "vers " + Text(check.get(), 2);
      // The pragma numbers the key among the table's; the plan names it.
      const int id = sqlite3_column_int(check.get(), 3);
      // SQLite numbers a table's keys from the last declared back to the first: with three keys,
      // id 0 is foreign_keys[2] and id 2 is foreign_keys[0]. The range test keeps that subtraction
      // within the list.
      for (const PlannedTable& t : plan.tables)
        if (t.name == f.table && id >= 0 && size_t(id) < t.foreign_keys.size())
          f.foreign_key = t.foreign_keys[t.foreign_keys.size() - 1 - size_t(id)].name;
      faults.push_back(std::move(f));
    }
  }

  // One past the larger of the counter SQLite keeps and the largest id present: a counter of 3
  // with a largest id of 2 gives 4. Either counts as 0 when missing, so an empty table without a
  // counter gives 1.
  Result<int64_t> NextAutoNumber(const MigrationPlan&, const PlannedTable& table) override {
    if (!SqliteNumbersItself(table))
      return Status::NotSupported("SQLite ne numérote pas " + Quoted(table.name));
    SqliteValue name;
    name.kind = SqliteValue::Kind::kText;
    name.text = table.name;
    const std::string id = SqliteQuoted(table.columns[size_t(table.autonumber_column)].name);
    ZORPA_ASSIGN_OR_RETURN(
        Statement next,
        Prepare("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = " + SqliteLiteral(name) +
                "), 0), coalesce((SELECT max(" + id + ") FROM " + SqliteQuoted(table.name) + "), 0)) + 1"));
    if (sqlite3_step(next.get()) != SQLITE_ROW) return Failed("le numéro suivant n'a pas pu être lu");
    return int64_t(sqlite3_column_int64(next.get(), 0));
  }

 private:
  // SQLite takes up to 32766 parameters in a statement.
  static constexpr size_t kMaxParameters = 32766;

  // Two columns and two rows end in VALUES (?, ?), (?, ?), numbered 1 to 4 from left to right,
  // which is the order CopyRows binds in.
  static std::string InsertSql(const PlannedTable& table, size_t rows) {
    std::string one = "(";
    for (size_t i = 0; i < table.columns.size(); ++i) one += i ? ", ?" : "?";
    one += ")";
    std::string sql = "INSERT INTO " + SqliteQuoted(table.name) + " (" + SelectList(table) + ") VALUES ";
    for (size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + one;
    return sql;
  }

  // Runs an INSERT of `rows` rows, the first of them the file's row `done` + 1.
  Status Step(sqlite3_stmt* insert, uint64_t done, size_t rows) {
    const int step = sqlite3_step(insert);
    // Without the reset the statement could not be bound and run again. The reset keeps the old
    // bindings, and CopyRows replaces them all before the next full statement.
    sqlite3_reset(insert);
    if (step == SQLITE_DONE) return Status::Ok();
    return Failed(rows == 1 ? "la ligne " + std::to_string(done + 1) + " n'a pas été ajoutée"
                            : "une des lignes " + std::to_string(done + 1) + " à " + std::to_string(done + rows) +
                                  " n'a pas été ajoutée");
  }

  Status Failed(const std::string& what) const {
    return Status::IoError(what + " dans la base SQLite : " + sqlite3_errmsg(db_));
  }

  Status Run(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return Status::Ok();
    // sqlite3_exec can fail without a message of its own, hence the second source. The text is
    // copied before it is freed, and sqlite3_free accepts null.
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    return Status::IoError("SQLite refuse " + Quoted(sql.substr(0, sql.find('\n'))) + " : " + message);
  }

  Result<Statement> Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK)
      return Failed("l'instruction " + Quoted(sql.substr(0, 60)) + " n'a pas pu être préparée");
    return Statement(s);
  }

  // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so `v` and the blob it points
  // to must stay unchanged until the statement has run.
  static void Bind(sqlite3_stmt* s, int i, const SqliteValue& v) {
    switch (v.kind) {
      case SqliteValue::Kind::kNull: sqlite3_bind_null(s, i); break;
      case SqliteValue::Kind::kInteger: sqlite3_bind_int64(s, i, v.integer); break;
      case SqliteValue::Kind::kReal: sqlite3_bind_double(s, i, v.real); break;
      case SqliteValue::Kind::kText: sqlite3_bind_text64(s, i, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8); break;
      case SqliteValue::Kind::kBlob: sqlite3_bind_blob64(s, i, v.blob->data(), v.blob->size(), SQLITE_STATIC); break;
    }
  }

  static std::string Text(sqlite3_stmt* s, int i) {
    // The text is asked for before its length, as reading it may convert the value and change the
    // number of bytes. Taking the length keeps a text whole even with a zero byte in it.
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : "";
  }

  // The type is read before the value, since a conversion would leave it undefined. A blob's value
  // only points to the caller's buffer and lasts until the next blob is read into it.
  static SqliteValue Column(sqlite3_stmt* s, int i, std::vector<uint8_t>* blob) {
    SqliteValue v;
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER: v.kind = SqliteValue::Kind::kInteger; v.integer = sqlite3_column_int64(s, i); break;
      case SQLITE_FLOAT: v.kind = SqliteValue::Kind::kReal; v.real = sqlite3_column_double(s, i); break;
      case SQLITE_TEXT: v.kind = SqliteValue::Kind::kText; v.text = Text(s, i); break;
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
        blob->assign(bytes, bytes + sqlite3_column_bytes(s, i));
        v.kind = SqliteValue::Kind::kBlob;
        v.blob = blob;
        break;
      }
      default: v.kind = SqliteValue::Kind::kNull;
    }
    return v;
  }

  sqlite3* db_;
  // True from a successful BEGIN until COMMIT succeeds or Rollback runs.
  bool in_transaction_ = false;
  std::vector<std::pair<const PlannedTable*, std::string>> indexes_;
};

// Only writes text and opens no database, so whatever would have to read one answers NotSupported.
class ScriptTarget : public MigrationTarget {
 public:
  explicit ScriptTarget(ScriptOutput out) : out_(std::move(out)) {}

  std::vector<LossNote> Losses(const MigrationPlan& plan) const override { return SqliteLosses(plan); }
  int DateDigits(ColumnType type) const override { return SqliteDateDigits(type); }

  Status Begin() override { return Write("PRAGMA foreign_keys = OFF;\nBEGIN;\n"); }

  // The indexes after the rows, as the live target makes them.
  Status CreateSchema(const MigrationPlan& plan) override {
    for (const PlannedTable& table : plan.tables) {
      ZORPA_RETURN_IF_ERROR(Write(SqliteCreateTable(plan, table) + ";\n"));
      for (const std::string& index : SqliteCreateIndexes(table)) indexes_ += index + ";\n";
    }
    return Status::Ok();
  }

  Status CopyRows(const MigrationPlan&, const PlannedTable& table, RowSource& rows) override {
    const std::string head = "INSERT INTO " + SqliteQuoted(table.name) + " (" + SelectList(table) + ") VALUES (";
    std::vector<Value> row;
    SqliteValue stored;
    std::string text;
    while (true) {
      ZORPA_ASSIGN_OR_RETURN(bool more, rows.Next(&row));
      if (!more) break;
      text += head;
      for (size_t i = 0; i < row.size(); ++i) {
        ToSqlite(row[i], table.columns[i], &stored);
        if (i) text += ", ";
        text += SqliteLiteral(stored);
      }
      text += ");\n";
      // The text goes out in pieces of about 1 MiB (1 << 20 = 1048576 bytes), each ending after a
      // whole row, so memory does not grow with the number of rows.
      if (text.size() >= (1 << 20)) {
        ZORPA_RETURN_IF_ERROR(Write(text));
        text.clear();
      }
    }
    return Write(text);
  }

  Status SetNextAutoNumber(const MigrationPlan&, const PlannedTable& table, int64_t next) override {
    const std::string sql = SqliteSetNextAutoNumber(table, next);
    return sql.empty() ? Status::Ok() : Write(sql + ";\n");
  }

  Status Commit() override { return Write(indexes_ + "COMMIT;\n"); }
  // What is written cannot be taken back. A script that stops before its COMMIT leaves a
  // transaction open, which SQLite drops when the connection closes.
  void Rollback() override {}
  bool CanReadBack() const override { return false; }
  Status ReadBack(const MigrationPlan&, const PlannedTable&, const std::vector<int>&,
                  const std::function<Status(const CanonicalRow&)>&) override {
    return Status::NotSupported("un script ne se relit pas");
  }
  Result<std::vector<ForeignKeyFault>> CheckForeignKeys(const MigrationPlan&) override {
    return Status::NotSupported("un script ne se relit pas");
  }
  Result<int64_t> NextAutoNumber(const MigrationPlan&, const PlannedTable&) override {
    return Status::NotSupported("un script ne se relit pas");
  }

 private:
  // Empty text is not passed on, so a table without rows causes no call of `out_`.
  Status Write(const std::string& text) { return text.empty() ? Status::Ok() : out_(text); }
  ScriptOutput out_;
  std::string indexes_;
};

}  // namespace

// The name SQLite is given for the file `path`: SQLite reads « :memory: » as
// a database in memory and, as Debian builds it, a name starting with
// « file: » as a URI (?mode=memory among its options), so that a migration
// told « vérifié » would have gone nowhere; past « ./ » each is a file's name.
std::string FileNameForSqlite(const std::string& path) {
  // A path from the root can be mistaken for neither form. « :memory: » becomes « ./:memory: », a
  // file of that name in the current folder.
  if (path.starts_with('/')) return path;
  return "./" + path;
}

Result<std::unique_ptr<MigrationTarget>> OpenSqliteTarget(const std::string& path) {
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(FileNameForSqlite(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) {
    // `db` is null when SQLite could not allocate it, and the message then comes from the code
    // alone. Otherwise it is copied before the close, which a failed open still needs.
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    sqlite3_close_v2(db);
    return Status::IoError("la base SQLite " + Quoted(path) + " ne s'ouvre pas : " + why);
  }
  sqlite3_extended_result_codes(db, 1);
  // The copy is one transaction: a larger cache keeps its pages out of the journal's way.
  sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
  return std::unique_ptr<MigrationTarget>(new LiveTarget(db));
}

std::unique_ptr<MigrationTarget> SqliteScript(ScriptOutput out) {
  return std::unique_ptr<MigrationTarget>(new ScriptTarget(std::move(out)));
}

}  // namespace zorpa::jet::migrate
