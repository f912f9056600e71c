// Property blobs written by us read back as Access's own do, and column
// rules set on a table are what the next open of the file finds.
#include "platform/jet/db/property_writer.h"

#include <gtest/gtest.h>

#include "platform/jet/db/catalog.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Compares by position, so a change of order fails too. The size assertion leaves this helper
// before the loop could index past the end of b.
void ExpectSameProperties(const std::vector<Property>& a, const std::vector<Property>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(a[i].name));
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].data_type, b[i].data_type);
    EXPECT_TRUE(a[i].value == b[i].value);
  }
}

// Every blob of the Access-made files, read, written again and read: the
// same properties, owner by owner.
TEST(PropertyWriter, AccessBlobsWrittenAgainReadTheSame) {
  const std::string root = testing::FixturesDir();
  if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  // Counts the blobs really compared; without the check after the loop, fixtures with no
  // properties at all would pass.
  int blobs = 0;
  for (const char* fixture : {"jet3/types97.mdb", "jet3/indexes97.mdb", "jet4/sample2000.mdb", "jet4/indexes2000.mdb",
                              "jet4/produits2000.mdb"}) {
    SCOPED_TRACE(fixture);
    auto db = Database::Open(root + "/" + fixture);
    ASSERT_TRUE(db.ok()) << db.status().message();
    auto entries = ReadCatalog((*db)->pager());
    ASSERT_TRUE(entries.ok());
    for (const CatalogEntry& e : *entries) {
      if (!e.properties || e.properties->empty()) continue;
      SCOPED_TRACE(Utf16ToUtf8(e.name));
      // The two parsed sets are compared, not the bytes. The writer lays out its own name pool and
      // puts 0 in the DDL flag, which the parser doesn't keep, so the bytes may differ while the
      // properties agree.
      auto first = ParsePropertyBlob((*db)->version(), Bytes(*e.properties));
      ASSERT_TRUE(first.ok()) << first.status().message();
      auto blob = EncodePropertyBlob((*db)->version(), *first);
      ASSERT_TRUE(blob.ok()) << blob.status().message();
      auto again = ParsePropertyBlob((*db)->version(), Bytes(*blob));
      ASSERT_TRUE(again.ok()) << again.status().message();
      ExpectSameProperties(first->table, again->table);
      // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
      // i.
      ASSERT_EQ(first->columns.size(), again->columns.size());
      for (size_t i = 0; i < first->columns.size(); ++i) {
        EXPECT_EQ(first->columns[i].first, again->columns[i].first);
        ExpectSameProperties(first->columns[i].second, again->columns[i].second);
      }
      ++blobs;
    }
  }
  EXPECT_GT(blobs, 5);
}

// A rule and a default set on a new table, then one of them replaced: the
// file reopened has them, the others kept, and stays sound.
TEST(PropertyWriter, ColumnRulesSetOnANewTableAreReadBack) {
  // Both versions are run because the magic and the stored form of text depend on it.
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    const std::string folder = testing::MakeTempDir();
    const std::string path = folder + "/regles.mdb";
    {
      // The inner scope destroys this database before the file is opened again, so the checks
      // below read what was committed and not objects left in memory.
      auto db = testing::NewDatabase(path, version);
      ASSERT_TRUE(db);
      // The setters return InvalidArgument unless a write is open.
      ASSERT_TRUE(db->pager().BeginWrite().ok());
      NewTable t{u"Articles", {{u"Réf", ColumnType::kText, 10}, {u"Prix", ColumnType::kCurrency}}, {}};
      ASSERT_TRUE(CreateTable(*db, t).ok());
      // The lower-case table name checks that the lookup ignores case. Data type 0 leaves the
      // choice to Merge, which gives these texts kText.
      Status s = SetColumnProperties(*db, u"articles", u"Prix",
                                     {{u"DefaultValue", 0, Value::Text(u"0")},
                                      {u"ValidationRule", 0, Value::Text(u">=0")},
                                      {u"ValidationText", 0, Value::Text(u"Le prix est positif ou nul")}});
      ASSERT_TRUE(s.ok()) << s.message();
      // A boolean follows another path from the texts: TypeOf gives kBoolean and the value is
      // stored as the single byte 1.
      s = SetColumnProperties(*db, u"Articles", u"Réf", {{u"Required", 0, Value::Boolean(true)}});
      ASSERT_TRUE(s.ok()) << s.message();
      // Prix already has three properties. Merge replaces the one with this name and leaves the
      // default and the validation text, so the list still has three.
      s = SetColumnProperties(*db, u"Articles", u"Prix", {{u"ValidationRule", 0, Value::Text(u"Between 0 And 1000")}});
      ASSERT_TRUE(s.ok()) << s.message();
      // The edit finds no such column and returns before the row is updated, so the write goes on
      // and can still be committed.
      EXPECT_EQ(SetColumnProperties(*db, u"Articles", u"Poids", {}).jet_error(), 3265);
      // The same property name as on Prix, kept apart by its chunk: both records point to one pool
      // entry, but this one goes under the object's own chunk with an empty owner name.
      s = SetTableProperties(*db, u"Articles", {{u"ValidationRule", 0, Value::Text(u"[Prix]<1000 Or [Réf] Like 'L*'")}});
      ASSERT_TRUE(s.ok()) << s.message();
      ASSERT_TRUE(db->pager().Commit().ok());
    }
    auto db = Database::Open(path);
    ASSERT_TRUE(db.ok());
    auto t = (*db)->OpenTable(u"Articles");
    ASSERT_TRUE(t.ok());
    const ColumnDef* prix = t->FindColumn(u"Prix");
    const ColumnDef* ref = t->FindColumn(u"Réf");
    // Stops here if either column is missing, since both pointers are dereferenced below.
    ASSERT_TRUE(prix && ref);
    EXPECT_EQ(prix->properties.default_value, std::optional<std::u16string>(u"0"));
    // The second rule must be the one found; the default and the text around it come from the
    // first call and show that the merge kept them.
    EXPECT_EQ(prix->properties.validation_rule, std::optional<std::u16string>(u"Between 0 And 1000"));
    EXPECT_EQ(prix->properties.validation_text, std::optional<std::u16string>(u"Le prix est positif ou nul"));
    EXPECT_TRUE(ref->properties.required);
    EXPECT_EQ(t->validation_rule, std::optional<std::u16string>(u"[Prix]<1000 Or [Réf] Like 'L*'"));
    testing::ExpectCheckClean(**db);
    // Closes the database before other programs open the same file.
    db->reset();
    // mdbtools reads the blob too.
    if (testing::HaveProgram("mdb-prop")) {
      // Error output is joined to the normal output so that a failed expectation shows it. Each
      // line is searched for on its own, so their order isn't checked.
      const std::string shown = testing::RunCommand("mdb-prop " + testing::ShellQuote(path) + " Articles 2>&1").output;
      for (const char* line : {"\tValidationRule: [Prix]<1000 Or [Réf] Like 'L*'", "name: Prix", "\tDefaultValue: 0", "\tValidationRule: Between 0 And 1000",
                               "\tValidationText: Le prix est positif ou nul", "name: Réf", "\tRequired: yes"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
    }
    testing::OracleVerdict oracles = testing::CompareWithOracles(folder);
    // The verdict counts only when the comparison could be run.
    if (oracles.ran) {
      EXPECT_TRUE(oracles.agreed) << oracles.output;
    }
  }
}

}  // namespace
}  // namespace zorpa::jet
