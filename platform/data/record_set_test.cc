// A save through the record set may change what the store knows its row by
// (its key, or any value of a table without one): the record set goes on
// with the bookmark the store gives, so that it stays on the saved row and
// ENREGISTRER's return to the last modified record finds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/data/jet_record_store.h"
#include "platform/data/record_set.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/testing/database_checks.h"

namespace zorpa::platform {
namespace {

namespace fs = std::filesystem;
using jet::ColumnType;

class Quiet : public RecordSetObserver {
 public:
  Status BeforeLeavingRecord() override { return Status::Ok(); }
  void CurrentRecordChanged() override {}
};

struct Design {
  const char* name;
  std::vector<jet::NewIndex> indexes;
};

TEST(RecordSet, ASaveThatChangesTheRowsIdentityStaysOnTheRow) {
  for (const Design& design : {Design{"clé primaire", {{u"PrimaryKey", {u"Code"}, jet::IndexKind::kPrimaryKey}}},
                               Design{"sans clé", {}}}) {
    SCOPED_TRACE(design.name);
    static int made = 0;
    const fs::path dir = fs::temp_directory_path() / ("zorpa-record-set-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(++made));
    fs::create_directories(dir);
    struct Removed {
      fs::path dir;
      ~Removed() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
      }
    } removed{dir};  // after the store, which is made below
    const std::string path = (dir / "t.mdb").string();
    std::unique_ptr<jet::Database> db = jet::testing::NewDatabase(path, jet::JetVersion::kJet4);
    ASSERT_TRUE(db);
    const jet::NewTable table{u"t", {{u"Code", ColumnType::kText, 10}, {u"Nom", ColumnType::kText, 20}}, design.indexes};
    ASSERT_TRUE(db->Write([&] { return jet::CreateTable(*db, table).status(); }).ok());
    JetRecordStore store(std::move(db));
    ASSERT_TRUE(store.Select(u"t").ok());
    for (const char16_t* code : {u"A", u"B"})
      ASSERT_TRUE(store.Insert({{u"Code", Value::Text(code)}, {u"Nom", Value::Text(u"nom")}}).ok());

    Result<Selection> selection = store.Select(u"t");
    ASSERT_TRUE(selection.ok()) << selection.status().message();
    Quiet observer;
    RecordSet set(store, std::move(*selection), observer);
    ASSERT_TRUE(set.ShowFirst().ok());
    const std::vector<NamedValue> shown = {{u"Code", Value::Text(u"A")}, {u"Nom", Value::Text(u"nom")}};
    const Status saved = set.Write({{u"Code", Value::Text(u"Z")}, {u"Nom", Value::Text(u"autre")}}, shown);
    ASSERT_TRUE(saved.ok()) << saved.message();
    ASSERT_TRUE(set.HasCurrentRecord());
    EXPECT_EQ(set.CurrentValues()[size_t(set.ColumnIndex(u"Code"))], Value::Text(u"Z"));
    EXPECT_EQ(set.LastModified().value(), set.GetBookmark().value());
    EXPECT_TRUE(set.SetBookmark(set.LastModified().value()).ok());
    // Saved again from what it shows now, and found again after a walk.
    ASSERT_TRUE(set.Write({{u"Nom", Value::Text(u"encore")}}, {{u"Nom", Value::Text(u"autre")}}).ok());
    ASSERT_TRUE(set.MoveNext().ok());
    ASSERT_TRUE(set.MoveFirst().ok());
    EXPECT_EQ(set.CurrentValues()[size_t(set.ColumnIndex(u"Nom"))], Value::Text(u"encore"));
    EXPECT_EQ(set.RecordCount().value(), 2u);
  }
}

}  // namespace
}  // namespace zorpa::platform
