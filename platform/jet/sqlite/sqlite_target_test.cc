// Migrations to SQLite of files made here for what they show: values at the
// ends of their types, a relationship over two columns, an AutoNumber whose
// counter is past the largest id, rules and defaults, names of every kind.
// What SQLite holds afterwards is read with its own library, not through the
// migration's check, and the check itself is shown to see a difference.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/property_writer.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/migrate/migration.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/sqlite/sqlite_sql.h"
#include "platform/jet/sqlite/sqlite_target.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet::migrate {
namespace {

// The rows of a query on an SQLite file, each value as quote() writes it.
std::vector<std::vector<std::string>> Query(const std::string& path, const std::string& sql) {
  // Opened without SQLITE_OPEN_CREATE, so a target that was never made fails here instead of being
  // read as an empty database.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Enforcement belongs to a connection and not to the file, so it is turned on at each opening.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* s = nullptr;
  const char* tail = sql.c_str();
  // `sql` may hold several statements: each prepare moves `tail` past the one it compiled, and the
  // rows of all of them go into one list.
  while (*tail) {
    if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK) {
      ADD_FAILURE() << sql << " : " << sqlite3_errmsg(db);
      break;
    }
    // Blanks or a comment after the last statement compile to no statement at all.
    if (!s) break;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      // Values come in SQLite's text form, a text without quotes around it. A null is written NULL
      // here because sqlite3_column_text gives a null pointer for it, which a string cannot be
      // built from.
      for (int i = 0; i < sqlite3_column_count(s); ++i)
        row.emplace_back(sqlite3_column_type(s, i) == SQLITE_NULL
                             ? "NULL"
                             : reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return rows;
}

// The error SQLite gives for `sql`, "" when it runs.
std::string Refusal(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Unlike Query this may create the file, so a test can lay down a target database before any
  // migration has run.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  char* error = nullptr;
  std::string out;
  // The "?" keeps the answer from being empty when SQLite gives no message, as an empty one means
  // that `sql` ran.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) out = error ? error : "?";
  sqlite3_free(error);
  sqlite3_close(db);
  return out;
}

// Each test gets a folder of its own with a new Jet 4 file, fills it through Create, Made and
// Fill, then migrates it to Target() and looks at the result with Query and Refusal.
class SqliteMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::MakeTempDir();
    db_ = testing::NewDatabase(folder_ + "/source.mdb", JetVersion::kJet4);
    ASSERT_TRUE(db_);
  }

  // ASSERT_TRUE leaves only this helper: after a refused change the test is marked as failed but
  // goes on.
  void Made(const std::function<Status()>& change) {
    Status s = db_->Write(change);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  void Create(const NewTable& table) {
    Made([&] { return CreateTable(*db_, table).status(); });
  }
  // A row gives one value for each column, in the order they were created. Value::Null() in an
  // AutoNumber column takes the next number, and the tests count on 1, 2, 3 from it.
  void Fill(std::u16string_view table, const std::vector<std::vector<Value>>& rows) {
    auto t = db_->OpenTable(table);
    ASSERT_TRUE(t.ok()) << t.status().message();
    testing::InOneCommit(*db_, [&] {
      TableWriter writer(*db_, *t);
      for (const auto& row : rows) ASSERT_TRUE(writer.Insert(row).ok());
    });
  }

  // The whole file migrated to a new SQLite file, checked: its report.
  MigrationReport Migrated(const PlanOptions& options = {}, const MigrationOptions& run = {}) {
    // ASSERT needs a function returning void, so this one uses EXPECT and leaves with an empty
    // report.
    Result<MigrationPlan> plan = BuildPlan(*db_, options);
    EXPECT_TRUE(plan.ok()) << plan.status().message();
    if (!plan.ok()) return {};
    // Kept in the fixture because the target holds pointers to the plan's tables, and because a
    // test reads the plan's losses after the migration.
    plan_ = std::move(plan).value();
    // The target is local, so its connection is closed before the test opens the same file with
    // Query.
    auto target = OpenSqliteTarget(Target());
    EXPECT_TRUE(target.ok()) << target.status().message();
    if (!target.ok()) return {};
    Result<MigrationReport> report = Migrate(*db_, plan_, **target, run);
    EXPECT_TRUE(report.ok()) << report.status().message();
    return report.ok() ? *report : MigrationReport{};
  }
  std::string Target() const { return folder_ + "/cible.db"; }

  static void ExpectNoDifference(const MigrationReport& report) {
    // An empty list of differences shows nothing if the check did not run, so that is asked first.
    EXPECT_TRUE(report.checked);
    for (const Difference& d : report.differences)
      ADD_FAILURE() << Utf16ToUtf8(d.table) << "." << Utf16ToUtf8(d.column) << " " << d.key << " : " << d.expected
                    << " / " << d.found;
  }

  std::string folder_;
  std::unique_ptr<Database> db_;
  MigrationPlan plan_;
};

// Splits the digits over two 64-bit halves, as 28 digits need 94 bits. `scale` places the point:
// 28 nines with scale 4 are 24 nines, the point and 4 nines.
Value DecimalOf(bool negative, unsigned __int128 magnitude, uint8_t scale) {
  Decimal d;
  d.negative = negative;
  d.high = uint64_t(magnitude >> 64);
  d.low = uint64_t(magnitude);
  d.precision = 28;
  d.scale = scale;
  return Value::Dec(d);
}

TEST_F(SqliteMigration, ValuesAtTheEndsOfTheirTypesSurviveExactly) {
  Create({u"Valeurs",
          {{u"N°", ColumnType::kLong, 0, true},
           {u"Monétaire", ColumnType::kCurrency},
           {u"Décimal", ColumnType::kDecimal, 0, false, 28, 4},
           {u"Date", ColumnType::kDateTime},
           {u"GUID", ColumnType::kGuid},
           {u"Texte", ColumnType::kMemo},
           {u"OLE", ColumnType::kOle},
           {u"Double", ColumnType::kDouble},
           {u"Simple", ColumnType::kSingle}},
          {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}});
  // 10^28 - 1 is worked out in a loop because C++ has no literal for a number that wide.
  unsigned __int128 nines = 1;
  for (int i = 0; i < 28; ++i) nines *= 10;
  nines -= 1;
  // 7 is odd, so i * 7 modulo 256 goes through all 256 byte values before it repeats, 40 times
  // over in 10240 bytes. It starts 00 07 0E 15, the four bytes looked for below.
  std::vector<uint8_t> every_byte(256 * 40);
  for (size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = uint8_t(i * 7);
  const int64_t max = std::numeric_limits<int64_t>::max();
  // Currency is given in ten-thousandths as a 64-bit integer, so `max` is the largest amount there
  // is. The text holds the control characters 07 and 1F, and the second row one outside the 16-bit
  // range of UTF-16.
  Fill(u"Valeurs",
       {{Value::Null(), Value::Currency(max), DecimalOf(false, nines, 4), Value::DateTime(-657434.75),
         Value::Guid({0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}),
         Value::Text(u"tab\tretour\r\nbip\x07 fin\x1F"), Value::Binary(every_byte), Value::Double(0.1),
         Value::Single(3.4028235e38f)},
        {Value::Null(), Value::Currency(-max), DecimalOf(true, nines, 4), Value::DateTime(-1.25), Value::Null(),
         Value::Text(u"Œuvre « à » 😀"), Value::Binary({0}), Value::Double(-1e-300), Value::Single(-0.0f)}});
  ExpectNoDifference(Migrated());
  // ORDER BY 1 DESC puts the row with the positive amount first. The text is read through hex so
  // that its control characters are compared byte for byte.
  const auto rows = Query(Target(),
                          "SELECT \"Monétaire\", \"Décimal\", \"Date\", \"GUID\", hex(\"Texte\"), length(\"OLE\"), "
                          "hex(substr(\"OLE\", 1, 4)), \"Double\", typeof(\"Décimal\") FROM \"Valeurs\" ORDER BY 1 DESC");
  ASSERT_EQ(rows.size(), 2u);
  // The GUID's first three groups are stored with their low byte first: FF 19 96 6F reads
  // 6F9619FF, and the last eight bytes stay in order. The Decimal has to be a text, as a double
  // keeps only about 16 of its 28 digits.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"9223372036854775807", "999999999999999999999999.9999",
                                               "0100-01-01 18:00:00", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                                               "746162097265746F75720D0A626970072066696E1F", "10240", "00070E15",
                                               "0.1", "text"}));
  EXPECT_EQ(rows[1][0], "-9223372036854775807");
  EXPECT_EQ(rows[1][1], "-999999999999999999999999.9999");
  // Before 1899-12-30, day 0, the whole part counts days back while the fraction still counts
  // forward within the day: -1.25 is one day back, 1899-12-29, and a quarter of a day, 06:00. In
  // the same way -657434.75 ends in 18:00.
  EXPECT_EQ(rows[1][2], "1899-12-29 06:00:00");
}

// A migration target that hands on to SQLite, but changes what the check
// reads back: the check must see it, by column and key.
class AlteringTarget : public MigrationTarget {
 public:
  // Takes over the real target, whose connection closes together with this one.
  explicit AlteringTarget(std::unique_ptr<MigrationTarget> real) : real_(std::move(real)) {}
  std::vector<LossNote> Losses(const MigrationPlan& p) const override { return real_->Losses(p); }
  int DateDigits(ColumnType t) const override { return real_->DateDigits(t); }
  Status Begin() override { return real_->Begin(); }
  Status CreateSchema(const MigrationPlan& p) override { return real_->CreateSchema(p); }
  Status CopyRows(const MigrationPlan& p, const PlannedTable& t, RowSource& r) override { return real_->CopyRows(p, t, r); }
  Status SetNextAutoNumber(const MigrationPlan& p, const PlannedTable& t, int64_t n) override {
    return real_->SetNextAutoNumber(p, t, n);
  }
  Status Commit() override { return real_->Commit(); }
  void Rollback() override { real_->Rollback(); }
  bool CanReadBack() const override { return true; }
  Status ReadBack(const MigrationPlan& p, const PlannedTable& t, const std::vector<int>& order,
                  const std::function<Status(const CanonicalRow&)>& sink) override {
    // Counts from 1 anew at each call, so every reading of the table is altered in the same way.
    int row = 0;
    return real_->ReadBack(p, t, order, [&](const CanonicalRow& r) -> Status {
      ++row;
      // Success without calling `sink` makes the row vanish with no error to betray it, so only
      // the comparison can notice.
      if (row == 2) return Status::Ok();  // a row lost
      CanonicalRow changed = r;
      if (row == 3) changed[1] = "1.0001";  // a price a ten-thousandth off
      return sink(changed);
    });
  }
  Result<std::vector<ForeignKeyFault>> CheckForeignKeys(const MigrationPlan& p) override {
    return real_->CheckForeignKeys(p);
  }
  Result<int64_t> NextAutoNumber(const MigrationPlan& p, const PlannedTable& t) override {
    return real_->NextAutoNumber(p, t);
  }

 private:
  std::unique_ptr<MigrationTarget> real_;
};

TEST_F(SqliteMigration, TheCheckNamesEachDifferenceByColumnAndKey) {
  Create({u"Prix", {{u"N°", ColumnType::kLong}, {u"Prix", ColumnType::kCurrency}},
          {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}});
  // The prices are 1.0000, 2.0000 and 1.0000. Row 2 will be lost and row 3 read as 1.0001.
  Fill(u"Prix", {{Value::Integer(1), Value::Currency(10000)}, {Value::Integer(2), Value::Currency(20000)},
                 {Value::Integer(3), Value::Currency(10000)}});
  // The file's rows as the copy kept them, or read again when there were too many to keep.
  for (size_t budget : {size_t(1) << 20, size_t(0)}) {
    // The second pass needs a new file, as the tables of the first would be in the way. The first
    // pass's target has closed by then, since it lived in the loop's body.
    std::remove(Target().c_str());
    Result<MigrationPlan> plan = BuildPlan(*db_, {});
    ASSERT_TRUE(plan.ok());
    auto sqlite = OpenSqliteTarget(Target());
    ASSERT_TRUE(sqlite.ok());
    AlteringTarget altering(std::move(sqlite).value());
    MigrationOptions options;
    options.kept_rows_budget = budget;
    Result<MigrationReport> report = Migrate(*db_, *plan, altering, options);
    ASSERT_TRUE(report.ok()) << report.status().message();
    std::vector<std::string> seen;
    for (const Difference& d : report->differences)
      seen.push_back(Utf16ToUtf8(d.column) + "|" + d.key + "|" + d.expected + "|" + d.found);
    // A lost row is named by its key without a column, a changed value by both, and the wrong
    // number of rows by neither.
    EXPECT_EQ(seen, (std::vector<std::string>{"|N°=2|la ligne|rien", "Prix|N°=3|1.0000|1.0001", "||3 lignes|2 lignes"}))
        << budget;
  }
}

TEST_F(SqliteMigration, ARelationshipOverTwoColumnsIsOneForeignKeyThatCascadesAsInTheEngine) {
  Create({u"Rayons", {{u"Magasin", ColumnType::kLong}, {u"N°", ColumnType::kLong}, {u"Nom", ColumnType::kText, 20}},
          {{u"PrimaryKey", {u"Magasin", u"N°"}, IndexKind::kPrimaryKey}}});
  // The index on Magasin and Rayon is an ordinary one: an article may share its pair with others,
  // as the first and the fourth do.
  Create({u"Articles",
          {{u"Réf", ColumnType::kLong, 0, true}, {u"Magasin", ColumnType::kLong}, {u"Rayon", ColumnType::kLong}},
          {{u"PrimaryKey", {u"Réf"}, IndexKind::kPrimaryKey}, {u"Rayon", {u"Magasin", u"Rayon"}}}});
  Made([&] {
    return AddRelationship(*db_, {u"RayonsArticles", u"Articles", {u"Magasin", u"Rayon"}, u"Rayons",
                                  {u"Magasin", u"N°"}, kRelationCascadeDeletes | kRelationCascadeUpdates});
  });
  // The pair (2, 2) is missing although both numbers occur, so the insert that closes the test can
  // only be refused by a key that looks at the two columns together.
  Fill(u"Rayons", {{Value::Integer(1), Value::Integer(1), Value::Text(u"Riz")},
                   {Value::Integer(1), Value::Integer(2), Value::Text(u"Pâtes")},
                   {Value::Integer(2), Value::Integer(1), Value::Text(u"Riz")}});
  // Deleting the parent (1, 1) must take articles 1 and 4 and leave 2 and 3. A match on Magasin
  // alone would also take 2, and one on Rayon alone would also take 3.
  Fill(u"Articles", {{Value::Null(), Value::Integer(1), Value::Integer(1)},
                     {Value::Null(), Value::Integer(1), Value::Integer(2)},
                     {Value::Null(), Value::Integer(2), Value::Integer(1)},
                     {Value::Null(), Value::Integer(1), Value::Integer(1)}});
  ExpectNoDifference(Migrated());
  // Both lines carry id 0, with seq 0 and 1: one key of two columns. Two separate keys would show
  // ids 0 and 1.
  EXPECT_EQ(Query(Target(), "SELECT id, seq, \"from\", \"to\", on_delete, on_update FROM "
                            "pragma_foreign_key_list('Articles') ORDER BY id, seq"),
            (std::vector<std::vector<std::string>>{{"0", "0", "Magasin", "Magasin", "CASCADE", "CASCADE"},
                                                   {"0", "1", "Rayon", "N°", "CASCADE", "CASCADE"}}));
  // The same delete on both sides takes the same children.
  EXPECT_EQ(Refusal(Target(), "DELETE FROM \"Rayons\" WHERE \"Magasin\" = 1 AND \"N°\" = 1"), "");
  Made([&] {
    auto parsed = ParseStatement(u"DELETE FROM Rayons WHERE Magasin = 1 AND [N°] = 1");
    if (!parsed.ok()) return parsed.status();
    return RunChange(*db_, parsed->statement, ChangeContext{}).status();
  });
  auto sqlite_left = Query(Target(), "SELECT \"Réf\" FROM \"Articles\" ORDER BY 1");
  auto engine = db_->OpenTable(u"Articles");
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(sqlite_left, (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
  // Only the count is compared on the engine's side, where the same two rows of four should be
  // left.
  EXPECT_EQ(engine->row_count, 2u);
  // A child without its parent is refused now that the key is kept.
  EXPECT_NE(Refusal(Target(), "INSERT INTO \"Articles\" (\"Magasin\", \"Rayon\") VALUES (2, 2)"), "");
}

TEST_F(SqliteMigration, AnInsertWithoutIdGetsTheNumberAfterTheFilesCounter) {
  Create({u"Clients", {{u"N°", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 20}},
          {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}});
  // The three rows take the numbers 1, 2 and 3.
  Fill(u"Clients", {{Value::Null(), Value::Text(u"Ana")}, {Value::Null(), Value::Text(u"Bea")},
                    {Value::Null(), Value::Text(u"Cléo")}});
  // The last one deleted: Access never gives its number again.
  Made([&] {
    auto parsed = ParseStatement(u"DELETE FROM Clients WHERE [N°] = 3");
    if (!parsed.ok()) return parsed.status();
    return RunChange(*db_, parsed->statement, ChangeContext{}).status();
  });
  ExpectNoDifference(Migrated());
  // The largest id copied is 2, so a table that counted from its rows alone would give Dora 3. The
  // counter carried over from the file makes it 4.
  EXPECT_EQ(Refusal(Target(), "INSERT INTO \"Clients\" (\"Nom\") VALUES ('Dora')"), "");
  EXPECT_EQ(Query(Target(), "SELECT \"N°\" FROM \"Clients\" WHERE \"Nom\" = 'Dora'"),
            (std::vector<std::vector<std::string>>{{"4"}}));
}

TEST_F(SqliteMigration, RulesAndDefaultsBecomeChecksAndDefaultsOrAreReported) {
  Create({u"Articles",
          {{u"Réf", ColumnType::kText, 10}, {u"Prix", ColumnType::kCurrency}, {u"Stock", ColumnType::kInteger},
           {u"Rayon", ColumnType::kText, 20}, {u"Entrée", ColumnType::kDateTime}, {u"Fin", ColumnType::kDateTime},
           {u"Note", ColumnType::kText, 20}},
          {{u"PrimaryKey", {u"Réf"}, IndexKind::kPrimaryKey}}});
  Made([&]() -> Status {
    auto text = [](std::u16string_view name, std::u16string_view v) { return Property{std::u16string(name), 0, Value::Text(std::u16string(v))}; };
    // The default 1.5 will be found as 15000, because the SQLite column holds ten-thousandths.
    ZORPA_RETURN_IF_ERROR(SetColumnProperties(*db_, u"Articles", u"Prix", {text(u"DefaultValue", u"1.5"), text(u"ValidationRule", u">=0")}));
    ZORPA_RETURN_IF_ERROR(SetColumnProperties(*db_, u"Articles", u"Stock", {text(u"DefaultValue", u"10"), text(u"ValidationRule", u"Between 0 And 500")}));
    // « Like 'A?*' » asks for an A and at least one more character: « Ail » passes, « A » alone
    // does not.
    ZORPA_RETURN_IF_ERROR(SetColumnProperties(*db_, u"Articles", u"Rayon", {text(u"DefaultValue", u"\"Riz\""), text(u"ValidationRule", u"In ('Riz','Pâtes') Or Like 'A?*'")}));
    ZORPA_RETURN_IF_ERROR(SetColumnProperties(*db_, u"Articles", u"Entrée", {text(u"DefaultValue", u"=Date()")}));
    // Neither of these is translated. The migration must still succeed, leave the column without
    // default or CHECK, and report both.
    ZORPA_RETURN_IF_ERROR(SetColumnProperties(*db_, u"Articles", u"Note", {text(u"DefaultValue", u"Left(\"abc\";1)"), text(u"ValidationRule", u"Len([Note])>2")}));
    // A rule of the table rather than of a column, since it compares two of them. A null Fin
    // satisfies it whatever Entrée is.
    return SetTableProperties(*db_, u"Articles", {text(u"ValidationRule", u"[Fin]>=[Entrée] Or [Fin] Is Null")});
  });
  // This row has to pass the new CHECKs while it is copied: « riz » matches « Riz » apart from its
  // case, and Fin is one day after Entrée.
  Fill(u"Articles", {{Value::Text(u"A1"), Value::Currency(25000), Value::Integer(3), Value::Text(u"riz"),
                      Value::DateTime(45000), Value::DateTime(45001), Value::Null()}});
  ExpectNoDifference(Migrated());
  std::vector<std::string> notes;
  // The plan's own losses come first, then those that SQLite adds. A note about the whole file has
  // no column, so its line starts with « : ».
  for (const LossNote& n : plan_.losses) notes.push_back(Utf16ToUtf8(n.column) + " : " + n.what);
  for (const LossNote& n : SqliteLosses(plan_)) notes.push_back(Utf16ToUtf8(n.column) + " : " + n.what);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Note : la valeur par défaut « Left(\"abc\";1) » n'est pas traduite : la colonne n'en a pas",
                       "Note : la règle de validation « Len([Note])>2 » n'est pas traduite : la colonne n'a pas de CHECK",
                       "Rayon : la règle de validation ne néglige la casse que des lettres sans accent",
                       " : les dates sont gardées à la milliseconde près (Access les tient en nombre à virgule)"}));
  const std::string t = Target();
  // What each rule lets in and keeps out, as Access does (texts whatever their case).
  const struct {
    // Each refused row breaks one rule only: B2 the price, B3 the stock, B5 and B6 the Rayon, B7
    // the order of the dates. B1 differs from « Pâtes » only in the case of unaccented letters,
    // the case that the rule ignores.
    const char* values;
    bool accepted;
  } cases[] = {
      {"('B1', 0, 0, 'pâTES', NULL, NULL)", true},     {"('B2', -1, 0, 'Riz', NULL, NULL)", false},
      {"('B3', 1, 501, 'Riz', NULL, NULL)", false},    {"('B4', 1, 1, 'Ail', NULL, NULL)", true},
      {"('B5', 1, 1, 'A', NULL, NULL)", false},        {"('B6', 1, 1, 'Thé', NULL, NULL)", false},
      {"('B7', 1, 1, 'Riz', '2024-01-02 00:00:00', '2024-01-01 00:00:00')", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Refusal(t, std::string("INSERT INTO \"Articles\" (\"Réf\", \"Prix\", \"Stock\", \"Rayon\", \"Entrée\", "
                                     "\"Fin\") VALUES ") + c.values).empty(),
              c.accepted)
        << c.values;
  // Only the key is given, so every other column has to show its default.
  EXPECT_EQ(Refusal(t, "INSERT INTO \"Articles\" (\"Réf\") VALUES ('C1')"), "");
  auto defaults = Query(t, "SELECT \"Prix\", \"Stock\", \"Rayon\", \"Entrée\" = date('now', 'localtime') || ' 00:00:00', "
                           "\"Note\" IS NULL FROM \"Articles\" WHERE \"Réf\" = 'C1'");
  // The last two are answers to comparisons, 1 for true: Entrée is today at midnight in local
  // time, and Note is null as its default was not translated.
  EXPECT_EQ(defaults, (std::vector<std::vector<std::string>>{{"15000", "10", "Riz", "1", "1"}}));
}

TEST_F(SqliteMigration, NamesOfEveryKindComeBackAsTheyWere) {
  // Names with a space, an accent, quotes or mixed case, and words that SQL reserves: each of them
  // works in a statement only if it is quoted properly.
  const std::u16string names[] = {u"Prix de vente", u"Catégorie", u"SELECT", u"order", u"Dit \"oui\"", u"MaJuScUlEs",
                                  u"Œuvre"};
  NewTable table{u"Table à « noms »", {}, {}};
  for (const std::u16string& name : names) table.columns.push_back({name, ColumnType::kText, 10});
  // The last list names the columns sorted downwards, here only « order », the second of the two.
  table.indexes.push_back({u"Index ÉTÉ", {u"SELECT", u"order"}, IndexKind::kUnique, {u"order"}});
  Create(table);
  std::vector<Value> row;
  // Each column gets a value of its own, v0 to v6, so two columns exchanged would show up as a
  // difference.
  for (size_t i = 0; i < std::size(names); ++i) row.push_back(Value::Text(u"v" + std::u16string(1, char16_t(u'0' + i))));
  Fill(table.name, {row});
  const struct {
    NameStyle style;
    const char* table;
    std::vector<std::string> columns;
  } cases[] = {
      {NameStyle::kExact, "Table à « noms »",
       {"Prix de vente", "Catégorie", "SELECT", "order", "Dit \"oui\"", "MaJuScUlEs", "Œuvre"}},
      {NameStyle::kLowercase, "table à « noms »",
       {"prix de vente", "catégorie", "select", "order", "dit \"oui\"", "majuscules", "Œuvre"}},
  };
  for (const auto& c : cases) {
    // Both passes write to the same path, so the file of the pass before has to go first.
    std::remove(Target().c_str());
    PlanOptions options;
    options.names = c.style;
    ExpectNoDifference(Migrated(options));
    // SQLite keeps tables of its own under names starting with sqlite, which are left out.
    EXPECT_EQ(Query(Target(), "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'"),
              (std::vector<std::vector<std::string>>{{c.table}}));
    std::vector<std::vector<std::string>> columns;
    for (const std::string& name : c.columns) columns.push_back({name});
    EXPECT_EQ(Query(Target(), std::string("SELECT name FROM pragma_table_info('") + c.table + "')"), columns);
    // The condition on `sql` passes over indexes that SQLite makes by itself, and cid >= 0 over
    // the rowid that ends each index. What stays is 0 for « SELECT », ascending, and 1 for « order
    // », descending.
    EXPECT_EQ(Query(Target(), "SELECT \"desc\" FROM pragma_index_xinfo((SELECT name FROM sqlite_schema WHERE "
                              "type = 'index' AND sql IS NOT NULL)) WHERE cid >= 0"),
              (std::vector<std::vector<std::string>>{{"0"}, {"1"}}));
  }
}

TEST_F(SqliteMigration, AnIndexNamedLikeATableTakesAnotherName) {
  // The index would be called Clients_Nom. SQLite keeps tables and indexes in one set of names and
  // ignores case in them, so that clashes with the table clients_nom and the index takes the
  // suffix _2.
  Create({u"Clients", {{u"Nom", ColumnType::kText, 20}}, {{u"Nom", {u"Nom"}}}});
  Create({u"clients_nom", {{u"N°", ColumnType::kLong}}, {}});
  ExpectNoDifference(Migrated());
  EXPECT_EQ(Query(Target(), "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite%' ORDER BY 1, 2"),
            (std::vector<std::vector<std::string>>{{"index", "Clients_Nom_2"}, {"table", "Clients"}, {"table", "clients_nom"}}));
}

TEST_F(SqliteMigration, AFailedCopyLeavesTheTargetAsItWas) {
  Create({u"Produits", {{u"N°", ColumnType::kLong}}, {}});
  Create({u"Stocks", {{u"N°", ColumnType::kLong}}, {}});
  Fill(u"Produits", {{Value::Integer(1)}});
  // This creates the target with a Stocks table already in it, so the migration's own CREATE TABLE
  // for Stocks must fail.
  ASSERT_EQ(Refusal(Target(), "CREATE TABLE \"Stocks\" (x INTEGER); INSERT INTO \"Stocks\" VALUES (7)"), "");
  Result<MigrationPlan> plan = BuildPlan(*db_, {});
  ASSERT_TRUE(plan.ok());
  auto target = OpenSqliteTarget(Target());
  ASSERT_TRUE(target.ok());
  Result<MigrationReport> report = Migrate(*db_, *plan, **target, {});
  ASSERT_FALSE(report.ok());
  // The message has to say which table was refused; CreateSchema adds that name to SQLite's error.
  EXPECT_NE(report.status().message().find("« Stocks »"), std::string::npos) << report.status().message();
  // Drops the target, which rolls back if a transaction is still open and closes the connection,
  // before the file is read through another one.
  target->reset();
  // Produits clashes with nothing and may well have been created before Stocks failed. Its absence
  // shows that the tables are undone along with the rows.
  EXPECT_EQ(Query(Target(), "SELECT name FROM sqlite_schema"), (std::vector<std::vector<std::string>>{{"Stocks"}}));
  EXPECT_EQ(Query(Target(), "SELECT x FROM \"Stocks\""), (std::vector<std::vector<std::string>>{{"7"}}));
}

TEST_F(SqliteMigration, StructureThenDataMakeTheSameAsBothAtOnce) {
  Create({u"Produits", {{u"N°", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 20}},
          {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}});
  Fill(u"Produits", {{Value::Null(), Value::Text(u"Riz")}, {Value::Null(), Value::Text(u"Thé")}});
  MigrationOptions structure;
  structure.data = false;
  // The first run makes the tables and copies no row, as the count of 0 shows.
  MigrationReport first = Migrated({}, structure);
  EXPECT_EQ(Query(Target(), "SELECT count(*) FROM \"Produits\""), (std::vector<std::vector<std::string>>{{"0"}}));
  MigrationOptions data;
  // The second run must fill the tables it finds: creating them again would fail, as they exist.
  // Its check then compares the rows as after a migration done in one go.
  data.structure = false;
  ExpectNoDifference(Migrated({}, data));
  EXPECT_EQ(Query(Target(), "SELECT count(*) FROM \"Produits\""), (std::vector<std::vector<std::string>>{{"2"}}));
}

}  // namespace
}  // namespace zorpa::jet::migrate
