// Product names in any script saved through Form1 into the indexed Catégorie
// of Jet 4 files: the filters still show what they should, the rows are found
// through the index, and the file stays sound for every reader.
#include <QApplication>

#include "app/form1_real_file_fixture.h"

namespace zorpa::app::testing {
namespace {

const FileSource kJet4Files[] = {
    {"produits2000", FileSource::kFixture, "jet4/produits2000.mdb"},
    {"demo_jet4", FileSource::kDemo, "", jet::JetVersion::kJet4},
};

class ScriptsOnFileTest : public Form1OnRealFileTest, public ::testing::WithParamInterface<FileSource> {
 protected:
  // The products a query on the category finds, and whether it went through an index.
  std::pair<QStringList, bool> ProductsByQuery(const std::u16string& category) const {
    auto db = jet::Database::Open(file_);
    EXPECT_TRUE(db.ok()) << db.status().message();
    if (!db.ok()) return {};
    auto q = jet::Query::Open(**db, u"SELECT * FROM produits WHERE Catégorie = '" + category + u"'");
    EXPECT_TRUE(q.ok()) << q.status().message();
    if (!q.ok()) return {};
    QStringList names;
    while ((*q)->Next()) names << QString::fromStdU16String((*q)->row()[size_t(Column(u"Produit"))].text());
    return {names, (*q)->uses_index()};
  }
};

TEST_P(ScriptsOnFileTest, CyrillicAndKanaCategoriesAreSavedAndTheFiltersStayRight) {
  ZORPA_OR_RETURN(PlaceFile(GetParam()));
  ZORPA_OR_RETURN(OpenForm());
  const QStringList rice = ProductsInFile(u"Riz"), food = ProductsInFile(u"Aliment");
  const qsizetype before = ProductsInFile().size();
  const struct {
    const char* category;
    const char* product;
  } added[] = {{"Рис", "Рис жасминовый"}, {"ごはん", "ごはん 大盛り"}, {"Рис", "Рис круглый"}};
  for (const auto& a : added) {
    SCOPED_TRACE(a.product);
    Click("Nouveau");
    Type("Text1", QString::fromUtf8(a.category));
    Type("Text2", QString::fromUtf8(a.product));
    Type("Text3", "3,10");
    Type("Text4", "3,27");
    Click("Enregistrer");
    ASSERT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  }
  // A save of the shown record, the category changed to kana.
  ASSERT_EQ(Field("Text2"), QString::fromUtf8("Рис круглый"));
  Type("Text1", QString::fromUtf8("ごはん"));
  Click("Enregistrer");
  ASSERT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();

  // A character outside the BMP is refused in the indexed column, by name, and nothing is written.
  const std::string bytes = FileBytes(file_);
  Type("Text1", QString::fromUtf8("Riz 🍚"));
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_TRUE(LastReport().contains(platform::testing::Quoted(QString::fromUtf8("Catégorie")))) << LastReport().toStdString();
  EXPECT_TRUE(LastReport().contains("U+1F35A")) << LastReport().toStdString();
  ExpectPlainWords(LastReport(), "Catégorie");
  EXPECT_TRUE(FileBytes(file_) == bytes) << "a refused save wrote into the file";
  reporter_->reports.clear();
  Type("Text1", QString::fromUtf8("ごはん"));

  const struct {
    const char* button;
    QStringList expected;
  } clicks[] = {{"Riz", rice}, {"Aliments", food}, {"Tous", ProductsInFile()}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.button);
    Click(c.button);
    EXPECT_EQ(ProductsInView(), c.expected);
  }
  EXPECT_EQ(ProductsInFile().size(), before + 3);
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  CloseWindow();

  const auto [russian, russian_by_index] = ProductsByQuery(u"Рис");
  EXPECT_EQ(russian, QStringList({QString::fromUtf8("Рис жасминовый")}));
  EXPECT_TRUE(russian_by_index);
  auto [kana, kana_by_index] = ProductsByQuery(u"ごはん");
  kana.sort();
  EXPECT_EQ(kana, QStringList({QString::fromUtf8("Рис круглый"), QString::fromUtf8("ごはん 大盛り")}));
  EXPECT_TRUE(kana_by_index);
  ExpectFileSound();
}

INSTANTIATE_TEST_SUITE_P(Jet4Files, ScriptsOnFileTest, ::testing::ValuesIn(kJet4Files), PrintSource);

}  // namespace
}  // namespace zorpa::app::testing
