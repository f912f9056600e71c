// Migrations into a real PostgreSQL, a throwaway cluster of the test's own: every sample file
// comes through with no difference the check can find.
#include "platform/jet/postgresql/postgresql_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/property_writer.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/migrate/migration.h"
#include "platform/jet/postgresql/postgresql_connection.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/throwaway_postgres.h"

namespace zorpa::jet::migrate {
namespace {

testing::ThrowawayPostgres& Cluster() {
  static testing::ThrowawayPostgres cluster;
  return cluster;
}

// Skipped without the server's programs; a server that is there but does not start fails.
#define SKIP_WITHOUT_SERVER()                                                                    \
  if (testing::PostgresBinDir().empty()) GTEST_SKIP() << "skipped: the PostgreSQL server is not installed"; \
  ASSERT_TRUE(Cluster().running()) << Cluster().why_not()

std::string Shown(const MigrationReport& report) {
  std::string out;
  for (const Difference& d : report.differences) {
    out += Utf16ToUtf8(d.table) + " " + Utf16ToUtf8(d.column) + " [" + d.key + "] expected " + d.expected +
           " found " + d.found + "\n";
  }
  return out;
}

// `db` into the schema `schema` of the cluster, checked.
Result<MigrationReport> MigrateInto(Database& db, const std::string& schema, PlanOptions options = {}) {
  options.schema = schema;
  ZORPA_ASSIGN_OR_RETURN(MigrationPlan plan, BuildPlan(db, options));
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<MigrationTarget> target, OpenPostgresqlTarget(Cluster().uri(), plan));
  return Migrate(db, plan, *target, MigrationOptions{});
}

// Every sample file of the shared folder not protected by a password.
std::vector<std::filesystem::path> SampleFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZORPA_SHARED_DIR "/fixtures", error)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".mdb" || extension == ".accdb") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PostgresqlMigration, EverySampleFileComesThroughWithNoDifference) {
  SKIP_WITHOUT_SERVER();
  std::vector<std::filesystem::path> files = SampleFiles();
  if (files.empty()) GTEST_SKIP() << "skipped: no sample files in " ZORPA_SHARED_DIR "/fixtures";
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    auto db = Database::Open(file.string());
    ASSERT_TRUE(db.ok()) << db.status().message();
    auto report = MigrateInto(**db, file.parent_path().filename().string() + "/" + file.stem().string());
    ASSERT_TRUE(report.ok()) << report.status().message();
    EXPECT_TRUE(report->checked);
    EXPECT_TRUE(report->differences.empty()) << Shown(*report);
  }
  // An independent reading of the copies: psql's, held against mdbtools and mdb-reader reading the files.
  if (!testing::HaveProgram("node") || !testing::HaveProgram("mdb-export")) {
    std::printf("skipped: the reading by psql against mdbtools and mdb-reader needs node and mdbtools\n");
    return;
  }
  const std::string oracle = ZORPA_SOURCE_DIR "/tests/oracle/";
  testing::CommandOutput compared = testing::RunCommand(
      "ZORPA_PSQL_URI=" + testing::ShellQuote(Cluster().uri()) + " node " + oracle + "compare_exports.mjs " +
      ZORPA_SHARED_DIR "/fixtures --zorpa-db " + oracle + "psql_export.mjs --zorpa-db-required --migrated-copy "
      "--also-known " + oracle + "known_postgresql.json 2>&1");
  EXPECT_EQ(compared.exit_code, 0) << compared.output;
}

// A file of the test's own: tables made, filled and changed through the engine.
class SmallFile {
 public:
  SmallFile() : db_(testing::NewDatabase(testing::MakeTempDir() + "/petit.mdb", JetVersion::kJet4)) {}
  Database& db() { return *db_; }

  void Make(const NewTable& table) {
    Status made = db_->Write([&] { return CreateTable(*db_, table).status(); });
    ASSERT_TRUE(made.ok()) << made.message();
  }
  void Relate(const Relationship& relationship) {
    Status made = db_->Write([&] { return AddRelationship(*db_, relationship); });
    ASSERT_TRUE(made.ok()) << made.message();
  }
  void Properties(std::u16string_view table, std::u16string_view column, const std::vector<Property>& properties) {
    Status set = db_->Write([&] {
      return column.empty() ? SetTableProperties(*db_, table, properties)
                            : SetColumnProperties(*db_, table, column, properties);
    });
    ASSERT_TRUE(set.ok()) << set.message();
  }
  void Fill(std::u16string_view table, const std::vector<std::vector<Value>>& rows) {
    auto def = db_->OpenTable(table);
    ASSERT_TRUE(def.ok()) << def.status().message();
    testing::InOneCommit(*db_, [&] {
      TableWriter writer(*db_, *def);
      for (const auto& row : rows) {
        auto inserted = writer.Insert(row);
        ASSERT_TRUE(inserted.ok()) << inserted.status().message();
      }
    });
  }
  void Run(const std::u16string& sql) {
    auto parsed = ParseStatement(sql);
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    Status ran = db_->Write([&] { return RunChange(*db_, parsed->statement, ChangeContext{}).status(); });
    ASSERT_TRUE(ran.ok()) << ran.message();
  }

 private:
  std::unique_ptr<Database> db_;
};

Decimal DecimalOf(bool negative, unsigned __int128 magnitude, uint8_t scale, uint8_t precision) {
  return Decimal{negative, uint64_t(magnitude >> 64), uint64_t(magnitude), scale, precision};
}

Value Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return Value::DateTime(CivilToOleDate(CivilDateTime{year, month, day, hour, minute, second}));
}

// The values at the edges of each type, a text of control characters and a memo line that is
// COPY's own end mark, an OLE object of every byte: the first row the largest, the second the
// smallest, the third NULL wherever a column takes it.
void MakeEdgeValues(SmallFile& file) {
  file.Make(NewTable{u"Valeurs",
                     {{u"N°", ColumnType::kLong, 0, true},
                      {u"Monnaie", ColumnType::kCurrency},
                      {u"Décimal", ColumnType::kDecimal, 0, false, 28, 10},
                      {u"Entier", ColumnType::kDecimal, 0, false, 28, 0},
                      {u"Quand", ColumnType::kDateTime},
                      {u"Guid", ColumnType::kGuid},
                      {u"Texte", ColumnType::kText, 255},
                      {u"Mémo", ColumnType::kMemo},
                      {u"Objet", ColumnType::kOle},
                      {u"Octet", ColumnType::kByte},
                      {u"Oui", ColumnType::kBoolean},
                      {u"Simple", ColumnType::kSingle},
                      {u"Double", ColumnType::kDouble}},
                     {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}});
  const unsigned __int128 nines = (unsigned __int128)(10000000000000000000ull) * 1000000000ull - 1;  // 28 nines
  std::vector<uint8_t> every_byte;
  for (int i = 0; i < 4096; ++i) every_byte.push_back(uint8_t(i * 7 + i / 256));
  file.Fill(u"Valeurs",
            {{Value::Null(), Value::Currency(std::numeric_limits<int64_t>::max()), Value::Dec(DecimalOf(false, nines, 10, 28)),
              Value::Dec(DecimalOf(false, nines, 0, 28)), Date(1753, 1, 1),
              Value::Guid({0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}),
              Value::Text(u"tab\tret\r\nnl\\ \x01\x1f « é » \\N"),
              Value::Text(u"ligne\n\\.\nsuite\r\n" + std::u16string(70000, u'ß')), Value::Binary(every_byte),
              Value::Integer(255), Value::Boolean(true), Value::Single(3.4028235e38f), Value::Double(1e-300)},
             {Value::Null(), Value::Currency(std::numeric_limits<int64_t>::min()),
              Value::Dec(DecimalOf(true, 1, 10, 28)), Value::Dec(DecimalOf(true, nines, 0, 28)),
              Date(100, 1, 1, 12, 34, 56),
              Value::Guid({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}),
              Value::Text(u""), Value::Text(u"\\."), Value::Binary({}), Value::Integer(0), Value::Boolean(false),
              Value::Single(-0.0f), Value::Double(-std::numeric_limits<double>::infinity())},
             {Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null(),
              Value::Null(), Value::Null(), Value::Null(), Value::Boolean(false), Value::Null(), Value::Null()}});
}

TEST(PostgresqlMigration, ValuesAtTheEdgesOfEachTypeComeThroughExactly) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  MakeEdgeValues(file);
  auto report = MigrateInto(file.db(), "bords");
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(report->differences.empty()) << Shown(*report);
  // What PostgreSQL itself holds, read by psql.
  EXPECT_EQ(Cluster().Query("SELECT \"Monnaie\", \"Décimal\", \"Entier\", \"Quand\", \"Guid\", \"Octet\", \"Oui\", "
                            "\"Simple\", \"Double\", octet_length(\"Objet\"), length(\"Mémo\") "
                            "FROM bords.\"Valeurs\" ORDER BY \"N°\""),
            "922337203685477.5807|999999999999999999.9999999999|9999999999999999999999999999|1753-01-01 00:00:00|"
            "6f9619ff-8b86-d011-b42d-00c04fc964ff|255|t|3.4028235e+38|1e-300|4096|70016\n"
            "-922337203685477.5808|-0.0000000001|-9999999999999999999999999999|0100-01-01 12:34:56|"
            "00000000-0000-0000-0000-000000000001|0|f|-0|-Infinity|0|2\n"
            "||||||f||||\n");
  EXPECT_EQ(Cluster().Query("SELECT encode(convert_to(\"Texte\", 'UTF8'), 'hex') FROM bords.\"Valeurs\" "
                            "WHERE \"N°\" = 1"),
            "746162097265740d0a6e6c5c2001" "1f20c2ab20c3a920c2bb205c4e\n");
}

// Commandes keyed by (Client, Numéro), Lignes pointing at them by both columns, deletes and
// updates cascading; Lignes numbered by an AutoNumber.
void MakeOrders(SmallFile& file) {
  file.Make(NewTable{u"Commandes",
                     {{u"Client", ColumnType::kLong}, {u"Numéro", ColumnType::kLong}, {u"Jour", ColumnType::kDateTime}},
                     {{u"PrimaryKey", {u"Client", u"Numéro"}, IndexKind::kPrimaryKey}}});
  file.Make(NewTable{u"Lignes",
                     {{u"N°", ColumnType::kLong, 0, true},
                      {u"Client", ColumnType::kLong},
                      {u"Numéro", ColumnType::kLong},
                      {u"Article", ColumnType::kText, 40}},
                     {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Commande", {u"Client", u"Numéro"}}}});
  file.Relate({u"CommandesLignes", u"Lignes", {u"Client", u"Numéro"}, u"Commandes", {u"Client", u"Numéro"},
               kRelationCascadeDeletes | kRelationCascadeUpdates});
  file.Fill(u"Commandes", {{Value::Integer(1), Value::Integer(1), Date(2024, 3, 5)},
                           {Value::Integer(1), Value::Integer(2), Date(2024, 3, 6)},
                           {Value::Integer(2), Value::Integer(1), Date(2024, 3, 7)}});
  std::vector<std::vector<Value>> lines;
  for (int i = 0; i < 6; ++i) {
    lines.push_back({Value::Null(), Value::Integer(i < 4 ? 1 : 2), Value::Integer(i < 4 ? i % 2 + 1 : 1),
                     Value::Text(u"riz")});
  }
  file.Fill(u"Lignes", lines);
}

TEST(PostgresqlMigration, ARelationshipOfTwoColumnsIsOneForeignKeyThatCascadesAsInTheFile) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  MakeOrders(file);
  auto report = MigrateInto(file.db(), "commandes");
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(report->differences.empty()) << Shown(*report);
  EXPECT_EQ(Cluster().Query("SELECT conname, array_length(conkey, 1), confdeltype, confupdtype, condeferrable, "
                            "condeferred FROM pg_constraint WHERE contype = 'f' AND "
                            "conrelid = 'commandes.\"Lignes\"'::regclass"),
            "CommandesLignes|2|c|c|t|f\n");
  // The same delete on both sides leaves the same lines.
  file.Run(u"DELETE FROM Commandes WHERE Client = 1 AND Numéro = 1");
  ASSERT_EQ(Cluster().Query("DELETE FROM commandes.\"Commandes\" WHERE \"Client\" = 1 AND \"Numéro\" = 1"), "");
  EXPECT_EQ(Cluster().Query("SELECT string_agg(\"N°\"::text, ',' ORDER BY \"N°\") FROM commandes.\"Lignes\""),
            "2,4,5,6\n");
  auto again = MigrateInto(file.db(), "commandes_apres");
  ASSERT_TRUE(again.ok()) << again.status().message();
  EXPECT_EQ(Cluster().Query("SELECT string_agg(\"N°\"::text, ',' ORDER BY \"N°\") FROM commandes_apres.\"Lignes\""),
            "2,4,5,6\n");
  // And a line without its order is refused.
  EXPECT_NE(Cluster().Query("INSERT INTO commandes.\"Lignes\" (\"Client\", \"Numéro\") VALUES (9, 9)"), "");
}

TEST(PostgresqlMigration, RowsCopiedIntoTablesMadeBeforeMeetTheirForeignKeysAtTheCommit) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  file.Make(NewTable{u"Zones", {{u"Code", ColumnType::kLong}}, {{u"PrimaryKey", {u"Code"}, IndexKind::kPrimaryKey}}});
  file.Make(NewTable{u"Adresses", {{u"Rue", ColumnType::kText, 30}, {u"Zone", ColumnType::kLong}}, {}});
  file.Relate({u"ZonesAdresses", u"Adresses", {u"Zone"}, u"Zones", {u"Code"}, 0});
  file.Fill(u"Zones", {{Value::Integer(7)}});
  file.Fill(u"Adresses", {{Value::Text(u"rue du Four"), Value::Integer(7)}});
  PlanOptions options;
  options.schema = "deux_temps";
  for (bool structure : {true, false}) {
    auto plan = BuildPlan(file.db(), options);
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    auto target = OpenPostgresqlTarget(Cluster().uri(), *plan);
    ASSERT_TRUE(target.ok()) << target.status().message();
    MigrationOptions step;
    step.structure = structure;  // --structure-seule, then --donnees-seules
    step.data = !structure;
    step.check = !structure;
    auto report = Migrate(file.db(), *plan, **target, step);
    ASSERT_TRUE(report.ok()) << report.status().message();
    EXPECT_TRUE(report->differences.empty()) << Shown(*report);
  }
  EXPECT_EQ(Cluster().Query("SELECT \"Rue\", \"Code\" FROM deux_temps.\"Adresses\" JOIN deux_temps.\"Zones\" "
                            "ON \"Zone\" = \"Code\""),
            "rue du Four|7\n");
}

TEST(PostgresqlMigration, AnInsertWithoutIdGetsTheNumberTheFileWouldGiveNext) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  MakeOrders(file);
  // The last numbers deleted: the file's counter stays past the largest id left.
  file.Run(u"DELETE FROM Lignes WHERE N° >= 5");
  auto report = MigrateInto(file.db(), "numeros");
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(report->differences.empty()) << Shown(*report);
  EXPECT_EQ(Cluster().Query("INSERT INTO numeros.\"Lignes\" (\"Client\", \"Numéro\", \"Article\") "
                            "VALUES (1, 2, 'pâtes') RETURNING \"N°\""),
            "7\n");
}

TEST(PostgresqlMigration, RulesAndDefaultsHoldInPostgresqlAsInAccess) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  file.Make(NewTable{u"Articles",
                     {{u"Réf", ColumnType::kText, 10},
                      {u"Prix", ColumnType::kCurrency},
                      {u"Nom", ColumnType::kText, 20},
                      {u"Début", ColumnType::kDateTime},
                      {u"Fin", ColumnType::kDateTime}},
                     {}});
  file.Properties(u"Articles", u"Réf", {{u"Required", 0, Value::Boolean(true)},
                                        {u"AllowZeroLength", 0, Value::Boolean(false)},
                                        {u"ValidationRule", 0, Value::Text(u"Like 'A*'")}});
  file.Properties(u"Articles", u"Prix", {{u"ValidationRule", 0, Value::Text(u">=0 And <1000")}});
  file.Properties(u"Articles", u"Nom", {{u"DefaultValue", 0, Value::Text(u"\"inconnu\"")}});
  file.Properties(u"Articles", u"Début", {{u"DefaultValue", 0, Value::Text(u"Date()")}});
  file.Properties(u"Articles", u"", {{u"ValidationRule", 0, Value::Text(u"[Fin]>=[Début]")}});
  file.Fill(u"Articles", {{Value::Text(u"A1"), Value::Currency(25000), Value::Text(u"riz"), Date(2024, 1, 1),
                           Date(2024, 2, 1)}});
  auto report = MigrateInto(file.db(), "regles");
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(report->differences.empty()) << Shown(*report);

  struct Insert {
    const char* values;  // ("Réf", "Prix", "Début", "Fin")
    bool accepted;
  } inserts[] = {
      {"('a2', 999.9999, '2024-01-01', '2024-01-01')", true},  // LIKE without regard to case, as Access
      {"('B1', 1, NULL, NULL)", false},
      {"('', 1, NULL, NULL)", false},
      {"(NULL, 1, NULL, NULL)", false},
      {"('A3', -0.0001, NULL, NULL)", false},
      {"('A4', 1000, NULL, NULL)", false},
      {"('A5', 1, '2024-02-01', '2024-01-31')", false},
  };
  for (const Insert& insert : inserts) {
    std::string said = Cluster().Query(std::string("INSERT INTO regles.\"Articles\" (\"Réf\", \"Prix\", \"Début\", "
                                                   "\"Fin\") VALUES ") + insert.values);
    EXPECT_EQ(said.find("ERROR") == std::string::npos, insert.accepted) << insert.values << ": " << said;
  }
  EXPECT_EQ(Cluster().Query("INSERT INTO regles.\"Articles\" (\"Réf\") VALUES ('A6') "
                            "RETURNING \"Nom\", \"Début\" = CURRENT_DATE"),
            "inconnu|t\n");
}

TEST(PostgresqlMigration, NamesWithSpacesAccentsQuotesReservedWordsAndCaseComeBackAsTheyAre) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  const std::vector<std::u16string> columns{u"Prix unitaire", u"Été", u"SELECT", u"order", u"Le \"meilleur\"", u"PRIX"};
  NewTable table{u"Détails de la commande", {}, {{u"Unique", {u"order"}, IndexKind::kUnique}}};
  for (const std::u16string& name : columns) table.columns.push_back({name, ColumnType::kLong});
  file.Make(table);
  file.Make(NewTable{u"prix", {{u"Prix", ColumnType::kText, 10}}, {}});
  file.Fill(u"Détails de la commande", {{Value::Integer(1), Value::Integer(2), Value::Integer(3), Value::Integer(4),
                                         Value::Integer(5), Value::Integer(6)}});
  file.Fill(u"prix", {{Value::Text(u"bas")}});
  auto report = MigrateInto(file.db(), "Noms Exacts");
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(report->differences.empty()) << Shown(*report);
  EXPECT_EQ(Cluster().Query("SELECT table_name || '.' || column_name FROM information_schema.columns "
                            "WHERE table_schema = 'Noms Exacts' ORDER BY table_name, ordinal_position"),
            "Détails de la commande.Prix unitaire\nDétails de la commande.Été\nDétails de la commande.SELECT\n"
            "Détails de la commande.order\nDétails de la commande.Le \"meilleur\"\nDétails de la commande.PRIX\n"
            "prix.Prix\n");
}

TEST(PostgresqlMigration, TheScriptLoadsWithPsqlIntoTheSameRows) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  MakeEdgeValues(file);
  MakeOrders(file);
  auto report = MigrateInto(file.db(), "");
  ASSERT_TRUE(report.ok()) << report.status().message();
  ASSERT_TRUE(report->differences.empty()) << Shown(*report);

  auto plan = BuildPlan(file.db(), PlanOptions{});
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  std::string script;
  std::unique_ptr<MigrationTarget> writer = PostgresqlScript([&](std::string_view piece) {
    script.append(piece);
    return Status::Ok();
  });
  auto written = Migrate(file.db(), *plan, *writer, MigrationOptions{});
  ASSERT_TRUE(written.ok()) << written.status().message();
  EXPECT_FALSE(written->checked);
  std::string path = testing::MakeTempDir() + "/migration.sql";
  std::ofstream(path, std::ios::binary) << script;

  ASSERT_EQ(Cluster().Query("CREATE DATABASE par_script"), "");
  std::string uri = Cluster().uri();
  uri.replace(uri.find("/postgres?"), 10, "/par_script?");
  testing::CommandOutput loaded = testing::RunCommand("psql -X -q -v ON_ERROR_STOP=1 -d " + testing::ShellQuote(uri) +
                                                      " -f " + testing::ShellQuote(path) + " 2>&1");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.output;
  for (const char* table : {"\"Valeurs\"", "\"Commandes\"", "\"Lignes\""}) {
    std::string dump = "-qAt -c " + testing::ShellQuote(std::string("COPY (SELECT * FROM ") + table +
                                                        " ORDER BY 1, 2) TO STDOUT");
    testing::CommandOutput direct = Cluster().Psql(dump);
    testing::CommandOutput scripted = testing::RunCommand("psql -X -d " + testing::ShellQuote(uri) + " " + dump);
    EXPECT_EQ(direct.exit_code, 0) << direct.output;
    EXPECT_EQ(direct.output, scripted.output) << table;
  }
  EXPECT_EQ(testing::RunCommand("psql -X -qAt -d " + testing::ShellQuote(uri) +
                                " -c 'INSERT INTO \"Lignes\" (\"Client\", \"Numéro\") VALUES (1, 1) RETURNING \"N°\"'")
                .output,
            "7\n");
}

TEST(PostgresqlMigration, AFailureHalfWayLeavesNothingInTheServer) {
  SKIP_WITHOUT_SERVER();
  SmallFile file;
  MakeOrders(file);
  // The second table is in the way: the first, made before it in the same transaction, goes too.
  ASSERT_EQ(Cluster().Query("CREATE SCHEMA refus; CREATE TABLE refus.\"Lignes\" (x integer)"), "");
  auto report = MigrateInto(file.db(), "refus");
  ASSERT_FALSE(report.ok());
  EXPECT_NE(report.status().message().find("already exists"), std::string::npos) << report.status().message();
  EXPECT_EQ(Cluster().Query("SELECT string_agg(table_name, ',') FROM information_schema.tables "
                            "WHERE table_schema = 'refus'"),
            "Lignes\n");
}

TEST(PostgresqlMigration, NoMessageShowsThePasswordOfTheUri) {
  struct Case {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"postgresql://caisse:s3cr3t@serveur/boutique", "postgresql://caisse@serveur/boutique"},
      {"postgresql://caisse:s3cr3t@serveur:5433/boutique?sslmode=require", "postgresql://caisse@serveur:5433/boutique?sslmode=require"},
      {"postgresql://caisse@serveur/boutique?password=s3cr3t&sslmode=require", "postgresql://caisse@serveur/boutique?sslmode=require"},
      {"postgresql:///boutique?sslmode=require&password=s3cr3t", "postgresql:///boutique?sslmode=require"},
      {"host=serveur password=s3cr3t dbname=boutique", "host=serveur dbname=boutique"},
      {"postgresql://caisse@serveur/boutique", "postgresql://caisse@serveur/boutique"},
  };
  for (const Case& c : cases) EXPECT_EQ(postgresql::UriWithoutPassword(c.uri), c.shown) << c.uri;

  // A server that is not there: the refusal names the URI, never the password.
  auto target = OpenPostgresqlTarget("postgresql://caisse:s3cr3t@/boutique?host=/nulle/part", MigrationPlan{});
  ASSERT_FALSE(target.ok());
  EXPECT_NE(target.status().message().find("postgresql://caisse@/boutique?host=/nulle/part"), std::string::npos)
      << target.status().message();
  EXPECT_EQ(target.status().message().find("s3cr3t"), std::string::npos) << target.status().message();
}

}  // namespace
}  // namespace zorpa::jet::migrate
