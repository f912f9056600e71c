/*
 * Drives a DataControl against a fake table and checks both ends: what four bound text fields show
 * and what reaches the rows. The fixture's Open builds the control over a FakeRecordStore, binds
 * the fields and opens the set, so it comes before Set, Shown or Products. A test then types by
 * assigning a field's text, moves, saves or refreshes, and compares fields and store. Refusals are
 * mostly told apart by their Jet error numbers, and a refused step is expected to leave the typed
 * text in place.
 */
#include "platform/data/data_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/data/testing/fake_record_store.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {
namespace {

using testing::FakeRecordStore;
using testing::FakeTable;
using testing::ProductRow;
using testing::ProductsTable;
using testing::StoreOperation;

// The text is public so that a test types by plain assignment; nothing tells the control, which
// can learn of the change only by asking for Text().
class PlainField : public BoundField {
 public:
  std::u16string Text() const override { return text; }
  void SetText(const std::u16string& t) override { text = t; }
  std::u16string text;
};

FakeTable ThreeProducts(bool extra_columns = false) {
  FakeTable t = ProductsTable(extra_columns);
  // The tests rely on this order (Riz rond 0, Pâtes 1, Riz basmati 2) and on exactly two rows
  // having the category Riz.
  t.rows = {ProductRow(u"Riz", u"Riz rond", 1.5, 1.58), ProductRow(u"Aliment", u"Pâtes", 1, 1.06),
            ProductRow(u"Riz", u"Riz basmati", 2.5, 2.64)};
  if (extra_columns) {
    for (auto& row : t.rows) {
      // These land at positions 4 and 5, after the four values of ProductRow, where the saving
      // test looks for them.
      row.push_back(Value::Integer(12));
      row.push_back(Value::Text(u"en rayon"));
    }
  }
  return t;
}

class DataControlTest : public ::testing::Test {
 protected:
  void Open(FakeTable table) {
    const Status opened = OpenStatus(std::move(table));
    ASSERT_TRUE(opened.ok()) << opened.message();
  }

  // Returns the status instead of asserting, for the test that expects opening to fail.
  Status OpenStatus(FakeTable table) {
    const std::filesystem::path desktop = std::filesystem::temp_directory_path() / "zorpa-data-control-test";
    std::filesystem::create_directories(desktop);
    // The records don't come from this one-byte file: the factory below ignores the path it is
    // given and hands over the fake store.
    std::ofstream(desktop / "produits.mdb").put('\0');
    auto store = std::make_unique<FakeRecordStore>(std::move(table));
    // Taken before the move, which leaves `store` null. This pointer owns nothing and is valid
    // only as long as the store's new owner keeps it.
    store_ = store.get();
    // A lambda holding the unique_ptr itself could not be copied; the shared_ptr around it allows
    // that. The store can be handed over once.
    auto pending = std::make_shared<std::unique_ptr<RecordStore>>(std::move(store));
    data_ = std::make_unique<DataControl>(
        u"C:\\WINDOWS\\Bureau\\produits.mdb", u"produits",
        [pending](const std::string&) -> Result<std::unique_ptr<RecordStore>> { return std::move(*pending); },
        desktop.string());
    // The order matches the table's columns, so fields_[i] and position i of a stored row are the
    // same value.
    const char16_t* columns[] = {u"Catégorie", u"Produit", u"Prix HT", u"Prix TTC"};
    for (int i = 0; i < 4; ++i) data_->Bind(&fields_[i], columns[i]);
    return data_->Open();
  }

  // value() is taken unchecked, so the set must be open; the test of a failed open asks
  // Recordset() itself.
  RecordSet& Set() { return *data_->Recordset().value(); }
  std::vector<std::u16string> Shown() const {
    return {fields_[0].text, fields_[1].text, fields_[2].text, fields_[3].text};
  }
  std::vector<std::u16string> Products() const { return store_->ColumnTexts(u"Produit"); }

  PlainField fields_[4];
  FakeRecordStore* store_ = nullptr;
  // Declared after fields_, so it is destroyed first, while the fields it was given pointers to
  // still exist.
  std::unique_ptr<DataControl> data_;
};

using Texts = std::vector<std::u16string>;

TEST_F(DataControlTest, RefreshMakesTheFirstRecordCurrentOrShowsNothing) {
  Open(ThreeProducts());
  EXPECT_EQ(Shown(), (Texts{u"Riz", u"Riz rond", u"1,5", u"1,58"}));
  // Leaving the first record matters: Riz rond shown after the refresh then proves that the
  // position went back to the start.
  ASSERT_TRUE(Set().MoveLast().ok());
  ASSERT_TRUE(data_->SetRecordSource(u"SELECT * FROM produits WHERE Catégorie='Riz'; ").ok());
  EXPECT_EQ(Set().RecordCount().value(), 3u) << "assigning the text alone rebuilds nothing";
  ASSERT_TRUE(data_->Refresh().ok());
  EXPECT_EQ(Set().RecordCount().value(), 2u);
  EXPECT_EQ(fields_[1].text, u"Riz rond");
  ASSERT_TRUE(data_->SetRecordSource(u"SELECT * FROM produits WHERE Catégorie='Sucre';").ok());
  ASSERT_TRUE(data_->Refresh().ok());
  EXPECT_FALSE(Set().HasCurrentRecord());
  EXPECT_EQ(Shown(), (Texts{u"", u"", u"", u""}));
  EXPECT_EQ(store_->selected_sources().back(), u"SELECT * FROM produits WHERE Catégorie='Sucre';");
}

TEST_F(DataControlTest, TextTypedIntoEmptyFieldsIsNeitherLostNorWrittenAnywhere) {
  Open(ThreeProducts());
  ASSERT_TRUE(data_->SetRecordSource(u"SELECT * FROM produits WHERE Catégorie='Sucre';").ok());
  ASSERT_TRUE(data_->Refresh().ok());
  // The selection is empty and no AddNew was called, so this text has no record to go to. Refresh
  // refuses with 3021 until the field is cleared.
  fields_[1].text = u"Sucre roux";
  ASSERT_TRUE(data_->SetRecordSource(u"produits").ok());
  const Status refreshed = data_->Refresh();
  EXPECT_EQ(refreshed.jet_error(), 3021);
  EXPECT_NE(refreshed.message().find("effacez-le"), std::string::npos) << refreshed.message();
  EXPECT_EQ(fields_[1].text, u"Sucre roux");
  fields_[1].text.clear();
  EXPECT_TRUE(data_->Refresh().ok());
  EXPECT_EQ(store_->rows().size(), 3u);
}

TEST_F(DataControlTest, TypedTextIsWrittenBeforeTheBarMovesOn) {
  Open(ThreeProducts());
  fields_[3].text = u"1,60 €";
  ASSERT_TRUE(Set().MoveNext().ok());
  EXPECT_EQ(fields_[1].text, u"Pâtes");
  // Currency counts ten-thousandths: 1,60 becomes 16000, and the untouched 1,5 remains 15000.
  EXPECT_EQ(store_->rows()[0][3], Value::Currency(16000));
  EXPECT_EQ(store_->rows()[0][2], Value::Currency(15000)) << "the other price stays as it was";
}

TEST_F(DataControlTest, AFailedWriteCancelsTheMoveAndKeepsTheText) {
  Open(ThreeProducts());
  // This can't be read as a price, so the move fails before the store is asked to update anything.
  fields_[2].text = u"un euro";
  const Status moved = Set().MoveNext();
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.jet_error(), 3421);
  EXPECT_NE(moved.message().find("« un euro »"), std::string::npos) << moved.message();
  EXPECT_EQ(fields_[1].text, u"Riz rond") << "still on the first record";
  EXPECT_EQ(fields_[2].text, u"un euro");
  EXPECT_EQ(store_->calls(StoreOperation::kUpdate), 0) << "nothing written";

  // Putting back the text first shown removes the bad price, so the next failure comes from the
  // store alone.
  fields_[2].text = u"1,5";
  store_->FailNext(StoreOperation::kUpdate, Status::Busy("fichier verrouillé par un autre programme"));
  fields_[1].text = u"Riz long";
  EXPECT_FALSE(data_->Refresh().ok());
  EXPECT_EQ(fields_[1].text, u"Riz long");
  ASSERT_TRUE(data_->Refresh().ok()) << "written on the second try";
  EXPECT_EQ(Products()[0], u"Riz long");
}

TEST_F(DataControlTest, SavingWithNothingChangedRewritesTheSameRecord) {
  Open(ThreeProducts(/*extra_columns=*/true));
  ASSERT_TRUE(Set().MoveNext().ok());
  // SaveBoundFields writes even when nothing differs: one update is counted, yet the rows must
  // equal this copy.
  const auto before = store_->rows();
  ASSERT_TRUE(data_->SaveBoundFields().ok());
  EXPECT_EQ(store_->calls(StoreOperation::kUpdate), 1);
  EXPECT_EQ(store_->rows(), before);
  EXPECT_EQ(Set().LastModified().value(), Set().GetBookmark().value());

  fields_[0].text = u"Épicerie";
  ASSERT_TRUE(data_->SaveBoundFields().ok());
  EXPECT_EQ(store_->rows()[1][0], Value::Text(u"Épicerie"));
  EXPECT_EQ(store_->rows()[1][4], Value::Integer(12)) << "Stock is never written";
  EXPECT_EQ(store_->rows()[1][5], Value::Text(u"en rayon")) << "nor Remarque";
}

TEST_F(DataControlTest, ANewRecordIsInsertedWithItsTypedFieldsAndBecomesCurrent) {
  Open(ThreeProducts());
  ASSERT_TRUE(Set().AddNew().ok());
  EXPECT_EQ(Shown(), (Texts{u"", u"", u"", u""}));
  EXPECT_EQ(store_->calls(StoreOperation::kInsert), 0) << "AddNew adds nothing to the table";
  fields_[0].text = u"Aliment";
  fields_[1].text = u"Farine";
  // A decimal point is accepted too: 0.9 is stored as 9000, and after the save the field shows it
  // as 0,9.
  fields_[2].text = u"0.9";
  ASSERT_TRUE(data_->SaveBoundFields().ok());
  ASSERT_EQ(store_->rows().size(), 4u);
  EXPECT_EQ(store_->rows()[3][2], Value::Currency(9000));
  EXPECT_TRUE(store_->rows()[3][3].is_null()) << "an empty field is NULL";
  EXPECT_EQ(Shown(), (Texts{u"Aliment", u"Farine", u"0,9", u""}));
  EXPECT_EQ(Set().LastModified().value(), Set().GetBookmark().value());
  ASSERT_TRUE(Set().MovePrevious().ok());
  EXPECT_EQ(fields_[1].text, u"Riz basmati") << "the new record stands at the end of the set";
}

TEST_F(DataControlTest, AddNewWhilePendingSavesWhatWasTypedThenStartsAFreshOne) {
  Open(ThreeProducts());
  ASSERT_TRUE(Set().AddNew().ok());
  ASSERT_TRUE(Set().AddNew().ok());
  EXPECT_EQ(store_->calls(StoreOperation::kInsert), 0) << "an untouched new record is simply replaced";
  fields_[1].text = u"Sel";
  ASSERT_TRUE(Set().AddNew().ok());
  EXPECT_EQ(Products().back(), u"Sel");
  EXPECT_TRUE(Set().IsNewRecordPending());
  EXPECT_EQ(Shown(), (Texts{u"", u"", u"", u""}));
}

TEST_F(DataControlTest, ARefusedNewRecordStaysPendingWithItsText) {
  FakeTable table = ThreeProducts();
  // Column 1 is Produit, and Pâtes already stands in row 1, so the insert below is refused with
  // 3022.
  table.unique_column = 1;
  Open(std::move(table));
  ASSERT_TRUE(Set().AddNew().ok());
  fields_[1].text = u"Pâtes";
  const Status saved = data_->SaveBoundFields();
  EXPECT_EQ(saved.jet_error(), 3022);
  EXPECT_TRUE(Set().IsNewRecordPending());
  EXPECT_EQ(fields_[1].text, u"Pâtes");
  EXPECT_EQ(store_->rows().size(), 3u);
}

TEST_F(DataControlTest, MovePreviousAfterDeleteGoesToTheRecordBeforeOrTheNewFirst) {
  Open(ThreeProducts());
  ASSERT_TRUE(Set().MoveLast().ok());
  // Delete leaves no current record until a move. MovePrevious then goes from the deleted third
  // row to the second; with nothing before the deleted row, it takes the new first.
  ASSERT_TRUE(Set().Delete().ok());
  ASSERT_TRUE(Set().MovePrevious().ok());
  EXPECT_EQ(fields_[1].text, u"Pâtes") << "after deleting the last";
  ASSERT_TRUE(Set().MoveFirst().ok());
  ASSERT_TRUE(Set().Delete().ok());
  EXPECT_EQ(Shown(), (Texts{u"", u"", u"", u""}));
  ASSERT_TRUE(Set().MovePrevious().ok());
  EXPECT_EQ(fields_[1].text, u"Pâtes") << "after deleting the first: the new first";
  ASSERT_TRUE(Set().Delete().ok());
  ASSERT_TRUE(Set().MovePrevious().ok()) << "after deleting the only one";
  EXPECT_FALSE(Set().HasCurrentRecord());
  EXPECT_TRUE(Products().empty());
  const Status again = Set().Delete();
  EXPECT_EQ(again.jet_error(), 3021);
  EXPECT_EQ(data_->SaveBoundFields().jet_error(), 3021);
}

TEST_F(DataControlTest, AChangeMadeByAnotherProgramIsAConflictNotAnOverwrite) {
  Open(ThreeProducts());
  // The field still shows 1,5 while the store now holds 9,9 (99000). Saving must report the
  // conflict and change neither the stored price nor the typed 1,75.
  store_->ChangeBehindTheWindow(0, u"Prix HT", Value::Currency(99000));
  fields_[2].text = u"1,75";
  const Status saved = data_->SaveBoundFields();
  EXPECT_EQ(saved.code(), jet::Code::kConflict);
  EXPECT_EQ(store_->rows()[0][2], Value::Currency(99000));
  EXPECT_EQ(fields_[2].text, u"1,75");
}

TEST_F(DataControlTest, ARecordDeletedByAnotherProgramIsSteppedOverByTheMoves) {
  Open(ThreeProducts());
  store_->DeleteBehindTheWindow(1);
  ASSERT_TRUE(Set().MoveNext().ok());
  EXPECT_EQ(fields_[1].text, u"Riz basmati");
  ASSERT_TRUE(Set().MovePrevious().ok());
  EXPECT_EQ(fields_[1].text, u"Riz rond");
  EXPECT_EQ(Set().RecordCount().value(), 2u) << "the deleted record left the set";
  store_->DeleteBehindTheWindow(0);
  ASSERT_TRUE(Set().MoveFirst().ok());
  EXPECT_EQ(fields_[1].text, u"Riz basmati") << "the current record itself, deleted";
  // Index 0 again, but another row: the positions closed up after the last deletion, so this one
  // removes Riz basmati.
  store_->DeleteBehindTheWindow(0);
  ASSERT_TRUE(Set().MoveLast().ok());
  EXPECT_FALSE(Set().HasCurrentRecord()) << "none left";
  EXPECT_EQ(fields_[1].text, u"");
}

TEST_F(DataControlTest, BookmarksComeBackToTheirRecord) {
  Open(ThreeProducts());
  ASSERT_TRUE(Set().MoveNext().ok());
  const Bookmark second = Set().GetBookmark().value();
  ASSERT_TRUE(Set().MoveLast().ok());
  ASSERT_TRUE(data_->Recordset().value()->SetBookmark(second).ok());
  EXPECT_EQ(fields_[1].text, u"Pâtes");
  // Three bytes name no record of this set, hence 3159 rather than a move.
  EXPECT_EQ(Set().SetBookmark(Bookmark{1, 2, 3}).jet_error(), 3159);
  EXPECT_EQ(Set().LastModified().status().jet_error(), 3021) << "nothing saved yet";
}

TEST_F(DataControlTest, AFieldBoundToAMissingColumnFailsTheRefresh) {
  FakeTable table = ProductsTable();
  // The renamed column leaves the field bound to Prix TTC without a match, so opening fails and no
  // record set can be had.
  table.columns[3].name = u"Prix";
  const Status opened = OpenStatus(std::move(table));
  EXPECT_EQ(opened.jet_error(), 3265);
  EXPECT_NE(opened.message().find("« Prix TTC »"), std::string::npos) << opened.message();
  EXPECT_FALSE(data_->Recordset().ok());
  EXPECT_EQ(Shown(), (Texts{u"", u"", u"", u""}));
}

TEST_F(DataControlTest, ALargeSelectionIsReadOnlyAsFarAsTheMovesGo) {
  FakeTable table = ProductsTable();
  // The numbering starts at 0, so 200 moves from the first record end on n° 200, and the last is
  // n° 4999.
  for (int i = 0; i < 5000; ++i) {
    table.rows.push_back(ProductRow(u"Riz", u"Riz n° " + jet::Utf8ToUtf16(std::to_string(i)), 1, 1.06));
  }
  Open(std::move(table));
  EXPECT_LT(store_->bookmarks_handed_out(), 100u) << "the first product shows without reading them all";
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(Set().MoveNext().ok());
  EXPECT_EQ(fields_[1].text, u"Riz n° 200");
  ASSERT_TRUE(Set().MoveLast().ok());
  EXPECT_EQ(fields_[1].text, u"Riz n° 4999");
  EXPECT_EQ(store_->bookmarks_handed_out(), 5000u);

  // Refreshing starts from the first record again, so the insert below comes without a prior
  // MoveLast. The count must be 5000 + 1, with the new row not met a second time by later reading.
  ASSERT_TRUE(data_->Refresh().ok());
  fields_[1].text = u"Riz n° zéro";
  ASSERT_TRUE(Set().MoveNext().ok());
  ASSERT_TRUE(Set().AddNew().ok());
  fields_[1].text = u"Riz neuf";
  ASSERT_TRUE(data_->SaveBoundFields().ok());
  EXPECT_EQ(Set().RecordCount().value(), 5001u) << "the new row once, at the end";
  ASSERT_TRUE(Set().MoveFirst().ok());
  EXPECT_EQ(fields_[1].text, u"Riz n° zéro");
}

TEST_F(DataControlTest, TheEndOfTheProgramWritesWhatWasTyped) {
  Open(ThreeProducts());
  // Unlike SaveBoundFields, FinishEditing writes nothing when no field was changed.
  EXPECT_TRUE(data_->FinishEditing().ok());
  EXPECT_EQ(store_->calls(StoreOperation::kUpdate), 0);
  fields_[1].text = u"Riz gluant";
  EXPECT_TRUE(data_->FinishEditing().ok());
  EXPECT_EQ(Products()[0], u"Riz gluant");
}

}  // namespace
}  // namespace zorpa::platform
