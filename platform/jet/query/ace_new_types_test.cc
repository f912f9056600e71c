// Large Number and extended date/time through SQL on copies of Access's
// samples: literals inserted and compared, ORDER BY, the indexes Access
// made on them kept by our keys, and the file still read by the other
// readers as we read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/query/query.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

Status RunSql(Database& db, const char16_t* sql) {
  return db.Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
    const Statement& s = parsed.statement;
    if (std::holds_alternative<CreateTableStatement>(s) || std::holds_alternative<CreateIndexStatement>(s) ||
        std::holds_alternative<DropTableStatement>(s))
      return RunDefinition(db, s).status();
    ChangeContext context;
    return RunChange(db, parsed.statement, context).status();
  });
}

// The first column of each row the SELECT gives, as messages show values.
std::vector<std::string> Column(Database& db, const char16_t* sql) {
  std::vector<std::string> out;
  Result<SelectStatement> parsed = ParseSelect(sql);
  EXPECT_TRUE(parsed.ok()) << parsed.status().message();
  if (!parsed.ok()) return out;
  auto query = Query::Prepare(db, *parsed);
  EXPECT_TRUE(query.ok()) << query.status().message();
  if (!query.ok()) return out;
  while ((*query)->Next()) {
    const Value& v = (*query)->row()[size_t((*query)->columns()[0])];
    out.push_back(v.is_null() ? "NULL" : DescribeValue(v));
  }
  EXPECT_TRUE((*query)->status().ok()) << (*query)->status().message();
  return out;
}

using Texts = std::vector<std::string>;

TEST(AceNewTypes, ThroughSqlOnCopiesOfTheSamples) {
  if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string folder = testing::MakeTempDir();
  ASSERT_FALSE(folder.empty());
  std::filesystem::create_directories(folder + "/ace");
  for (const char* name : {"bigint2016.accdb", "extdate2019.accdb"}) {
    const std::string path = folder + "/ace/" + name;
    ASSERT_TRUE(testing::CopyFile(testing::FixturesDir() + "/ace/" + name, path));
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  {
    std::unique_ptr<Database> db = testing::OpenForWriting(folder + "/ace/bigint2016.accdb");
    ASSERT_TRUE(db);
    // Beyond a Double's 53 bits, both ends of the range, and a sign the index keys by its first bit.
    for (const char16_t* sql : {u"INSERT INTO [Table] (Numeric) VALUES (9007199254740993)",
                                u"INSERT INTO [Table] (Numeric) VALUES (-9223372036854775808)",
                                u"INSERT INTO [Table] (Numeric) VALUES (9223372036854775807)",
                                u"INSERT INTO [Table] (Numeric) VALUES (-5)",
                                u"UPDATE [Table] SET Numeric = Numeric * 2 WHERE Numeric = 42"}) {
      Status s = RunSql(*db, sql);
      ASSERT_TRUE(s.ok()) << Utf16ToUtf8(sql) << " : " << s.message();
    }
    EXPECT_FALSE(RunSql(*db, u"INSERT INTO [Table] (Numeric) VALUES (9223372036854775808)").ok());
    EXPECT_EQ(Column(*db, u"SELECT Numeric FROM [Table] ORDER BY Numeric"),
              (Texts{"-9223372036854775808", "-5", "84", "9007199254740993", "9223372036854775807"}));
    EXPECT_EQ(Column(*db, u"SELECT Numeric FROM [Table] WHERE Numeric > 9007199254740992 ORDER BY Numeric DESC"),
              (Texts{"9223372036854775807", "9007199254740993"}));
    testing::ExpectCheckClean(*db);
  }
  {
    std::unique_ptr<Database> db = testing::OpenForWriting(folder + "/ace/extdate2019.accdb");
    ASSERT_TRUE(db);
    for (const char16_t* sql : {u"INSERT INTO Table1 (Field1, DateExt) VALUES ('texte', '2022-01-02 03:04:05.1234567')",
                                u"INSERT INTO Table1 (Field1, DateExt) VALUES ('date', #2023-05-06 07:08:09#)",
                                u"UPDATE Table1 SET DateExt = '0001.01.01 00:00:00' WHERE Field1 = 'row2'"}) {
      Status s = RunSql(*db, sql);
      ASSERT_TRUE(s.ok()) << Utf16ToUtf8(sql) << " : " << s.message();
    }
    Status bad = RunSql(*db, u"INSERT INTO Table1 (Field1, DateExt) VALUES ('x', '2021-02-30')");
    EXPECT_NE(bad.message().find("n'est pas une date étendue"), std::string::npos) << bad.message();
    EXPECT_EQ(Column(*db, u"SELECT Field1 FROM Table1 WHERE DateExt >= '2021-06-14 12:45' ORDER BY DateExt"),
              (Texts{"row3", "row6", "texte", "date"}));
    EXPECT_EQ(Column(*db, u"SELECT Field1 FROM Table1 WHERE DateExt < #1766-01-01# ORDER BY DateExt DESC"),
              (Texts{"row7", "row9", "row8", "row2"}));
    EXPECT_EQ(Column(*db, u"SELECT DateExt FROM Table1 WHERE DateExt = '2022.01.02 03:04:05.1234567'"),
              (Texts{"2022.01.02 03:04:05.123456700"}));
    testing::ExpectCheckClean(*db);
  }
  testing::OracleVerdict readers = testing::CompareWithOracles(folder);
  if (readers.ran) EXPECT_TRUE(readers.agreed) << readers.output;
  std::filesystem::remove_all(folder);
}

// CREATE TABLE with BIGINT and DATETIME2 in a new .accdb: filled, indexed
// both ways, read by the readers as we read it, and dropped leaving the file
// clean; an .mdb file refuses them, naming the column.
TEST(AceNewTypes, TablesOfTheNewTypesAreMadeFilledAndDropped) {
  const std::string folder = testing::MakeTempDir();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/neuf.accdb";
  ASSERT_TRUE(CreateDatabase(path, AccdbOptions(5)).ok());
  {
    std::unique_ptr<Database> db = testing::OpenForWriting(path);
    ASSERT_TRUE(db);
    for (const char16_t* sql :
         {u"CREATE TABLE Mesures (N COUNTER PRIMARY KEY, Grand BIGINT NOT NULL, Quand DATETIME2, CONSTRAINT g UNIQUE (Grand))",
          u"CREATE INDEX quand ON Mesures (Quand DESC)",
          u"INSERT INTO Mesures (Grand, Quand) VALUES (-12345678901234, '2021-06-14 12:45:00.1234567')",
          u"INSERT INTO Mesures (Grand, Quand) VALUES (7, #1999-01-01 08:00#)",
          u"INSERT INTO Mesures (Grand) VALUES (9223372036854775807)"}) {
      Status s = RunSql(*db, sql);
      ASSERT_TRUE(s.ok()) << Utf16ToUtf8(sql) << " : " << s.message();
    }
    EXPECT_EQ(RunSql(*db, u"INSERT INTO Mesures (Grand) VALUES (7)").code(), Code::kConstraint);
    EXPECT_EQ(Column(*db, u"SELECT Quand FROM Mesures ORDER BY Quand DESC"),
              (Texts{"2021.06.14 12:45:00.123456700", "1999.01.01 08:00:00.000000000", "NULL"}));
    testing::ExpectCheckClean(*db);
  }
  testing::OracleVerdict readers = testing::CompareWithOracles(folder);
  if (readers.ran) EXPECT_TRUE(readers.agreed) << readers.output;
  {
    std::unique_ptr<Database> db = testing::OpenForWriting(path);
    ASSERT_TRUE(db);
    Status dropped = RunSql(*db, u"DROP TABLE Mesures");
    ASSERT_TRUE(dropped.ok()) << dropped.message();
    EXPECT_FALSE(db->OpenTable(u"Mesures").ok());
    testing::ExpectCheckClean(*db);
  }
  std::unique_ptr<Database> mdb = testing::NewDatabase(folder + "/ancien.mdb", JetVersion::kJet4);
  ASSERT_TRUE(mdb);
  for (const char16_t* sql : {u"CREATE TABLE t (Grand BIGINT)", u"CREATE TABLE t (Quand DATETIME2)"}) {
    Status s = RunSql(*mdb, sql);
    EXPECT_NE(s.message().find("n'existe que dans un fichier .accdb"), std::string::npos) << s.message();
  }
  std::filesystem::remove_all(folder);
}

// CREATE TABLE … name type AS (formula) makes a calculated column of an
// .accdb file, its formula and result type kept as Access keeps them, its
// values worked out at each insert and update; a formula not understood, or
// an .mdb file, refuses the table and leaves nothing of it.
TEST(AceNewTypes, CalculatedColumnsMadeByCreateTable) {
  const std::string folder = testing::MakeTempDir();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/calcul.accdb";
  ASSERT_TRUE(CreateDatabase(path, AccdbOptions(3)).ok());
  std::unique_ptr<Database> db = testing::OpenForWriting(path);
  ASSERT_TRUE(db);
  for (const char16_t* sql :
       {u"CREATE TABLE Lignes (N COUNTER PRIMARY KEY, Nom TEXT(40), Prix CURRENCY, Qte LONG, "
        u"Titre TEXT(100) AS ([Nom] & \" x\" & [Qte]), Total CURRENCY AS ([Prix]*[Qte]), Cher YESNO AS ([Prix]>100), "
        u"Note MEMO AS (UCase([Nom])), Tiers DECIMAL(18, 4) AS ([Total]/3))",
        u"INSERT INTO Lignes (Nom, Prix, Qte) VALUES ('Riz', 150, 3)",
        u"INSERT INTO Lignes (Nom, Prix) VALUES ('Thé', 2.5)",
        u"UPDATE Lignes SET Qte = 4 WHERE Nom = 'Thé'"}) {
    Status s = RunSql(*db, sql);
    ASSERT_TRUE(s.ok()) << Utf16ToUtf8(sql) << " : " << s.message();
  }
  auto table = db->OpenTable(u"Lignes");
  ASSERT_TRUE(table.ok()) << table.status().message();
  const ColumnDef& cher = table->columns[size_t(table->ColumnPosition(u"Cher"))];
  EXPECT_TRUE(cher.calculated());
  EXPECT_EQ(cher.value_type(), ColumnType::kBoolean);
  EXPECT_EQ(cher.properties.expression.value_or(u""), u"[Prix]>100");
  for (const char16_t* column : {u"Titre", u"Total", u"Cher", u"Note", u"Tiers"}) {
    SCOPED_TRACE(Utf16ToUtf8(column));
    const std::u16string sql = u"SELECT " + std::u16string(column) + u" FROM Lignes ORDER BY N";
    const Texts want = std::u16string_view(column) == u"Titre"   ? Texts{"Riz x3", "Thé x4"}
                       : std::u16string_view(column) == u"Total" ? Texts{"450,0000", "10,0000"}
                       : std::u16string_view(column) == u"Cher"  ? Texts{"Vrai", "Faux"}
                       : std::u16string_view(column) == u"Note"  ? Texts{"RIZ", "THÉ"}
                                                                 : Texts{"150", "3,33333333333333"};
    EXPECT_EQ(Column(*db, sql.c_str()), want);
  }
  // A value named for a calculated column is refused, not dropped without a word.
  for (const char16_t* sql : {u"INSERT INTO Lignes (Nom, Total) VALUES ('Sel', 1)",
                              u"UPDATE Lignes SET Cher = False WHERE Nom = 'Riz'"}) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    Status s = RunSql(*db, sql);
    EXPECT_EQ(s.jet_error(), 3164) << s.message();
    EXPECT_NE(s.message().find("est calculée"), std::string::npos) << s.message();
  }
  EXPECT_EQ(Column(*db, u"SELECT Cher FROM Lignes ORDER BY N"), (Texts{"Vrai", "Faux"}));
  testing::ExpectCheckClean(*db);
  ASSERT_TRUE(RunSql(*db, u"DROP TABLE Lignes").ok());
  Status unknown = RunSql(*db, u"CREATE TABLE Autre (A LONG, B LONG AS (Inconnue([A])))");
  EXPECT_NE(unknown.message().find("Inconnue([A])"), std::string::npos) << unknown.message();
  EXPECT_FALSE(db->OpenTable(u"Autre").ok());
  testing::ExpectCheckClean(*db);
  std::unique_ptr<Database> mdb = testing::NewDatabase(folder + "/ancien.mdb", JetVersion::kJet4);
  ASSERT_TRUE(mdb);
  Status refused = RunSql(*mdb, u"CREATE TABLE t (A LONG, B LONG AS ([A]*2))");
  EXPECT_NE(refused.message().find("n'existe que dans un fichier .accdb"), std::string::npos) << refused.message();
  db.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorpa::jet
