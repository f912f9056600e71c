// Statements that change the file's structure: a stop asked ends a long one
// with nothing written, and tables made and dropped give their pages back
// (definition, rows, indexes, long values, and their usage maps with the page
// holding them), so that a file that sees tables come and go keeps its size.
// A new index's map takes a slot a dropped one left.
#include "platform/jet/query/sql_definition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/data_page.h"
#include "platform/jet/format/usage_map.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/complex_columns_file.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

constexpr const char* kPath = "/arret.mdb";

// A table of a few hundred rows with an index, written and committed.
std::unique_ptr<Database> FileWithRows(testing::MemoryEnv& env) {
  auto db = testing::NewDatabase(kPath, JetVersion::kJet4, &env);
  if (!db) return nullptr;
  for (const char16_t* sql : {u"CREATE TABLE t (n LONG, nom TEXT(40))", u"CREATE INDEX parnom ON t (nom)"}) {
    Result<ParsedStatement> parsed = ParseStatement(sql);
    EXPECT_TRUE(parsed.ok()) << parsed.status().message();
    Status made = db->Write([&] { return RunDefinition(*db, parsed->statement).status(); });
    EXPECT_TRUE(made.ok()) << made.message();
  }
  Status filled = db->Write([&]() -> Status {
    for (int i = 0; i < 400; ++i) {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement insert, ParseStatement(Utf8ToUtf16(
                                                         "INSERT INTO t (n, nom) VALUES (" + std::to_string(i) + ", 'nom')")));
      ChangeContext context;
      ZORPA_RETURN_IF_ERROR(RunChange(*db, insert.statement, context).status());
    }
    return Status::Ok();
  });
  EXPECT_TRUE(filled.ok()) << filled.message();
  return db;
}

// Each statement that reads every row or page of a table stops in its own
// loops once asked to (not only at the commit), and the write it was in
// leaves the file byte for byte as it was.
TEST(SqlDefinition, AStopAskedEndsEachLongStatementWithNothingWritten) {
  for (const char16_t* sql : {u"CREATE INDEX parn ON t (n)", u"CREATE UNIQUE INDEX parn ON t (n)", u"DROP TABLE t",
                              u"DROP INDEX parnom ON t"}) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    testing::MemoryEnv env;
    auto db = FileWithRows(env);
    ASSERT_TRUE(db);
    const std::vector<uint8_t> before = env.Contents(kPath);
    std::atomic<bool> stop{true};
    db->StopWhen(&stop);
    Result<ParsedStatement> parsed = ParseStatement(sql);
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    Result<std::string> ran = RunDefinition(*db, parsed->statement);
    db->pager().Rollback();
    EXPECT_EQ(ran.status().code(), Code::kCancelled);
    EXPECT_EQ(ran.status().message(), "instruction interrompue (Ctrl-C)");
    // Through Database::Write, a stop asked after the statement's last step still keeps nothing.
    stop = false;
    Status written = db->Write([&]() -> Status {
      ZORPA_RETURN_IF_ERROR(RunDefinition(*db, parsed->statement).status());
      stop = true;
      return Status::Ok();
    });
    EXPECT_EQ(written.code(), Code::kCancelled);
    EXPECT_EQ(env.Contents(kPath), before);
    stop = false;
    testing::ExpectCheckClean(*db);
  }
}

Status Sql(Database& db, const char16_t* text) {
  return db.Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(text));
    return RunDefinition(db, parsed.statement).status();
  });
}

// The checker finds nothing, nor a page in use that nothing claims.
void ExpectNoPageLeftInUse(Database& db) {
  auto report = CheckDatabase(db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
  for (const std::string& n : report->notes) EXPECT_EQ(n.find("sans propriétaire"), std::string::npos) << n;
}

class TablesComeAndGo : public ::testing::TestWithParam<JetVersion> {
 protected:
  void SetUp() override {
    folder = testing::MakeTempDir();
    path = folder + "/produits.mdb";
    db = testing::NewDatabase(path, GetParam());
    ASSERT_TRUE(db);
  }
  uint64_t FileSize() const { return std::filesystem::file_size(path); }

  std::string folder, path;
  std::unique_ptr<Database> db;
};

// A table with a row, an index, a memo over several pages and an OLE value:
// every kind of page a table owns, and six usage maps.
constexpr const char16_t* kCreate =
    u"CREATE TABLE Brouillon (Id COUNTER PRIMARY KEY, Nom TEXT(40) UNIQUE, Note MEMO, Pièce LONGBINARY)";

void FillDraft(Database& db) {
  Status s = db.Write(u"Brouillon", [&](TableDef& t) -> Status {
    TableWriter writer(db, t);
    return writer
        .Insert({Value::Null(), Value::Text(u"un"), Value::Text(std::u16string(9000, u'é')),
                 Value::Binary(std::vector<uint8_t>(5000, 7))})
        .status();
  });
  ASSERT_TRUE(s.ok()) << s.message();
}

TEST_P(TablesComeAndGo, ThirtyCreatesAndDropsKeepTheFileSize) {
  ASSERT_TRUE(Sql(*db, kCreate).ok());
  FillDraft(*db);
  ASSERT_TRUE(Sql(*db, u"DROP TABLE Brouillon").ok());
  const uint64_t size = FileSize();
  for (int cycle = 0; cycle < 30; ++cycle) {
    ASSERT_TRUE(Sql(*db, kCreate).ok());
    FillDraft(*db);
    Status dropped = Sql(*db, u"DROP TABLE Brouillon");
    ASSERT_TRUE(dropped.ok()) << dropped.message();
    ASSERT_EQ(FileSize(), size) << "cycle " << cycle;
  }
  ExpectNoPageLeftInUse(*db);
  ASSERT_TRUE(Sql(*db, u"CREATE TABLE produits (N° COUNTER PRIMARY KEY, Produit TEXT(50), Remarque MEMO)").ok());
  ASSERT_TRUE(db->Write(u"produits", [&](TableDef& t) -> Status {
                  TableWriter writer(*db, t);
                  // No empty memo: mdb-export alone, without mdb-reader, shows one as NULL.
                  for (int i = 0; i < 20; ++i)
                    ZORPA_RETURN_IF_ERROR(writer.Insert({Value::Null(), Value::Text(u"Riz"),
                                                         Value::Text(std::u16string(size_t(1 + i * 300), u'r'))})
                                              .status());
                  return Status::Ok();
                }).ok());
  testing::ExpectCheckClean(*db);
  db.reset();
  testing::OracleVerdict verdict = testing::CompareWithOracles(folder, "produits");
  if (!verdict.ran) GTEST_SKIP() << "lecteurs indépendants absents";
  EXPECT_TRUE(verdict.agreed) << verdict.output;
  EXPECT_EQ(verdict.output.find("n'a pas pu lire"), std::string::npos) << verdict.output;
}

// A long value over more pages than an inline map's window turns its map into
// a reference map with a bitmap page: that page goes back with the table too,
// and the same table made again takes the same pages.
TEST_P(TablesComeAndGo, ADroppedTableLeavesNoPageInUse) {
  auto make_big = [&] {
    ASSERT_TRUE(Sql(*db, u"CREATE TABLE Gros (Id LONG PRIMARY KEY, Pièce LONGBINARY)").ok());
    Status s = db->Write(u"Gros", [&](TableDef& t) -> Status {
      TableWriter writer(*db, t);
      return writer.Insert({Value::Integer(1), Value::Binary(std::vector<uint8_t>(2500 * 1024, 0x5A))}).status();
    });
    ASSERT_TRUE(s.ok()) << s.message();
  };
  make_big();
  auto big = db->OpenTable(u"Gros");
  ASSERT_TRUE(big.ok());
  const ColumnDef* blob = big->FindColumn(u"Pièce");
  ASSERT_TRUE(blob && blob->lval_owned_map);
  auto map = ReadUsageMap(db->pager(), *blob->lval_owned_map);
  ASSERT_TRUE(map.ok());
  ASSERT_EQ(map->kind, UsageMap::Kind::kReference);
  ASSERT_FALSE(map->bitmap_pages.empty());
  const uint64_t size = FileSize();
  ASSERT_TRUE(Sql(*db, u"DROP TABLE Gros").ok());
  ExpectNoPageLeftInUse(*db);
  make_big();
  EXPECT_EQ(FileSize(), size);
  ExpectNoPageLeftInUse(*db);
}

// Tables dropped among others: each later table takes the pages a dropped
// one gave back, and the independent readers still read every table, their
// usage maps among them, whatever order the tables went in.
TEST_P(TablesComeAndGo, TablesDroppedAmongOthersLeaveTheOthersReadable) {
  for (const char16_t* create :
       {u"CREATE TABLE A (Id LONG PRIMARY KEY, Nom TEXT(20))", u"CREATE TABLE B (Id LONG PRIMARY KEY, Note MEMO)",
        u"CREATE TABLE C (Id LONG PRIMARY KEY, Nom TEXT(20), Note MEMO)"})
    ASSERT_TRUE(Sql(*db, create).ok());
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    Status s = db->Write(name, [&](TableDef& t) -> Status {
      TableWriter writer(*db, t);
      for (int i = 1; i <= 3; ++i) {
        std::vector<Value> row = {Value::Integer(i), Value::Text(u"n" + std::u16string(size_t(i), u'é'))};
        if (t.columns.size() == 3) row.push_back(Value::Text(std::u16string(size_t(i * 700), u'm')));
        else if (t.columns[1].type == ColumnType::kMemo) row[1] = Value::Text(u"mémo");
        ZORPA_RETURN_IF_ERROR(writer.Insert(row).status());
      }
      return Status::Ok();
    });
    ASSERT_TRUE(s.ok()) << s.message();
  }
  const uint64_t size = FileSize();
  ASSERT_TRUE(Sql(*db, u"DROP TABLE B").ok());
  ASSERT_TRUE(Sql(*db, u"CREATE TABLE D (Id LONG PRIMARY KEY)").ok());
  EXPECT_EQ(FileSize(), size);
  ASSERT_TRUE(Sql(*db, u"CREATE INDEX Nom ON A (Nom)").ok());
  ASSERT_TRUE(Sql(*db, u"DROP TABLE A").ok());
  ASSERT_TRUE(Sql(*db, u"CREATE TABLE E (Id LONG PRIMARY KEY, Nom TEXT(20))").ok());
  ASSERT_TRUE(Sql(*db, u"DROP INDEX PrimaryKey ON C").ok());
  ExpectNoPageLeftInUse(*db);
  db.reset();
  testing::OracleVerdict verdict = testing::CompareWithOracles(folder);
  if (!verdict.ran) GTEST_SKIP() << "lecteurs indépendants absents";
  EXPECT_TRUE(verdict.agreed) << verdict.output;
  // The comparison takes a table a reader cannot read for one it leaves out.
  EXPECT_EQ(verdict.output.find("n'a pas pu lire"), std::string::npos) << verdict.output;
}

// An index made and dropped again and again takes its map row's slot back
// each time: the table's map page keeps its slots and its room.
TEST_P(TablesComeAndGo, IndexesMadeAndDroppedKeepTheMapPage) {
  ASSERT_TRUE(Sql(*db, u"CREATE TABLE A (Id LONG PRIMARY KEY, Nom TEXT(20))").ok());
  auto before = db->OpenTable(u"A");
  ASSERT_TRUE(before.ok());
  const uint32_t map_page = before->owned_map.page;
  auto slots = [&] {
    Result<PageRef> page = db->pager().Read(map_page);
    return page.ok() ? SlotCount(db->pager().format(), Bytes(**page)) : uint16_t(0);
  };
  ASSERT_TRUE(Sql(*db, u"CREATE INDEX Nom ON A (Nom)").ok());
  ASSERT_TRUE(Sql(*db, u"DROP INDEX Nom ON A").ok());
  const uint16_t slot_count = slots();
  const uint64_t size = FileSize();
  for (int cycle = 0; cycle < 30; ++cycle) {
    ASSERT_TRUE(Sql(*db, u"CREATE INDEX Nom ON A (Nom)").ok());
    ASSERT_TRUE(Sql(*db, u"DROP INDEX Nom ON A").ok());
  }
  EXPECT_EQ(slots(), slot_count);
  EXPECT_EQ(FileSize(), size);
  testing::ExpectCheckClean(*db);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, TablesComeAndGo, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// The names of the tables of the catalog and the columns MSysComplexColumns names.
std::pair<std::set<std::u16string>, std::set<std::u16string>> TablesAndComplexColumns(Database& db) {
  std::set<std::u16string> tables, columns;
  Result<std::vector<CatalogEntry>> entries = ReadCatalog(db.pager());
  EXPECT_TRUE(entries.ok());
  if (entries.ok())
    for (const CatalogEntry& e : *entries)
      if (e.is_table()) tables.insert(e.name);
  Result<std::vector<ComplexColumn>> complex = ReadComplexColumns(db);
  EXPECT_TRUE(complex.ok());
  if (complex.ok())
    for (const ComplexColumn& c : *complex) columns.insert(c.column);
  return {tables, columns};
}

// A table whose attachments or values live in hidden tables takes them with
// it, and their rows of MSysComplexColumns; a hidden table alone is refused,
// as its table would be left naming it.
TEST(SqlDefinition, ATableOfComplexColumnsGoesWithItsHiddenTables) {
  testing::MemoryEnv env;
  auto db = testing::NewDatabase(kPath, JetVersion::kJet4, &env);
  ASSERT_TRUE(db);
  testing::InOneCommit(*db, [&] {
    Status made = testing::AddComplexColumnTables(*db);
    ASSERT_TRUE(made.ok()) << made.message();
  });
  const std::vector<uint8_t> before = env.Contents(kPath);
  Status refused = Sql(*db, u"DROP TABLE f_FEDCBA9876543210FEDCBA9876543210_mots");
  EXPECT_EQ(refused.message(), "la table « f_FEDCBA9876543210FEDCBA9876543210_mots » tient les valeurs de la colonne "
                               "« mots » de la table « Fiches » : elle reste");
  EXPECT_EQ(env.Contents(kPath), before);
  auto [tables, columns] = TablesAndComplexColumns(*db);
  ASSERT_TRUE(tables.count(testing::kAttachmentsFlatTable) && tables.count(testing::kWordsFlatTable));

  Status dropped = Sql(*db, u"DROP TABLE Fiches");
  ASSERT_TRUE(dropped.ok()) << dropped.message();
  auto [tables_after, columns_after] = TablesAndComplexColumns(*db);
  EXPECT_EQ(tables_after.count(u"Fiches") + tables_after.count(testing::kAttachmentsFlatTable) +
                tables_after.count(testing::kWordsFlatTable),
            0u);
  EXPECT_TRUE(columns_after.empty());
  tables.erase(u"Fiches");
  tables.erase(testing::kAttachmentsFlatTable);
  tables.erase(testing::kWordsFlatTable);
  EXPECT_EQ(tables_after, tables);
  testing::ExpectCheckClean(*db);
}

// On the sample Access made: Table1 and its three hidden tables go, the
// template tables and MSysResources' own attachment column stay, and the
// other readers read the file that is left.
TEST(SqlDefinition, ATableOfComplexColumnsOfAccessGoesWhole) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string folder = testing::MakeTempDir();
  ASSERT_TRUE(testing::CopyFile(dir + "/ace/complex2010.accdb", folder + "/complexe.accdb"));
  {
    auto db = testing::OpenForWriting(folder + "/complexe.accdb");
    ASSERT_TRUE(db);
    Status dropped = Sql(*db, u"DROP TABLE Table1");
    ASSERT_TRUE(dropped.ok()) << dropped.message();
    auto [tables, columns] = TablesAndComplexColumns(*db);
    EXPECT_EQ(columns, (std::set<std::u16string>{u"Data"}));
    for (const std::u16string& t : tables) EXPECT_EQ(t.find(u"Table1"), std::u16string::npos) << Utf16ToUtf8(t);
    EXPECT_EQ(tables.count(u"MSysComplexType_Attachment"), 1u);
    testing::ExpectCheckClean(*db);
  }
  testing::OracleVerdict oracles = testing::CompareWithOracles(folder);
  if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
  std::filesystem::remove_all(folder);
}

// A FOREIGN KEY is a relationship as Access makes one: the parent's key
// (its primary key when no column is named) under a unique index, the
// columns paired in count and type, a name not taken, and the rows already
// there holding to it. A refusal writes nothing; once made, it is enforced
// and cascades as said.
TEST(SqlDefinition, ForeignKeysAreRelationshipsAsAccessMakesThem) {
  struct Case {
    const char16_t* statement;
    const char* outcome;  // the message, or what ReadRelationships gives
  };
  const Case cases[] = {
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (p) REFERENCES p ON UPDATE CASCADE ON DELETE CASCADE",
       "pe e(p) -> p(n) 0x1100"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (p, q) REFERENCES p (n, m)", "pe e(p,q) -> p(n,m) 0x0"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (n) REFERENCES p (n)", "pe e(n) -> p(n) 0x1"},
      {u"CREATE TABLE f (x LONG REFERENCES p, y LONG, FOREIGN KEY (y) REFERENCES p (n))",
       "pf f(x) -> p(n) 0x0; pf1 f(y) -> p(n) 0x0"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (q) REFERENCES p (n)",
       "la relation « pe » lie « q » à « n », qui ne sont pas du même type"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (p, q) REFERENCES p",
       "la relation « pe » lie « p », « q » à « n » : il faut autant de colonnes de chaque côté"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (q) REFERENCES p (m)",
       "la relation « pe » renvoie à « m » de la table « p », qu'aucun index unique ne couvre : elle doit renvoyer à "
       "la clé primaire ou à un index unique"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (p) REFERENCES o",
       "la table « o » n'a pas de clé primaire : nommez les colonnes auxquelles la relation renvoie"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (z) REFERENCES p", "la colonne « z » n'existe pas dans la table « e »"},
      {u"ALTER TABLE e ADD CONSTRAINT pe FOREIGN KEY (p) REFERENCES MSysObjects (Id)",
       "la relation « pe » : la table « MSysObjects » est une table système"},
      {u"ALTER TABLE e ADD CONSTRAINT ancienne FOREIGN KEY (p) REFERENCES p", "la relation « ancienne » existe déjà"},
      {u"ALTER TABLE o ADD CONSTRAINT po FOREIGN KEY (p) REFERENCES p",
       "impossible de créer la relation « po » : dans la table « o », un enregistrement où « p » vaut « 7 » n'a pas de "
       "parent dans la table « p » (intégrité référentielle)"},
  };
  const char16_t* setup[] = {
      u"CREATE TABLE p (n LONG, m TEXT(10), CONSTRAINT k PRIMARY KEY (n))",
      u"CREATE UNIQUE INDEX nm ON p (m, n)",
      u"CREATE TABLE e (n LONG PRIMARY KEY, p LONG, q TEXT(10))",
      u"CREATE TABLE o (p LONG)",
      u"CREATE TABLE vieux (a LONG)",
      u"ALTER TABLE vieux ADD CONSTRAINT ancienne FOREIGN KEY (a) REFERENCES p",
      u"INSERT INTO p VALUES (1, 'un')",
      u"INSERT INTO o VALUES (Null)",
      u"INSERT INTO o VALUES (1)",
      u"INSERT INTO o VALUES (7)",
  };
  auto run = [](Database& db, const char16_t* sql) -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
    return db.Write([&]() -> Status {
      if (std::holds_alternative<InsertStatement>(parsed.statement)) return RunChange(db, parsed.statement, {}).status();
      return RunDefinition(db, parsed.statement).status();
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.statement));
    testing::MemoryEnv env;
    auto db = testing::NewDatabase(kPath, JetVersion::kJet4, &env);
    ASSERT_TRUE(db);
    for (const char16_t* sql : setup) ASSERT_TRUE(run(*db, sql).ok()) << Utf16ToUtf8(sql);
    const std::vector<uint8_t> before = env.Contents(kPath);
    const Status status = run(*db, c.statement);
    if (!status.ok()) {
      EXPECT_EQ(status.message(), c.outcome);
      EXPECT_EQ(env.Contents(kPath), before);
      continue;
    }
    Result<std::vector<Relationship>> made = ReadRelationships(*db);
    ASSERT_TRUE(made.ok());
    std::string shown;
    for (const Relationship& r : *made) {
      if (r.name == u"ancienne") continue;
      auto list = [](const std::vector<std::u16string>& names) {
        std::string out;
        for (const std::u16string& n : names) out += (out.empty() ? "" : ",") + Utf16ToUtf8(n);
        return out;
      };
      char flags[16];
      std::snprintf(flags, sizeof flags, "0x%x", r.flags);
      shown += (shown.empty() ? "" : "; ") + Utf16ToUtf8(r.name) + " " + Utf16ToUtf8(r.child_table) + "(" +
               list(r.child_columns) + ") -> " + Utf16ToUtf8(r.parent_table) + "(" + list(r.parent_columns) + ") " + flags;
    }
    EXPECT_EQ(shown, c.outcome);
    testing::ExpectCheckClean(*db);
  }
}

// Once made, the relationship holds: a child without a parent is refused,
// and a parent's delete cascades as the constraint said.
TEST(SqlDefinition, AForeignKeyMadeIsEnforced) {
  testing::MemoryEnv env;
  auto db = testing::NewDatabase(kPath, JetVersion::kJet3, &env);
  ASSERT_TRUE(db);
  auto run = [&](const char16_t* sql) -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
    return db->Write([&]() -> Status {
      if (std::holds_alternative<CreateTableStatement>(parsed.statement)) return RunDefinition(*db, parsed.statement).status();
      return RunChange(*db, parsed.statement, {}).status();
    });
  };
  ASSERT_TRUE(run(u"CREATE TABLE p (n LONG PRIMARY KEY)").ok());
  ASSERT_TRUE(run(u"CREATE TABLE e (p LONG CONSTRAINT pe REFERENCES p ON DELETE CASCADE)").ok());
  ASSERT_TRUE(run(u"INSERT INTO p VALUES (1)").ok());
  ASSERT_TRUE(run(u"INSERT INTO e VALUES (1)").ok());
  EXPECT_EQ(run(u"INSERT INTO e VALUES (2)").jet_error(), errors::kRelatedRecordRequired);
  // The children are found through the index it gave their column.
  Result<TableDef> e = db->OpenTable(u"e");
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e->logical_indexes.size(), 1u);
  EXPECT_EQ(e->logical_indexes[0].name, u"pe");
  ASSERT_TRUE(run(u"DELETE FROM p").ok());
  e = db->OpenTable(u"e");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->row_count, 0u);
  testing::ExpectCheckClean(*db);
}


// DROP CONSTRAINT takes a relationship away with the index made for it, so
// that its tables can be dropped again; a name that is not one of the
// table's is said. A relationship Access made keeps foreign-key entries in
// the tables' definitions, which are not rewritten: it stays, untouched.
TEST(SqlDefinition, DropConstraintTakesARelationshipAway) {
  testing::MemoryEnv env;
  auto db = testing::NewDatabase(kPath, JetVersion::kJet4, &env);
  ASSERT_TRUE(db);
  auto run = [&](Database& on, const char16_t* sql) -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
    return on.Write([&] { return RunDefinition(on, parsed.statement).status(); });
  };
  ASSERT_TRUE(run(*db, u"CREATE TABLE p (n LONG PRIMARY KEY)").ok());
  ASSERT_TRUE(run(*db, u"CREATE TABLE e (p LONG CONSTRAINT pe REFERENCES p)").ok());
  EXPECT_EQ(run(*db, u"DROP TABLE p").jet_error(), errors::kPartOfRelationship);
  EXPECT_EQ(run(*db, u"ALTER TABLE e DROP CONSTRAINT autre").message(),
            "la table « e » n'a pas de contrainte « autre »");
  ASSERT_TRUE(run(*db, u"ALTER TABLE e DROP CONSTRAINT PE").ok());
  Result<std::vector<Relationship>> left = ReadRelationships(*db);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->empty());
  Result<TableDef> e = db->OpenTable(u"e");
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->logical_indexes.empty());
  EXPECT_TRUE(run(*db, u"DROP TABLE p").ok());
  testing::ExpectCheckClean(*db);

  const std::string fixtures = testing::FixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  env.SetContents("/access.mdb", testing::ReadWholeFile(fixtures + "/jet4/indexes2000.mdb"));
  auto access = testing::OpenForWriting("/access.mdb", &env);
  ASSERT_TRUE(access);
  const std::vector<uint8_t> before = env.Contents("/access.mdb");
  EXPECT_EQ(run(*access, u"ALTER TABLE Table1 DROP CONSTRAINT Table2Table1").message(),
            "la relation « Table2Table1 » a des index de clé étrangère dans la table « Table1 », que ZORPA ne sait "
            "pas encore retirer : elle reste");
  EXPECT_EQ(env.Contents("/access.mdb"), before);
}

// The key a relationship points to stays while the relationship does,
// whichever statement asks for its index: the relationship would otherwise
// name a parent key that nothing keeps unique. Another unique index over
// the same columns keeps it, and the first may go.
TEST(SqlDefinition, AReferencedKeyStaysWhileItsRelationshipDoes) {
  testing::MemoryEnv env;
  auto db = testing::NewDatabase(kPath, JetVersion::kJet4, &env);
  ASSERT_TRUE(db);
  auto run = [&](const char16_t* sql) -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
    return db->Write([&] { return RunDefinition(*db, parsed.statement).status(); });
  };
  ASSERT_TRUE(run(u"CREATE TABLE p (n LONG CONSTRAINT cle PRIMARY KEY, nom TEXT(20))").ok());
  ASSERT_TRUE(run(u"CREATE TABLE e (p LONG CONSTRAINT [lien p] REFERENCES p)").ok());
  for (const char16_t* drop : {u"DROP INDEX cle ON p", u"ALTER TABLE p DROP CONSTRAINT cle"}) {
    Status s = run(drop);
    EXPECT_EQ(s.jet_error(), errors::kPartOfRelationship) << s.message();
    EXPECT_EQ(s.message(), "l'index « cle » de la table « p » est la clé à laquelle renvoie la relation « lien p » de la "
                           "table « e » : supprimez la relation d'abord");
  }
  ASSERT_TRUE(run(u"CREATE UNIQUE INDEX aussi ON p (n)").ok());
  EXPECT_TRUE(run(u"DROP INDEX cle ON p").ok());
  EXPECT_EQ(run(u"DROP INDEX aussi ON p").jet_error(), errors::kPartOfRelationship);
  ASSERT_TRUE(run(u"ALTER TABLE e DROP CONSTRAINT [lien p]").ok());
  EXPECT_TRUE(run(u"DROP INDEX aussi ON p").ok());
  testing::ExpectCheckClean(*db);
}
}  // namespace
}  // namespace zorpa::jet
