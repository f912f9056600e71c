#include "commands/category_filters.h"

#include "app/form1_test_fixture.h"

namespace zorpa::app::testing {
namespace {

using platform::testing::ProductRow;
using platform::testing::ProductsTable;
using platform::testing::StoreOperation;

FakeTable FourProducts() {
  FakeTable t = ProductsTable();
  t.rows = {ProductRow(u"Aliment", u"Pâtes", 1, 1.06), ProductRow(u"Riz", u"Riz rond", 1.5, 1.58),
            ProductRow(u"Aliment", u"Farine", 0.9, 0.95), ProductRow(u"Riz", u"Riz basmati", 2.5, 2.64)};
  return t;
}

class CategoryFiltersTest : public Form1Test {
 protected:
  // The products the navigation bar ranges over, from the first to the last.
  QStringList ProductsInView() {
    QStringList seen;
    Navigate(platform::NavigationMove::kFirst);
    QString last;
    while (!Field("Text2").isEmpty() && Field("Text2") != last) {
      last = Field("Text2");
      seen << last;
      Navigate(platform::NavigationMove::kNext);
    }
    return seen;
  }
};

TEST_F(CategoryFiltersTest, EachButtonSendsItsTextAsWrittenAndShowsWhatItSelects) {
  Open(FourProducts());
  const struct {
    const char* button;
    const char16_t* record_source;
    QStringList products;
  } cases[] = {
      {"Riz", u"SELECT * FROM produits WHERE Catégorie='Riz'; ", {"Riz rond", "Riz basmati"}},
      {"Aliments", u"SELECT * FROM produits WHERE Catégorie='Aliment';", {QString::fromUtf8("Pâtes"), "Farine"}},
      {"Tous", u"SELECT * FROM produits ", {QString::fromUtf8("Pâtes"), "Riz rond", "Farine", "Riz basmati"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Click(c.button);
    EXPECT_EQ(store_->selected_sources().back(), c.record_source);
    EXPECT_EQ(form_->Data("Data").record_source(), c.record_source);
    EXPECT_EQ(Field("Text2"), c.products.front()) << "the first product is current";
    EXPECT_EQ(ProductsInView(), c.products);
  }
  EXPECT_TRUE(reporter_->reports.empty());
  EXPECT_EQ(form_->windowTitle(), "ZORPA");
}

TEST_F(CategoryFiltersTest, TousAfterRizShowsEveryProductAgain) {
  Open(FourProducts());
  Click("Riz");
  Navigate(platform::NavigationMove::kLast);
  Click("Riz");
  EXPECT_EQ(Field("Text2"), "Riz rond") << "clicked again, the filter starts from the first again";
  Click("Tous");
  EXPECT_EQ(ProductsInView().size(), 4);
  EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits ");
}

TEST_F(CategoryFiltersTest, AFilterThatMatchesNothingLeavesEmptyFieldsAndNoMessage) {
  FakeTable table = ProductsTable();
  table.rows = {ProductRow(u"Aliment", u"Pâtes", 1, 1.06)};
  Open(std::move(table));
  Click("Riz");
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  EXPECT_TRUE(reporter_->reports.empty());
  EXPECT_FALSE(form_->Data("Data").Recordset().value()->HasCurrentRecord());
  Click("Aliments");
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes"));
}

TEST_F(CategoryFiltersTest, AFailedRefreshIsReportedAndKeepsTheNewText) {
  Open(FourProducts());
  store_->FailNext(StoreOperation::kSelect, jet::Status::IoError("lecture impossible du fichier"));
  Click("Riz");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].code(), jet::Code::kIoError);
  EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits WHERE Catégorie='Riz'; ");
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes")) << "the old record set stays";
  Click("Riz");
  EXPECT_EQ(Field("Text2"), "Riz rond") << "the program went on";
  EXPECT_EQ(reporter_->reports.size(), 1u);
}

TEST_F(CategoryFiltersTest, TextTypedBeforeAFilterIsWrittenNotLost) {
  Open(FourProducts());
  Type("Text3", "1,10");
  Click("Riz");
  EXPECT_EQ(store_->rows()[0][2], jet::Value::Currency(11000));
  EXPECT_TRUE(reporter_->reports.empty());

  Type("Text3", "beaucoup");
  box_->Answer(platform::kAnswerNo);
  Click("Tous");
  EXPECT_TRUE(reporter_->reports.empty()) << "the refusal is in the question";
  ASSERT_EQ(box_->prompts.size(), 1u);
  EXPECT_TRUE(QString::fromStdU16String(box_->prompts[0]).contains(platform::testing::ErrorNumber(3421)));
  EXPECT_EQ(Field("Text3"), "beaucoup") << "Non keeps the text";
  EXPECT_EQ(form_->Data("Data").Recordset().value()->RecordCount().value(), 2u) << "no rebuild";
  EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits WHERE Catégorie='Riz'; ");
}

}  // namespace
}  // namespace zorpa::app::testing
