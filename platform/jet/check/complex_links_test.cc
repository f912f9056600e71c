#include "platform/jet/check/complex_links.h"

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/complex_columns_file.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

std::unique_ptr<Database> ComplexFile() {
  auto db = testing::NewDatabase(testing::MakeTempDir() + "/complexe.mdb", JetVersion::kJet4);
  if (!db) return nullptr;
  EXPECT_TRUE(db->pager().BeginWrite().ok());
  Status made = testing::AddComplexColumnTables(*db);
  EXPECT_TRUE(made.ok()) << made.message();
  EXPECT_TRUE(db->pager().Commit().ok());
  return db;
}

void Insert(Database& db, std::u16string_view table, std::vector<Value> values) {
  testing::InOneCommit(db, [&] {
    Result<TableDef> t = db.OpenTable(table);
    ASSERT_TRUE(t.ok()) << t.status().message();
    Result<RowLocation> added = TableWriter(db, *t).Insert(std::move(values));
    ASSERT_TRUE(added.ok()) << added.status().message();
  });
}

TEST(ComplexLinks, RowsWithoutValuesAreFineStrayValuesAndMissingTablesAreNot) {
  auto db = ComplexFile();
  ASSERT_TRUE(db);
  // Row 3 holds ids that no flat row carries: it has no values, nothing wrong.
  EXPECT_TRUE(CheckComplexLinks(*db).empty());
  testing::ExpectCheckClean(*db);

  Insert(*db, testing::kWordsFlatTable, {Value::Integer(99), Value::Null(), Value::Text(u"orphelin")});
  Result<TableDef> fiches = db->OpenTable(u"Fiches");
  ASSERT_TRUE(fiches.ok());
  Insert(*db, u"MSysComplexColumns",
         {Value::Text(u"perdu"), Value::Integer(0), Value::Integer(424242), Value::Integer(int32_t(fiches->tdef_page)),
          Value::Null()});
  Insert(*db, u"MSysComplexColumns",
         {Value::Text(u"ailleurs"), Value::Integer(0), Value::Integer(0), Value::Integer(515151), Value::Null()});

  std::vector<std::string> expected = {
      "table « f_FEDCBA9876543210FEDCBA9876543210_mots » : 1 ligne de valeurs de la colonne complexe « mots » de "
      "la table « Fiches » porte l'identifiant 99, qu'aucune ligne de la table ne porte",
      "MSysComplexColumns, la colonne complexe « perdu » de la table « Fiches » : sa table de valeurs n° 424242 "
      "n'est pas dans le catalogue",
      "MSysComplexColumns, la colonne complexe « ailleurs » : la table n° 515151 n'est pas dans le catalogue",
  };
  EXPECT_EQ(CheckComplexLinks(*db), expected);
  Result<CheckReport> report = CheckDatabase(*db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_EQ(report->problems, expected);
}

}  // namespace
}  // namespace zorpa::jet
