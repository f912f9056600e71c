// Form1 over real files, through the engine's record store: the first
// records as Access wrote them, the six commands clicked over the Access-made
// samples and the demo files of both versions, saves beside columns the
// window does not show, and the start with no file. Each test reads the file
// back through the engine, mdb-export and the checker, so that what the
// window showed and what the file holds cannot drift apart.
#include <QApplication>

#include "app/form1_real_file_fixture.h"
#include "commands/record_commands.h"
#include "platform/data/jet_record_store.h"

namespace zorpa::app::testing {
namespace {

using platform::NavigationMove;

const FileSource kProduits2000 = {"produits2000", FileSource::kFixture, "jet4/produits2000.mdb"};
const FileSource kProduits2000Rows2003 = {"produits2000rows2003", FileSource::kFixture,
                                          "jet4/produits2000rows2003.mdb"};
const FileSource kProduitsExtra = {"produits2003_extra", FileSource::kFixture, "jet4/produits2003_extra.mdb"};

// The first two records of Access-made files, the first shown field by field
// as the window writes its values.
struct FirstRecords {
  FileSource file;
  QStringList first;
  const char* second;  // its Produit
};

void PrintTo(const FirstRecords& records, std::ostream* os) { *os << records.file.label; }

const FirstRecords kFirstRecords[] = {
    {kProduits2000, {"Riz", "Riz basmati", "2,5", "2,64"}, "Riz thaï parfumé"},
    {kProduits2000Rows2003, {"Riz", "Riz produit n°0 é", "311,3", "328,4215"}, "Aliment produit n°1 é"},
    {kProduitsExtra, {"Riz", "Riz basmati", "2,5", "2,64"}, "Riz thaï parfumé"},
};

class FirstRecordsTest : public Form1OnRealFileTest, public ::testing::WithParamInterface<FirstRecords> {};

TEST_P(FirstRecordsTest, TheWindowOpensOnTheFirstRecordOfTheFile) {
  ZORPA_OR_RETURN(PlaceFile(GetParam().file));
  ZORPA_OR_RETURN(OpenForm());
  EXPECT_EQ(Fields(), GetParam().first);
  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8(GetParam().second));
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, FirstRecordsTest, ::testing::ValuesIn(kFirstRecords),
                         [](const ::testing::TestParamInfo<FirstRecords>& info) { return info.param.file.label; });

// The sample file Access users had, the same table with 2 000 rows and three
// indexes whose pages another writer packed full, the table with a number, a
// memo and an AutoNumber the window does not show, and the demo file in both
// versions and as an Access 2007 file.
const FileSource kProductFiles[] = {
    kProduits2000,
    kProduits2000Rows2003,
    kProduitsExtra,
    {"demo_jet3", FileSource::kDemo, "", jet::JetVersion::kJet3},
    {"demo_jet4", FileSource::kDemo, "", jet::JetVersion::kJet4},
    {"demo_ace2007", FileSource::kDemoAsAce, "", jet::JetVersion::kJet4},
};

class CommandsOnFileTest : public Form1OnRealFileTest, public ::testing::WithParamInterface<FileSource> {
 protected:
  void OpenFile() {
    ZORPA_OR_RETURN(PlaceFile(GetParam()));
    OpenForm();
  }
  // The value of column `name` in the file's row of `product`.
  jet::Value Stored(const QString& product, std::u16string_view name) const {
    const std::optional<EngineRow> row = RowOf(product);
    if (!row) return jet::Value::Text(u"(aucune ligne pour ce produit)");
    return (*row)[size_t(Column(name))];
  }
};

#define OPEN_FILE_OR_RETURN() ZORPA_OR_RETURN(OpenFile())

TEST_P(CommandsOnFileTest, FiltersRangeOverTheirCategoryAndWriteNothing) {
  OPEN_FILE_OR_RETURN();
  const std::string bytes = FileBytes(file_);
  const QStringList all = ProductsInFile();
  ASSERT_FALSE(ProductsInFile(u"Riz").isEmpty());
  ASSERT_FALSE(ProductsInFile(u"Aliment").isEmpty());
  // What the filters are expected to show is what the engine reads: first
  // make sure mdb-export reads the same products and categories.
  ZORPA_OR_RETURN(ExpectMdbExportAgrees());
  if (HaveMdbExport()) {
    const std::vector<std::string> exported = MdbExportRows(file_);
    for (const char16_t* category : {u"Riz", u"Aliment"}) {
      const std::string field = ",\"" + QString::fromStdU16String(category).toStdString() + "\",";
      EXPECT_EQ(std::count_if(exported.begin(), exported.end(),
                              [&](const std::string& r) { return r.find(field) != std::string::npos; }),
                ProductsInFile(category).size())
          << field;
    }
  }
  EXPECT_EQ(Field("Text2"), all.front());
  EXPECT_EQ(ProductsInView(), all);

  const struct {
    const char* button;
    const char16_t* record_source;
    const char16_t* category;  // null: every product
  } clicks[] = {
      {"Riz", u"SELECT * FROM produits WHERE Catégorie='Riz'; ", u"Riz"},
      {"Aliments", u"SELECT * FROM produits WHERE Catégorie='Aliment';", u"Aliment"},
      {"Riz", u"SELECT * FROM produits WHERE Catégorie='Riz'; ", u"Riz"},
      {"Tous", u"SELECT * FROM produits ", nullptr},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.button);
    Click(c.button);
    EXPECT_EQ(form_->Data("Data").record_source(), c.record_source);
    const QStringList expected = ProductsInFile(c.category);
    EXPECT_EQ(form_->Data("Data").Recordset().value()->RecordCount().value(), size_t(expected.size()));
    EXPECT_EQ(Field("Text2"), expected.front()) << "the first product is current";
    if (c.category) EXPECT_EQ(Field("Text1"), QString::fromStdU16String(c.category));
    EXPECT_EQ(ProductsInView(), expected);
  }
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  CloseWindow();
  EXPECT_TRUE(FileBytes(file_) == bytes) << "moving and filtering wrote into the file";
}

TEST_P(CommandsOnFileTest, NouveauThenEnregistrerAddsExactlyThatRowAndKeepsItCurrent) {
  OPEN_FILE_OR_RETURN();
  const std::vector<EngineRow> before = EngineRows();
  const QStringList products_before = ProductsInFile();
  Click("Nouveau");
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  Type("Text1", "Aliment");
  Type("Text2", "Lentilles corail");
  Type("Text3", "2,10");
  Type("Text4", QString::fromUtf8("2,22 €"));
  Click("Enregistrer");
  ASSERT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  EXPECT_EQ(Fields(), QStringList({"Aliment", "Lentilles corail", "2,1", "2,22"}));

  std::vector<EngineRow> after = EngineRows();
  ASSERT_EQ(after.size(), before.size() + 1);
  const int product = Column(u"Produit");
  auto added = std::find_if(after.begin(), after.end(), [&](const EngineRow& r) {
    return r[size_t(product)] == jet::Value::Text(u"Lentilles corail");
  });
  ASSERT_NE(added, after.end());
  EXPECT_EQ((*added)[size_t(Column(u"Catégorie"))], jet::Value::Text(u"Aliment"));
  EXPECT_EQ((*added)[size_t(Column(u"Prix HT"))], jet::Value::Currency(21000));
  EXPECT_EQ((*added)[size_t(Column(u"Prix TTC"))], jet::Value::Currency(22200));
  if (const int number = Column(u"N°"); number >= 0) {
    int64_t highest = 0;
    for (const EngineRow& r : before) highest = std::max(highest, r[size_t(number)].integer());
    EXPECT_EQ((*added)[size_t(number)].integer(), highest + 1) << "the next AutoNumber";
  }
  after.erase(added);
  EXPECT_EQ(after, before) << "the other rows are as they were";

  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), "Lentilles corail") << "the new product is the last of the set";
  Navigate(NavigationMove::kPrevious);
  EXPECT_EQ(Field("Text2"), products_before.back());
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();

  const std::string line = ExportedLineWith("\"Lentilles corail\"");
  if (!line.empty()) EXPECT_NE(line.find("\"Aliment\",\"Lentilles corail\",2.1000,2.2200"), std::string::npos) << line;
  CloseWindow();
  ExpectFileSound();
}

TEST_P(CommandsOnFileTest, EnregistrerWithNothingChangedChangesNoValue) {
  OPEN_FILE_OR_RETURN();
  Navigate(NavigationMove::kNext);
  const QString second = Field("Text2");
  const std::vector<EngineRow> before = EngineRows();
  const std::vector<std::string> exported = HaveMdbExport() ? MdbExportRows(file_) : std::vector<std::string>{};
  Click("Enregistrer");
  Click("Enregistrer");
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  EXPECT_EQ(Field("Text2"), second);
  EXPECT_EQ(EngineRows(), before);
  if (HaveMdbExport()) EXPECT_EQ(MdbExportRows(file_), exported);
  CloseWindow();
  ExpectFileSound();
}

TEST_P(CommandsOnFileTest, PricesAreReadAsTheyAreWrittenInFrench) {
  OPEN_FILE_OR_RETURN();
  const QString first = Field("Text2");
  const struct {
    const char* typed;
    int64_t stored;  // ten-thousandths
    const char* shown;
    const char* exported;
  } cases[] = {
      {"12,5", 125000, "12,5", ",12.5000,"},
      {"1 234,50", 12345000, "1234,5", ",1234.5000,"},
      {"2,50 €", 25000, "2,5", ",2.5000,"},
      {"1\u00a0234,50", 12345000, "1234,5", ",1234.5000,"},  // the space a French keyboard setting puts in
      {"0,05", 500, "0,05", ",0.0500,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type("Text3", QString::fromUtf8(c.typed));
    Click("Enregistrer");
    EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
    reporter_->reports.clear();
    EXPECT_EQ(Stored(first, u"Prix HT"), jet::Value::Currency(c.stored));
    EXPECT_EQ(Field("Text3"), c.shown);
    EXPECT_EQ(Field("Text2"), first) << "the saved record stays current";
    const std::string line = ExportedLineWith("\"" + first.toStdString() + "\"");
    if (!line.empty()) EXPECT_NE(line.find(c.exported), std::string::npos) << line;
  }
  CloseWindow();
  ExpectFileSound();
}

TEST_P(CommandsOnFileTest, ARefusedTextNamesColumnAndTextAndLeavesTheFileAsItWas) {
  OPEN_FILE_OR_RETURN();
  const std::string bytes = FileBytes(file_);
  const std::string too_long(51, 'x');
  const struct {
    const char* field;
    std::string typed;
    const char* column;
  } cases[] = {
      {"Text3", "12,5O", "Prix HT"},
      {"Text4", "deux euros", "Prix TTC"},
      {"Text3", "1,2,3", "Prix HT"},
      {"Text2", "Riz " + too_long, "Produit"},
      {"Text1", too_long, "Catégorie"},
      {"Text4", "1000000000000000", "Prix TTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString shown = Field(c.field);
    Type(c.field, QString::fromStdString(c.typed));
    Click("Enregistrer");
    ASSERT_EQ(reporter_->reports.size(), 1u) << "one message for the refused save";
    const QString message = LastReport();
    EXPECT_TRUE(message.contains(platform::testing::Quoted(QString::fromUtf8(c.column))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(c.typed))) << message.toStdString();
    ExpectPlainWords(message, c.column);
    EXPECT_EQ(Field(c.field), QString::fromStdString(c.typed)) << "the text stays for the user to correct";
    EXPECT_TRUE(FileBytes(file_) == bytes) << "a refused save wrote into the file";
    reporter_->reports.clear();
    Type(c.field, shown);
  }
  if (GetParam().version == jet::JetVersion::kJet3) {
    // A Jet 3 file keeps its text in Windows-1252, which has no "ł".
    Type("Text2", QString::fromUtf8("Riz łódzki"));
    Click("Enregistrer");
    ASSERT_EQ(reporter_->reports.size(), 1u);
    EXPECT_TRUE(LastReport().contains(platform::testing::Quoted("Produit"))) << LastReport().toStdString();
    EXPECT_TRUE(LastReport().contains("U+0142")) << LastReport().toStdString();
    EXPECT_TRUE(FileBytes(file_) == bytes);
    reporter_->reports.clear();
    Type("Text2", ProductsInFile().front());
  }
  // The same refusal for a new record: nothing is added.
  Click("Nouveau");
  Type("Text2", QString::fromStdString("Riz " + too_long));
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_TRUE(LastReport().contains(platform::testing::Quoted("Produit"))) << LastReport().toStdString();
  EXPECT_TRUE(FileBytes(file_) == bytes);
  Type("Text2", "");
  reporter_->reports.clear();
  Click("Tous");
  EXPECT_TRUE(reporter_->reports.empty()) << "the program goes on: " << LastReport().toStdString();
  CloseWindow();
  EXPECT_TRUE(FileBytes(file_) == bytes);
  ExpectFileSound();
}

TEST_P(CommandsOnFileTest, SupprimerNonKeepsTheFileAndOuiStepsBackFromTheFirstAndFromAMiddleRecord) {
  OPEN_FILE_OR_RETURN();
  QStringList products = ProductsInFile();
  const std::string bytes = FileBytes(file_);

  box_->Answer(platform::kAnswerNo);
  Click("Supprimer");
  ASSERT_EQ(box_->prompts.size(), 1u);
  EXPECT_EQ(box_->prompts[0], commands::kDeletePrompt);
  EXPECT_TRUE(FileBytes(file_) == bytes) << "Non deleted something";
  EXPECT_EQ(Field("Text2"), products[0]);

  box_->Answer(platform::kAnswerYes);
  Click("Supprimer");  // the first: no record before it, the new first is current
  products.removeFirst();
  EXPECT_EQ(ProductsInFile(), products);
  EXPECT_EQ(Field("Text2"), products[0]);

  Navigate(NavigationMove::kNext);
  Navigate(NavigationMove::kNext);
  ASSERT_EQ(Field("Text2"), products[2]);
  Click("Supprimer");  // a middle one: the record before it is current
  products.removeAt(2);
  EXPECT_EQ(ProductsInFile(), products);
  EXPECT_EQ(Field("Text2"), products[1]);
  EXPECT_EQ(ProductsInView(), products);
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  CloseWindow();
  ExpectFileSound();
}

TEST_P(CommandsOnFileTest, AProductAddedUnderRizIsSavedAndLeftOutOfTheNextRiz) {
  OPEN_FILE_OR_RETURN();
  const QStringList rice = ProductsInFile(u"Riz");
  Click("Riz");
  Click("Nouveau");
  Type("Text1", "Aliment");
  Type("Text2", "Semoule moyenne");
  Type("Text3", "1,18");
  Type("Text4", "1,24");
  Click("Enregistrer");
  ASSERT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  EXPECT_EQ(Field("Text2"), "Semoule moyenne") << "shown until the next rebuild";
  EXPECT_EQ(Stored("Semoule moyenne", u"Catégorie"), jet::Value::Text(u"Aliment"));
  Click("Riz");
  EXPECT_EQ(ProductsInView(), rice);
  Click("Aliments");
  EXPECT_TRUE(ProductsInView().contains("Semoule moyenne"));
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  CloseWindow();
  ExpectFileSound();
}

// Another program holding the same file: here a second store of our own.
TEST_P(CommandsOnFileTest, ARecordChangedByAnotherProgramIsAConflictAndIsShownAfresh) {
  OPEN_FILE_OR_RETURN();
  const QStringList products = ProductsInFile();
  jet::Result<std::unique_ptr<platform::RecordStore>> other = platform::OpenRecordStore(file_);
  ASSERT_TRUE(other.ok()) << other.status().message();
  jet::Result<platform::Selection> selection = (*other)->Select(u"produits");
  ASSERT_TRUE(selection.ok()) << selection.status().message();
  const std::vector<platform::Bookmark> marks = selection->rows->Next(3).value();
  ASSERT_EQ(marks.size(), 3u);
  ASSERT_TRUE((*other)->Update(marks[0], {{u"Prix HT", jet::Value::Currency(99000)}}, {}).ok());
  ASSERT_TRUE((*other)->Update(marks[1], {{u"Prix TTC", jet::Value::Currency(88000)}}, {}).ok());

  const std::vector<EngineRow> changed = EngineRows();
  const QString shown_price = Field("Text3");
  Type("Text3", "1,75");
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].code(), jet::Code::kConflict);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3197);
  EXPECT_TRUE(LastReport().contains(QString::fromUtf8("Échap deux fois affiche les valeurs enregistrées par l'autre programme")))
      << LastReport().toStdString();
  EXPECT_EQ(Stored(products[0], u"Prix HT"), jet::Value::Currency(99000)) << "no overwrite";
  EXPECT_EQ(EngineRows(), changed);
  EXPECT_EQ(Field("Text3"), "1,75") << "the text stays";

  // Leaving the record tries the write again; refused, it asks, and Non stays.
  box_->Answer(platform::kAnswerNo);
  Navigate(NavigationMove::kNext);
  ASSERT_EQ(box_->prompts.size(), 1u);
  EXPECT_TRUE(QString::fromStdU16String(box_->prompts[0]).contains(platform::testing::ErrorNumber(3197)));
  EXPECT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(Field("Text2"), products[0]) << "the move is cancelled";
  EXPECT_EQ(Field("Text3"), "1,75");

  // Escape shows the record as the other program left it; typed again, the
  // price is saved over the new values.
  QTest::keyClick(form_->TextBoxNamed("Text3").widget(), Qt::Key_Escape);
  EXPECT_EQ(Field("Text3"), "9,9");
  EXPECT_NE(Field("Text3"), shown_price);
  Type("Text3", "1,75");
  Click("Enregistrer");
  EXPECT_EQ(reporter_->reports.size(), 1u) << LastReport().toStdString();
  EXPECT_EQ(Stored(products[0], u"Prix HT"), jet::Value::Currency(17500));
  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), products[1]);
  EXPECT_EQ(Field("Text4"), "8,8") << "each record shows what the other program left in it";
  EXPECT_EQ(box_->prompts.size(), 1u);
  other->reset();
  CloseWindow();
  ExpectFileSound();
}

TEST_P(CommandsOnFileTest, ARecordDeletedByAnotherProgramIsReportedOnSaveAndSkippedByTheBar) {
  OPEN_FILE_OR_RETURN();
  QStringList products = ProductsInFile();
  jet::Result<std::unique_ptr<platform::RecordStore>> other = platform::OpenRecordStore(file_);
  ASSERT_TRUE(other.ok()) << other.status().message();
  jet::Result<platform::Selection> selection = (*other)->Select(u"produits");
  ASSERT_TRUE(selection.ok()) << selection.status().message();
  const std::vector<platform::Bookmark> marks = selection->rows->Next(4).value();
  ASSERT_EQ(marks.size(), 4u);

  // The current record, deleted under the window: its save is refused.
  Navigate(NavigationMove::kNext);
  ASSERT_EQ(Field("Text2"), products[1]);
  ASSERT_TRUE((*other)->Delete(marks[1], {}).ok());
  const QString shown_price = Field("Text3");
  Type("Text3", "5");
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3167) << LastReport().toStdString();
  products.removeAt(1);
  EXPECT_EQ(ProductsInFile(), products) << "the deleted row is not written back";
  Type("Text3", shown_price);

  // Records deleted further on are stepped over, both ways.
  ASSERT_TRUE((*other)->Delete(marks[3], {}).ok());
  products.removeAt(2);
  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), products[1]);
  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), products[2]) << "the deleted fourth is skipped";
  Navigate(NavigationMove::kPrevious);
  EXPECT_EQ(Field("Text2"), products[1]);
  EXPECT_EQ(ProductsInView(), products);
  EXPECT_EQ(reporter_->reports.size(), 1u) << LastReport().toStdString();
  other->reset();
  CloseWindow();
  ExpectFileSound();
}

// Another program deletes the product shown and adds one with the same
// values, which takes its place in the file: ENREGISTRER and SUPPRIMER say
// the shown one was deleted, and the new one is left as it was.
TEST_P(CommandsOnFileTest, ARecordPutWhereTheShownOneWasIsNeitherSavedIntoNorDeleted) {
  OPEN_FILE_OR_RETURN();
  jet::Result<std::unique_ptr<platform::RecordStore>> other = platform::OpenRecordStore(file_);
  ASSERT_TRUE(other.ok()) << other.status().message();
  jet::Result<platform::Selection> selection = (*other)->Select(u"produits");
  ASSERT_TRUE(selection.ok()) << selection.status().message();
  const std::vector<platform::Bookmark> marks = selection->rows->Next(2).value();
  ASSERT_EQ(marks.size(), 2u);
  Navigate(NavigationMove::kNext);
  jet::Result<platform::Row> shown = (*other)->Fetch(marks[1]);
  ASSERT_TRUE(shown.ok()) << shown.status().message();
  std::vector<platform::NamedValue> same;
  for (const platform::NamedValue& cell : *shown)
    for (const char16_t* column : {u"Catégorie", u"Produit", u"Prix HT", u"Prix TTC"})
      if (cell.column == column) same.push_back(cell);
  ASSERT_TRUE((*other)->Delete(marks[1], {}).ok());
  ASSERT_TRUE((*other)->Insert(same).ok());
  const std::vector<EngineRow> rows = EngineRows();

  const QString shown_price = Field("Text3");
  Type("Text3", "5");
  Click("Enregistrer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3167) << LastReport().toStdString();
  EXPECT_TRUE(LastReport().contains(QString::fromUtf8("supprimé par un autre programme"))) << LastReport().toStdString();
  Type("Text3", shown_price);
  box_->Answer(platform::kAnswerYes);
  Click("Supprimer");
  EXPECT_EQ(reporter_->reports.size(), 2u);
  EXPECT_EQ(reporter_->reports.back().jet_error(), 3167) << LastReport().toStdString();
  EXPECT_EQ(EngineRows(), rows) << "the new row is not the window's to change";
  other->reset();
  CloseWindow();
  ExpectFileSound();
}

INSTANTIATE_TEST_SUITE_P(ProductFiles, CommandsOnFileTest, ::testing::ValuesIn(kProductFiles), PrintSource);

// A file whose only product is a rice: ALIMENTS matches nothing, and
// SUPPRIMER can delete the only record.
const FileSource kOneRiceFiles[] = {
    {"demo_jet3_one_row", FileSource::kDemo, "", jet::JetVersion::kJet3, 1},
    {"demo_jet4_one_row", FileSource::kDemo, "", jet::JetVersion::kJet4, 1},
};

class OneProductFileTest : public CommandsOnFileTest {};

TEST_P(OneProductFileTest, AFilterMatchingNothingShowsEmptyFieldsAndSupprimerThenFailsWith3021) {
  OPEN_FILE_OR_RETURN();
  ASSERT_EQ(ProductsInFile(), QStringList({"Riz basmati"}));
  const std::string bytes = FileBytes(file_);
  Click("Aliments");
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  EXPECT_FALSE(form_->Data("Data").Recordset().value()->HasCurrentRecord());
  Navigate(NavigationMove::kNext);
  Navigate(NavigationMove::kLast);
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  Click("Supprimer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3021);
  EXPECT_TRUE(FileBytes(file_) == bytes);
  reporter_->reports.clear();
  Click("Tous");
  EXPECT_EQ(Field("Text2"), "Riz basmati");
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
}

TEST_P(OneProductFileTest, SupprimerOnTheOnlyRecordEmptiesTheFileAndTheProgramGoesOn) {
  OPEN_FILE_OR_RETURN();
  Click("Supprimer");
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""})) << "no record before it and none after";
  EXPECT_TRUE(ProductsInFile().isEmpty());
  const std::string bytes = FileBytes(file_);
  Click("Supprimer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3021);
  EXPECT_EQ(box_->prompts.size(), 1u) << "no question about a deletion that cannot happen";
  EXPECT_TRUE(FileBytes(file_) == bytes);
  Click("Enregistrer");
  EXPECT_EQ(reporter_->reports.size(), 2u);
  EXPECT_EQ(reporter_->reports[1].jet_error(), 3021);
  // The program goes on: a product can be added to the emptied table.
  Click("Nouveau");
  Type("Text1", "Riz");
  Type("Text2", "Riz noir");
  Click("Enregistrer");
  EXPECT_EQ(reporter_->reports.size(), 2u) << LastReport().toStdString();
  EXPECT_EQ(ProductsInFile(), QStringList({"Riz noir"}));
  EXPECT_EQ(Field("Text2"), "Riz noir");
  EXPECT_EQ(Field("Text3"), "") << "a field left empty is NULL";
  EXPECT_EQ(Stored("Riz noir", u"Prix HT"), jet::Value::Null());
  CloseWindow();
  ExpectFileSound();
}

INSTANTIATE_TEST_SUITE_P(OneRice, OneProductFileTest, ::testing::ValuesIn(kOneRiceFiles), PrintSource);

const FileSource kEmptyFiles[] = {
    {"demo_jet3_empty", FileSource::kDemo, "", jet::JetVersion::kJet3, 0},
    {"demo_jet4_empty", FileSource::kDemo, "", jet::JetVersion::kJet4, 0},
};

class EmptyFileTest : public CommandsOnFileTest {};

TEST_P(EmptyFileTest, OpensWithEmptyFieldsAndSupprimerFailsWith3021) {
  OPEN_FILE_OR_RETURN();
  EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
  const std::string bytes = FileBytes(file_);
  Click("Supprimer");
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(reporter_->reports[0].jet_error(), 3021);
  Click("Riz");
  Navigate(NavigationMove::kPrevious);
  EXPECT_EQ(reporter_->reports.size(), 1u) << LastReport().toStdString();
  EXPECT_TRUE(form_->isVisible());
  CloseWindow();
  EXPECT_TRUE(FileBytes(file_) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Empty, EmptyFileTest, ::testing::ValuesIn(kEmptyFiles), PrintSource);

// Produit as the primary key, so that the window can type a duplicate.
const FileSource kKeyedFiles[] = {
    {"keyed_jet3", FileSource::kKeyedOnProduct, "", jet::JetVersion::kJet3},
    {"keyed_jet4", FileSource::kKeyedOnProduct, "", jet::JetVersion::kJet4},
};

class KeyedFileTest : public CommandsOnFileTest {};

TEST_P(KeyedFileTest, ADuplicateKeyNamesColumnAndTextAndLeavesTheFileAsItWas) {
  OPEN_FILE_OR_RETURN();
  const std::string bytes = FileBytes(file_);
  Navigate(NavigationMove::kNext);
  ASSERT_EQ(Field("Text2"), QString::fromUtf8("Farine de blé"));
  Type("Text2", "Riz basmati");
  Click("Enregistrer");
  box_->Answer(platform::kAnswerNo);
  Click("Nouveau");  // leaving the record tries the write again, asks, and Non stays
  EXPECT_EQ(Field("Text2"), "Riz basmati");
  Type("Text2", QString::fromUtf8("Farine de blé"));
  Click("Nouveau");
  Type("Text2", "Riz rond");
  Click("Enregistrer");
  ASSERT_EQ(box_->prompts.size(), 1u);
  ASSERT_EQ(reporter_->reports.size(), 2u);
  const QString messages[] = {platform::FailureText(reporter_->reports[0]),
                              QString::fromStdU16String(box_->prompts[0]),
                              platform::FailureText(reporter_->reports[1])};
  for (const QString& message : messages) {
    SCOPED_TRACE(message.toStdString());
    EXPECT_TRUE(message.contains(platform::testing::ErrorNumber(3022)));
    EXPECT_TRUE(message.contains(platform::testing::Quoted("Produit")));
    EXPECT_TRUE(message.contains(platform::testing::Quoted(&message == &messages[2] ? "Riz rond" : "Riz basmati")));
    ExpectPlainWords(message.section(QStringLiteral("\n\n"), 0, 0), "Produit");
  }
  EXPECT_TRUE(FileBytes(file_) == bytes) << "a refused save wrote into the file";
  Type("Text2", "Riz gluant");
  Click("Enregistrer");
  EXPECT_EQ(reporter_->reports.size(), 2u) << LastReport().toStdString();
  EXPECT_EQ(ProductsInFile().size(), 4);
  CloseWindow();
  ExpectFileSound();
}

INSTANTIATE_TEST_SUITE_P(Keyed, KeyedFileTest, ::testing::ValuesIn(kKeyedFiles), PrintSource);

class ExtraColumnsTest : public Form1OnRealFileTest {};

// Stock and Remarque are not bound: whatever a save does to the four fields,
// whether the row keeps its place or moves, they stay as they were.
TEST_F(ExtraColumnsTest, StockAndRemarqueAreNeverChangedByASave) {
  ZORPA_OR_RETURN(PlaceFile(kProduitsExtra));
  ZORPA_OR_RETURN(OpenForm());
  const std::vector<EngineRow> before = EngineRows();
  const size_t number = size_t(Column(u"N°")), stock = size_t(Column(u"Stock")),
               remark = size_t(Column(u"Remarque"));
  ASSERT_TRUE(number < 7 && stock < 7 && remark < 7);
  const QStringList products = ProductsInFile();

  const struct {
    int record;  // from 0, in the table's order
    const char* field;
    const char* typed;  // null: saved as shown
    bool by_moving;     // saved by leaving the record rather than by ENREGISTRER
  } saves[] = {
      {0, "Text3", "2,75", false},                // no remark
      {2, "Text2", "Farine de blé T55", false},  // a remark, the row grows
      {5, nullptr, nullptr, false},               // a remark, nothing changed
      {8, "Text4", "", false},                    // a remark, a price made NULL
      {8, "Text1", "Aliment", true},
      {11, "Text2", "Huile d'olive vierge extra de Provence", true},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.record);
    Navigate(NavigationMove::kFirst);
    for (int i = 0; i < save.record; ++i) Navigate(NavigationMove::kNext);
    if (save.field) Type(save.field, QString::fromUtf8(save.typed));
    if (save.by_moving) {
      Navigate(NavigationMove::kFirst);
    } else {
      Click("Enregistrer");
    }
    ASSERT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  }

  const std::vector<EngineRow> after = EngineRows();
  ASSERT_EQ(after.size(), before.size());
  for (const EngineRow& was : before) {
    SCOPED_TRACE(was[number].integer());
    auto now = std::find_if(after.begin(), after.end(),
                            [&](const EngineRow& r) { return r[number] == was[number]; });
    ASSERT_NE(now, after.end());
    EXPECT_EQ((*now)[stock], was[stock]);
    EXPECT_EQ((*now)[remark], was[remark]);
  }
  EXPECT_EQ(RowOf(QString::fromUtf8("Farine de blé T55")).value()[size_t(Column(u"Prix TTC"))],
            jet::Value::Currency(12700));
  EXPECT_EQ(RowOf("Riz rond").value()[size_t(Column(u"Prix TTC"))], jet::Value::Null());
  const std::string line = ExportedLineWith("Farine de blé T55");
  if (!line.empty()) {
    EXPECT_NE(line.find(",30,\"Produit de saison, à commander avant le 15 du mois. « Qualité supérieure »\""),
              std::string::npos)
        << line;
  }
  CloseWindow();
  ExpectFileSound();
}

// The example is made where a new account has no desktop folder yet, and
// never over a file already there.
TEST_F(Form1OnRealFileTest, TheExampleMakesItsFolderAndNeverReplacesAFile) {
  const std::string path = desktop_.path().toStdString() + "/Bureau neuf/produits.mdb";
  ASSERT_TRUE(CreateExampleDatabase(path).ok());
  file_ = path;
  ExpectFileSound();
  EXPECT_EQ(ProductsInFile().size(), 12);
  const std::string bytes = FileBytes(path);
  EXPECT_FALSE(CreateExampleDatabase(path).ok());
  EXPECT_TRUE(FileBytes(path) == bytes);
}

// Start-up through the real store. No file where "C:\WINDOWS\Bureau" points:
// Créer makes the example of `zorpa-db demo` there and opens it. A file that
// is there but will not do is never replaced: its box says what was found
// and what is expected, and the program goes on with empty fields.
TEST_F(Form1OnRealFileTest, AtTheFirstStartCreerMakesTheExampleAndAFileThatWillNotDoIsSaidAndKept) {
  const std::string path = desktop_.path().toStdString() + "/produits.mdb";
  OpenWith(platform::FormServices{});
  ASSERT_EQ(box_->prompts.size(), 1u);
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  EXPECT_EQ(Fields(), QStringList({"Riz", "Riz basmati", "2,89", "3,05"}));
  Navigate(NavigationMove::kLast);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Haricots verts"));
  file_ = path;
  CloseWindow();
  ExpectFileSound();

  const struct {
    const char* label;
    std::string bytes;  // empty: a database of ours with no table
    const char* found;
  } cases[] = {
      {"text", "Catégorie;Produit\n", "n'est pas une base Access"},
      {"no products table", "", "ne convient pas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(path);
    if (c.bytes.empty()) {
      ASSERT_TRUE(jet::CreateDatabase(path, jet::CreateOptions{}).ok());
    } else {
      std::ofstream(path, std::ios::binary) << c.bytes;
    }
    const std::string before = FileBytes(path);
    box_ = std::make_shared<AnsweringMessageBox>();
    OpenWith(platform::FormServices{});
    ASSERT_EQ(box_->prompts.size(), 1u);
    const QString prompt = QString::fromStdU16String(box_->prompts[0]);
    for (const QString& words : {QString::fromUtf8(c.found), QString::fromStdString(path),
                                 QString::fromUtf8("attend à cette place une base Microsoft Access"),
                                 QString::fromUtf8("la table «\u00a0produits\u00a0»"),
                                 QString::fromUtf8("«\u00a0Prix TTC\u00a0»")}) {
      EXPECT_TRUE(prompt.contains(words)) << prompt.toStdString();
    }
    EXPECT_TRUE(prompt.contains(QRegularExpression(" \\(erreur [0-9]{4}\\)$"))) << prompt.toStdString();
    EXPECT_EQ(box_->choices.at(0), std::vector<std::u16string>{u"OK"});
    EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
    EXPECT_TRUE(ended_with_.empty());
    CloseWindow();
    EXPECT_EQ(FileBytes(path), before) << "a file that is there is never replaced";
  }
}

}  // namespace
}  // namespace zorpa::app::testing
