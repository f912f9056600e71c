// Defaults, validation rules and referential integrity, on Access-made files
// whose tables are related and on tables made here. After every change the
// file is checked and both independent readers read what our reader reads;
// after every refusal the file is byte for byte what it was.
#include "platform/jet/db/row_changes.h"

#include <gtest/gtest.h>


#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Holds one database file in a temporary folder of its own, the folder that the independent
// readers are later pointed at. An empty path() means that the file could not be set up, so a test
// looks at it before calling Open.
class RelatedFile {
 public:
  explicit RelatedFile(const std::string& fixture) {
    std::string root = testing::FixturesDir();
    // Without a fixtures folder path_ stays empty, and the tests skip instead of failing.
    if (root.empty()) return;
    folder_ = testing::MakeTempDir();
    path_ = folder_ + "/liee.mdb";
    // A copy that fails ends the same way as a missing folder: the path is cleared and the test
    // skips.
    if (!testing::CopyFile(root + "/" + fixture, path_)) path_.clear();
  }
  // A new file of our own.
  explicit RelatedFile(JetVersion version, bool) {
    folder_ = testing::MakeTempDir();
    path_ = folder_ + "/creee.mdb";
    CreateOptions options;
    options.version = version;
    // Here a failure clears the path too, but the test that uses this constructor asserts on it,
    // since a new file needs no fixture.
    if (!CreateDatabase(path_, options).ok()) path_.clear();
  }
  const std::string& path() const { return path_; }

  // Each call opens the file afresh. The tests let go of one Database before the next is opened,
  // by a closing scope or by reset().
  std::unique_ptr<Database> Open() { return testing::OpenForWriting(path_); }

  // The file checked clean and read alike by both independent readers.
  void ExpectSound() {
    auto db = Open();
    // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
    ASSERT_TRUE(db);
    testing::ExpectCheckClean(*db);
    // Closed first, so that the readers work on the finished file and not on one still open here
    // for writing.
    db.reset();
    testing::OracleVerdict oracles = testing::CompareWithOracles(folder_);
    // When no reader could run there is no verdict to judge, and the result rests on the checker
    // alone.
    if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
  }

 private:
  std::string folder_, path_;
};

// A row's values kept with its location, because Update takes both: the place of the row and its
// full new list of values.
struct FoundRow {
  RowLocation where;
  std::vector<Value> values;
};

// Rows of `table` by the Long in its first column.
std::map<int64_t, FoundRow> RowsById(Database& db, std::u16string_view table) {
  // Looking up an id that is missing with [] yields an empty FoundRow, so the tests use count() to
  // show that a row is gone.
  std::map<int64_t, FoundRow> rows;
  auto t = db.OpenTable(table);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return rows;
  TableScan scan(db.pager(), *t);
  std::vector<Value> values;
  while (scan.Next()) {
    EXPECT_TRUE(DecodeRowValues(db.pager(), *t, scan.row(), &values).ok());
    // The first column has to hold an integer. Rows that share an id replace one another, so the
    // map's size counts distinct ids.
    rows[values[0].integer()] = FoundRow{scan.location(), values};
  }
  return rows;
}

// The parameter is the fixture's path below the fixtures folder.
class FixtureRelationships : public ::testing::TestWithParam<const char*> {};

// Table1.otherfk1 → Table2.id cascades deletes; Table1.otherfk2 → Table3.id
// cascades updates. Table1 holds (id, otherfk1, otherfk2, data, otherfk3):
// (0,0,10) (1,1,11) (2,1,11) (3,2,13).
TEST_P(FixtureRelationships, RefusedChildRefusedParentAndBothCascades) {
  RelatedFile file(GetParam());
  if (file.path().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  {
    auto db = file.Open();
    ASSERT_TRUE(db);
    auto relationships = ReadRelationships(*db);
    ASSERT_TRUE(relationships.ok()) << relationships.status().message();
    // Counts the matches, because the expectations inside the loop would pass unnoticed if a
    // relationship were missing from the list.
    int ours = 0;
    for (const Relationship& r : *relationships) {
      if (r.name == u"Table2Table1") {
        ++ours;
        EXPECT_TRUE(r.enforced() && r.cascades_deletes() && !r.cascades_updates());
        EXPECT_EQ(r.child_table, u"Table1");
        EXPECT_EQ(r.child_columns, std::vector<std::u16string>{u"otherfk1"});
      }
      if (r.name == u"Table3Table1") {
        ++ours;
        EXPECT_TRUE(r.enforced() && r.cascades_updates() && !r.cascades_deletes());
      }
    }
    EXPECT_EQ(ours, 2);
  }
  // Read once the database above is closed, and compared after the block of refusals has closed
  // its own, so that both readings see a file at rest.
  const std::vector<uint8_t> before = testing::ReadWholeFile(file.path());

  // Refusals: each leaves the file as it was.
  {
    auto db = file.Open();
    ASSERT_TRUE(db);
    auto t1 = db->OpenTable(u"Table1");
    ASSERT_TRUE(t1.ok());
    // Only otherfk1 = 7 lacks a parent here. The 12 in otherfk2 is a row of Table3, so the message
    // has to name Table2.
    auto orphan = db->Write([&] {
      RowChanges changes(*db);
      return changes
          .Insert(*t1, {Value::Integer(10), Value::Integer(7), Value::Integer(12), Value::Text(u"x"), Value::Integer(0)})
          .status();
    });
    EXPECT_EQ(orphan.jet_error(), 3201) << orphan.message();
    EXPECT_NE(orphan.message().find("« Table2 »"), std::string::npos) << orphan.message();

    auto rows = RowsById(*db, u"Table1");
    auto moved = db->Write([&] {
      RowChanges changes(*db);
      // Starts from the row as it was read and changes otherfk2 alone, so that the missing Table3
      // row is the one possible reason for a refusal.
      std::vector<Value> v = rows[3].values;
      v[2] = Value::Integer(99);  // no Table3 row 99
      return changes.Update(*t1, rows[3].where, v);
    });
    EXPECT_EQ(moved.jet_error(), 3201) << moved.message();
    EXPECT_NE(moved.message().find("« Table3 »"), std::string::npos) << moved.message();

    auto t3 = db->OpenTable(u"Table3");
    ASSERT_TRUE(t3.ok());
    auto parents3 = RowsById(*db, u"Table3");
    // Table1 rows 1 and 2 hold otherfk2 = 11. This relationship cascades updates but not deletes,
    // so the parent has to stay.
    auto deleted = db->Write([&] { return RowChanges(*db).Delete(*t3, parents3[11].where); });
    EXPECT_EQ(deleted.jet_error(), 3200) << deleted.message();
    EXPECT_NE(deleted.message().find("« Table1 »"), std::string::npos) << deleted.message();

    auto t2 = db->OpenTable(u"Table2");
    ASSERT_TRUE(t2.ok());
    auto parents2 = RowsById(*db, u"Table2");
    // The mirror case: Table1 row 0 holds otherfk1 = 0, and that relationship cascades deletes but
    // not updates. Changing the key from 0 to 5 would orphan the child.
    auto rekeyed = db->Write([&] {
      std::vector<Value> v = parents2[0].values;
      v[0] = Value::Integer(5);
      return RowChanges(*db).Update(*t2, parents2[0].where, v);
    });
    EXPECT_EQ(rekeyed.jet_error(), 3200) << rekeyed.message();
  }
  EXPECT_TRUE(testing::ReadWholeFile(file.path()) == before) << "a refused change left the file changed";

  // Accepted: a child whose parents exist, a parent nobody points to.
  {
    auto db = file.Open();
    ASSERT_TRUE(db);
    auto t1 = db->OpenTable(u"Table1");
    ASSERT_TRUE(t1.ok());
    Status added = db->Write([&] {
      RowChanges changes(*db);
      // Both parents exist, Table2 row 2 and Table3 row 12. This row also prepares the next check,
      // as it is the first in Table1 to hold 12.
      Status s = changes.Insert(*t1, {Value::Integer(10), Value::Integer(2), Value::Integer(12), Value::Text(u"ok"),
                                      Value::Integer(0)}).status();
      if (!s.ok()) return s;
      // A NULL foreign key points nowhere and needs no parent.
      return changes.Insert(*t1, {Value::Integer(11), Value::Null(), Value::Null(), Value::Text(u"seul"), Value::Null()})
          .status();
    });
    ASSERT_TRUE(added.ok()) << added.message();
    // Table3 row 12 had no child until the Write just above. The expected refusal therefore shows
    // that the check sees rows added since the file was opened.
    Status unused = db->Write([&] {
      auto fresh = db->OpenTable(u"Table3");
      return RowChanges(*db).Delete(*fresh, RowsById(*db, u"Table3")[12].where);
    });
    EXPECT_EQ(unused.jet_error(), 3200) << "row 10 of Table1 now points to Table3 row 12: " << unused.message();
  }
  file.ExpectSound();

  // Cascading delete: Table2 row 1 takes Table1 rows 1 and 2 with it.
  {
    auto db = file.Open();
    ASSERT_TRUE(db);
    auto t2 = db->OpenTable(u"Table2");
    ASSERT_TRUE(t2.ok());
    // Table1 rows 1 and 2 both hold otherfk1 = 1 and must go; row 0 holds 0 and must stay.
    Status s = db->Write([&] { return RowChanges(*db).Delete(*t2, RowsById(*db, u"Table2")[1].where); });
    ASSERT_TRUE(s.ok()) << s.message();
    auto rows = RowsById(*db, u"Table1");
    EXPECT_EQ(rows.count(1), 0u);
    EXPECT_EQ(rows.count(2), 0u);
    EXPECT_EQ(rows.count(0), 1u);
    EXPECT_EQ(RowsById(*db, u"Table2").count(1), 0u);
  }
  file.ExpectSound();

  // Cascading update: Table3 row 13 becomes 23, Table1 row 3 follows.
  {
    auto db = file.Open();
    ASSERT_TRUE(db);
    auto t3 = db->OpenTable(u"Table3");
    ASSERT_TRUE(t3.ok());
    // The parent is looked up by its old key 13, and its location is used for the update together
    // with the new key 23.
    Status s = db->Write([&] {
      auto parent = RowsById(*db, u"Table3")[13];
      parent.values[0] = Value::Integer(23);
      return RowChanges(*db).Update(*t3, parent.where, parent.values);
    });
    ASSERT_TRUE(s.ok()) << s.message();
    // The child was never written to directly: its otherfk2 can go from 13 to 23 only through the
    // cascade.
    EXPECT_EQ(RowsById(*db, u"Table1")[3].values[2], Value::Integer(23));
    EXPECT_EQ(RowsById(*db, u"Table3").count(13), 0u);
  }
  file.ExpectSound();
}

// Runs the same steps on one Jet 3 file and one Jet 4 file.
INSTANTIATE_TEST_SUITE_P(AccessFiles, FixtureRelationships,
                         ::testing::Values("jet3/indexes97.mdb", "jet4/indexes2000.mdb"));

// Suppliers and their products, related here: a text key matched as Jet
// matches it (letter case aside), deletes cascading through two levels, and a
// relationship without enforced integrity left alone.
TEST(CreatedRelationships, TextKeysChainedCascadesAndUnenforced) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    RelatedFile file(version, true);
    ASSERT_FALSE(file.path().empty());
    {
      auto db = file.Open();
      ASSERT_TRUE(db);
      // Tables come first and relationships after them, since a relationship names two tables that
      // have to exist. The first failure is returned and ends the setup.
      Status made = db->Write([&] {
        NewTable suppliers{u"Fournisseurs", {{u"Code", ColumnType::kText, 10}, {u"Nom", ColumnType::kText, 50}},
                           {{u"PrimaryKey", {u"Code"}, IndexKind::kPrimaryKey}}};
        // N° is an autonumber, so products inserted with a Null there are numbered 1, 2, 3 in
        // order of insertion. The lots and the final checks rely on those numbers.
        NewTable products{u"Produits",
                          {{u"N°", ColumnType::kLong, 0, true}, {u"Fournisseur", ColumnType::kText, 10},
                           {u"Marque", ColumnType::kText, 10}},
                          {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}};
        NewTable lots{u"Lots", {{u"Lot", ColumnType::kLong, 0, true}, {u"Produit", ColumnType::kLong}},
                      {{u"PrimaryKey", {u"Lot"}, IndexKind::kPrimaryKey}}};
        NewTable brands{u"Marques", {{u"Marque", ColumnType::kText, 10}}, {}};
        for (const NewTable* t : {&suppliers, &products, &lots, &brands}) {
          auto created = CreateTable(*db, *t);
          if (!created.ok()) return created.status();
        }
        // The order is name, child table, child columns, parent table, parent columns, flags:
        // Produits.Fournisseur points to Fournisseurs.Code.
        Status s = AddRelationship(*db, {u"FournisseursProduits", u"Produits", {u"Fournisseur"}, u"Fournisseurs",
                                         {u"Code"}, kRelationCascadeDeletes | kRelationCascadeUpdates});
        if (s.ok()) s = AddRelationship(*db, {u"ProduitsLots", u"Lots", {u"Produit"}, u"Produits", {u"N°"},
                                              kRelationCascadeDeletes});
        if (s.ok()) s = AddRelationship(*db, {u"MarquesProduits", u"Produits", {u"Marque"}, u"Marques", {u"Marque"},
                                              kRelationNotEnforced});
        return s;
      });
      ASSERT_TRUE(made.ok()) << made.message();
      // Filled from parents to children, because an insert into an enforced child table is refused
      // until its parent row is there.
      Status filled = db->Write([&] {
        RowChanges changes(*db);
        auto suppliers = db->OpenTable(u"Fournisseurs");
        auto products = db->OpenTable(u"Produits");
        auto lots = db->OpenTable(u"Lots");
        for (const char16_t* code : {u"RIZ", u"PAT"}) {
          Status s = changes.Insert(*suppliers, {Value::Text(code), Value::Text(u"Maison")}).status();
          if (!s.ok()) return s;
        }
        // "riz" finds "RIZ"; the brand has no row in Marques, which is not enforced.
        for (const char16_t* supplier : {u"riz", u"RIZ", u"PAT"}) {
          Status s = changes.Insert(*products, {Value::Null(), Value::Text(supplier), Value::Text(u"Inconnue")}).status();
          if (!s.ok()) return s;
        }
        // Two lots for product 1, one for product 2 and one for product 3. Products 1 and 2 belong
        // to RIZ and product 3 to PAT.
        for (int64_t product : {1, 1, 2, 3}) {
          Status s = changes.Insert(*lots, {Value::Null(), Value::Integer(product)}).status();
          if (!s.ok()) return s;
        }
        return Status::Ok();
      });
      ASSERT_TRUE(filled.ok()) << filled.message();
      auto products = db->OpenTable(u"Produits");
      Status orphan = db->Write([&] {
        // The brand is Null, so the unknown supplier THE is the only thing that can be refused.
        return RowChanges(*db).Insert(*products, {Value::Null(), Value::Text(u"THE"), Value::Null()}).status();
      });
      EXPECT_EQ(orphan.jet_error(), 3201) << orphan.message();
      EXPECT_NE(orphan.message().find("« Fournisseurs »"), std::string::npos) << orphan.message();

      // Deleting RIZ takes products 1 and 2, and their lots with them.
      auto suppliers = db->OpenTable(u"Fournisseurs");
      Status gone = db->Write([&] {
        // RowsById needs an integer in the first column; the suppliers' key is text, so their
        // locations are collected here by code.
        std::map<std::u16string, RowLocation> by_code;
        TableScan scan(db->pager(), *suppliers);
        std::vector<Value> v;
        while (scan.Next()) {
          (void)DecodeRowValues(db->pager(), *suppliers, scan.row(), &v);
          by_code[v[0].text()] = scan.location();
        }
        return RowChanges(*db).Delete(*suppliers, by_code[u"RIZ"]);
      });
      ASSERT_TRUE(gone.ok()) << gone.message();
      auto left = RowsById(*db, u"Produits");
      // Product 1 was entered with "riz" and product 2 with "RIZ". Both have to go, so the cascade
      // must ignore letter case just as the insert check did.
      EXPECT_EQ(left.size(), 1u);
      EXPECT_EQ(left.count(3), 1u);
      auto lots_left = RowsById(*db, u"Lots");
      ASSERT_EQ(lots_left.size(), 1u);
      // Of four lots the three of products 1 and 2 are gone, which takes the second level of the
      // cascade. The one left belongs to product 3.
      EXPECT_EQ(lots_left.begin()->second.values[1], Value::Integer(3));
    }
    file.ExpectSound();
  }
}

// Defaults as Access-made files have them (types97: every numeric column
// defaults to 0), and a validation rule set on the table in hand.
TEST(RowDefaults, LeftOutColumnsGetTheirDefaultAndRulesHold) {
  RelatedFile file("jet3/types97.mdb");
  if (file.path().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  auto db = file.Open();
  ASSERT_TRUE(db);
  auto names = db->UserTableNames();
  ASSERT_TRUE(names.ok());
  std::optional<TableDef> table;
  // The table is recognised by its columns C and H, not by its name; if several match, the last
  // one is kept.
  for (const std::u16string& n : *names) {
    auto t = db->OpenTable(n);
    if (t.ok() && t->FindColumn(u"C") && t->FindColumn(u"H")) table = *t;
  }
  ASSERT_TRUE(table.has_value()) << "types97 has a table with the columns C … H";
  const std::vector<uint8_t> before = testing::ReadWholeFile(file.path());
  const int c = table->ColumnPosition(u"C"), h = table->ColumnPosition(u"H"), f = table->ColumnPosition(u"F");
  const int a = table->ColumnPosition(u"A");
  // Tells Insert which columns the caller supplied. The others take their default, whatever stands
  // at their place in the row.
  std::vector<bool> given(table->columns.size(), false);
  std::vector<Value> only_key(table->columns.size());
  only_key[size_t(a)] = Value::Text(u"nouveau");
  given[size_t(a)] = true;
  RowLocation where;
  Status s = db->Write([&] {
    auto added = RowChanges(*db).Insert(*table, only_key, given);
    if (added.ok()) where = *added;
    return added.status();
  });
  ASSERT_TRUE(s.ok()) << s.message();
  // Reads the stored row back by the location that Insert returned, so the defaults are checked as
  // written.
  auto values = RowChanges(*db).Read(*table, where);
  ASSERT_TRUE(values.ok());
  EXPECT_EQ((*values)[size_t(c)], Value::Integer(0));
  EXPECT_EQ((*values)[size_t(h)], Value::Currency(0));
  EXPECT_EQ((*values)[size_t(f)], Value::Double(0));

  // A rule on the price, as Access would read it from the table's properties.
  table->columns[size_t(h)].properties.validation_rule = u">=0";
  // Both properties are set on the TableDef in memory and reach RowChanges through the table
  // passed to it. The same object must therefore be used in the calls below.
  table->columns[size_t(h)].properties.validation_text = u"Le prix ne peut pas être négatif";
  std::vector<Value> row = only_key;
  row[size_t(a)] = Value::Text(u"autre");
  row[size_t(h)] = Value::Currency(-10000);
  // Without this mark the price would count as left out and take its default 0, which satisfies
  // >=0, and the insert would go through.
  given[size_t(h)] = true;
  Status refused = db->Write([&] { return RowChanges(*db).Insert(*table, row, given).status(); });
  EXPECT_EQ(refused.jet_error(), 3317);
  EXPECT_NE(refused.message().find("Le prix ne peut pas être négatif"), std::string::npos) << refused.message();
  // The same rule has to hold on Update. The stored row has price 0, and only that value changes,
  // to a negative one.
  Status update_refused = db->Write([&] {
    auto v = RowChanges(*db).Read(*table, where);
    if (!v.ok()) return v.status();
    (*v)[size_t(h)] = Value::Currency(-1);
    return RowChanges(*db).Update(*table, where, *v);
  });
  EXPECT_EQ(update_refused.jet_error(), 3317);
  db.reset();
  file.ExpectSound();
  EXPECT_FALSE(testing::ReadWholeFile(file.path()) == before) << "the first insert was written";
}

}  // namespace
}  // namespace zorpa::jet
