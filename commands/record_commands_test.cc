#include "commands/record_commands.h"

#include "app/form1_test_fixture.h"

namespace zorpa::app::testing {
namespace {

using platform::testing::ProductRow;
using platform::testing::ProductsTable;
using platform::testing::StoreOperation;

FakeTable ThreeProducts() {
  FakeTable t = ProductsTable(/*extra_columns=*/true);
  t.rows = {ProductRow(u"Riz", u"Riz rond", 1.5, 1.58), ProductRow(u"Aliment", u"Pâtes", 1, 1.06),
            ProductRow(u"Riz", u"Riz basmati", 2.5, 2.64)};
  for (auto& row : t.rows) {
    row.push_back(jet::Value::Integer(7));
    row.push_back(jet::Value::Text(u"à commander"));
  }
  return t;
}

std::vector<std::u16string> Products(const FakeRecordStore& store) { return store.ColumnTexts(u"Produit"); }

using Names = std::vector<std::u16string>;

class RecordCommandsTest : public Form1Test {};

TEST_F(RecordCommandsTest, NouveauThenEnregistrerAddsTheProductAndKeepsItShown) {
  Open(ThreeProducts());
  form_->Button("Tous")->setFocus();
  Click("Nouveau");
  EXPECT_EQ(QApplication::focusWidget(), form_->Control("Text1"));
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  EXPECT_EQ(store_->rows().size(), 3u) << "nothing added before the save";
  Type("Text1", "Aliment");
  Type("Text2", "Lentilles");
  Type("Text3", "2.10");
  Type("Text4", "2,22 €");
  form_->Button("Enregistrer")->setFocus();
  Click("Enregistrer");
  EXPECT_TRUE(reporter_->reports.empty());
  ASSERT_EQ(store_->rows().size(), 4u);
  const auto added = store_->rows()[3];
  EXPECT_EQ(added[2], jet::Value::Currency(21000));
  EXPECT_EQ(added[3], jet::Value::Currency(22200));
  EXPECT_TRUE(added[4].is_null() && added[5].is_null()) << "the other columns are left alone";
  EXPECT_EQ(Fields(), QStringList({"Aliment", "Lentilles", "2,1", "2,22"}));
  EXPECT_EQ(QApplication::focusWidget(), form_->Control("Enregistrer")) << "the save moves no focus";
  Navigate(platform::NavigationMove::kPrevious);
  EXPECT_EQ(Field("Text2"), "Riz basmati");
}

TEST_F(RecordCommandsTest, EnregistrerWithNothingChangedKeepsTheSameRecord) {
  Open(ThreeProducts());
  Navigate(platform::NavigationMove::kNext);
  const auto before = store_->rows();
  Click("Enregistrer");
  EXPECT_TRUE(reporter_->reports.empty());
  EXPECT_EQ(store_->rows(), before);
  EXPECT_EQ(store_->calls(StoreOperation::kUpdate), 1);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes"));
}

TEST_F(RecordCommandsTest, EnregistrerWritesOnlyTheFourFields) {
  Open(ThreeProducts());
  Type("Text3", "1,60");
  Click("Enregistrer");
  const auto row = store_->rows()[0];
  EXPECT_EQ(row[2], jet::Value::Currency(16000));
  EXPECT_EQ(row[3], jet::Value::Currency(15800)) << "the price with tax is not worked out";
  EXPECT_EQ(row[4], jet::Value::Integer(7));
  EXPECT_EQ(row[5], jet::Value::Text(u"à commander"));
}

TEST_F(RecordCommandsTest, AProductAddedUnderAFilterIsSavedWhateverItsCategory) {
  Open(ThreeProducts());
  Click("Riz");
  Click("Nouveau");
  Type("Text1", "Aliment");
  Type("Text2", "Semoule");
  Click("Enregistrer");
  EXPECT_EQ(Products(*store_), (Names{u"Riz rond", u"Pâtes", u"Riz basmati", u"Semoule"}));
  EXPECT_EQ(Field("Text2"), "Semoule") << "shown until the next rebuild";
  Click("Riz");
  Navigate(platform::NavigationMove::kLast);
  EXPECT_EQ(Field("Text2"), "Riz basmati");
  Click("Aliments");
  Navigate(platform::NavigationMove::kLast);
  EXPECT_EQ(Field("Text2"), "Semoule");
}

TEST_F(RecordCommandsTest, ARefusedSaveIsReportedAndWritesNothing) {
  Open(ThreeProducts());
  Type("Text4", "1,5O");  // a letter O for a zero
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  const QString shown = platform::FailureText(reporter_->reports[0]);
  EXPECT_TRUE(shown.contains(platform::testing::ErrorNumber(3421))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(platform::testing::Quoted("Prix TTC"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(platform::testing::Quoted("1,5O"))) << shown.toStdString();
  EXPECT_EQ(store_->calls(StoreOperation::kUpdate), 0);
  EXPECT_EQ(Field("Text4"), "1,5O");
  Type("Text4", "1,50");
  Click("Enregistrer");
  EXPECT_EQ(reporter_->reports.size(), 1u) << "the program went on";
  EXPECT_EQ(store_->rows()[0][3], jet::Value::Currency(15000));
}

TEST_F(RecordCommandsTest, EnregistrerWithNoRecordFails) {
  Open(ThreeProducts());
  store_->DeleteBehindTheWindow(2);
  store_->DeleteBehindTheWindow(1);
  store_->DeleteBehindTheWindow(0);
  Click("Tous");
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3021);
}

TEST_F(RecordCommandsTest, SupprimerAsksFirstAndNonChangesNothing) {
  Open(ThreeProducts());
  box_->Answer(platform::kAnswerNo);
  Click("Supprimer");
  ASSERT_EQ(box_->prompts.size(), 1u);
  EXPECT_EQ(box_->prompts[0], u"Etes-vous sûr de vouloir effacer cette donnée?");
  EXPECT_EQ(box_->prompts[0].size(), 46u);
  EXPECT_EQ(box_->titles[0], u"Confirmation de la suppression d'un donnée");
  EXPECT_EQ(box_->titles[0].size(), 42u);
  EXPECT_EQ(box_->styles[0], 4);
  EXPECT_EQ(store_->calls(StoreOperation::kDelete), 0);
  EXPECT_EQ(store_->rows().size(), 3u);
  EXPECT_EQ(Field("Text2"), "Riz rond");
}

TEST_F(RecordCommandsTest, SupprimerOuiDeletesAndStepsBack) {
  Open(ThreeProducts());
  Navigate(platform::NavigationMove::kLast);
  Click("Supprimer");
  EXPECT_EQ(Products(*store_), (Names{u"Riz rond", u"Pâtes"}));
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes")) << "the record before the deleted one";
  Navigate(platform::NavigationMove::kFirst);
  Click("Supprimer");
  EXPECT_EQ(Products(*store_), (Names{u"Pâtes"}));
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes")) << "no record before the first: the new first";
  Click("Supprimer");
  EXPECT_TRUE(Products(*store_).empty()) << "the only record";
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  EXPECT_TRUE(reporter_->reports.empty());

  Click("Supprimer");
  EXPECT_EQ(box_->prompts.size(), 3u) << "no question about a deletion that cannot happen";
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3021);
}

TEST_F(RecordCommandsTest, AFailedDeleteIsReportedAndKeepsTheRecord) {
  Open(ThreeProducts());
  Navigate(platform::NavigationMove::kNext);
  store_->FailNext(StoreOperation::kDelete, jet::Status::Busy("l'enregistrement est verrouillé par un autre programme"));
  Click("Supprimer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(store_->rows().size(), 3u);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes")) << "no step back after the failure";
}

TEST_F(RecordCommandsTest, NouveauStartsNoRecordWhenText1CannotTakeTheFocus) {
  Open(ThreeProducts());
  form_->TextBoxNamed("Text1").widget()->setEnabled(false);
  form_->Button("Nouveau")->click();
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_NE(reporter_->reports[0].message().find("Text1"), std::string::npos);
  EXPECT_FALSE(form_->Data("Data").Recordset().value()->IsNewRecordPending());
  EXPECT_EQ(Field("Text2"), "Riz rond");
}

TEST_F(RecordCommandsTest, NouveauTwiceStartsAFreshRecordEachTime) {
  Open(ThreeProducts());
  Click("Nouveau");
  Click("Nouveau");
  EXPECT_EQ(store_->rows().size(), 3u);
  Type("Text2", "Sucre");
  Click("Nouveau");
  EXPECT_EQ(Products(*store_).back(), u"Sucre") << "what was typed is saved, not dropped";
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  EXPECT_EQ(QApplication::focusWidget(), form_->Control("Text1"));
}

}  // namespace
}  // namespace zorpa::app::testing
