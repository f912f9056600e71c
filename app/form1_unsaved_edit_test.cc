// Typed text that the save made on leaving a record cannot write is never
// lost without asking: one question, Non leaves everything as it was, Oui
// drops the edit and the action goes on. Over the in-memory store and over
// real files, for every way of leaving the record and every kind of refusal.
#include <QApplication>
#include <map>

#include "app/form1_real_file_fixture.h"
#include "platform/data/jet_record_store.h"

namespace zorpa::app::testing {
namespace {

using platform::NavigationMove;
using platform::testing::ErrorNumber;
using platform::testing::ProductRow;
using platform::testing::ProductsTable;
using platform::testing::StoreOperation;

// What asks for the save on leaving the record.
enum class Path { kBarMove, kPageDown, kTous, kRiz, kAliments, kNouveau, kQuitter, kCloseBox };
// Why that save is refused.
enum class Refusal { kBadNumber, kTooLong, kDuplicateKey, kReadOnly, kChangedElsewhere };

const Path kPaths[] = {Path::kBarMove, Path::kPageDown, Path::kTous,    Path::kRiz,
                       Path::kAliments, Path::kNouveau, Path::kQuitter, Path::kCloseBox};
const Refusal kRefusals[] = {Refusal::kBadNumber, Refusal::kTooLong, Refusal::kDuplicateKey, Refusal::kReadOnly,
                             Refusal::kChangedElsewhere};

const char* Name(Path p) {
  constexpr const char* names[] = {"bar move", "Page Down", "TOUS", "RIZ", "ALIMENTS", "NOUVEAU", "QUITTER", "close box"};
  return names[static_cast<int>(p)];
}
const char* Name(Refusal r) {
  constexpr const char* names[] = {"bad number", "text too long", "duplicate key", "read-only file",
                                   "changed by another program"};
  return names[static_cast<int>(r)];
}

// What the user types for each refusal, and the number the refusal shows.
struct Typing {
  const char* field;
  QString text;
  int error;
};

Typing TypingFor(Refusal r) {
  switch (r) {
    case Refusal::kBadNumber: return {"Text3", "abc", 3421};
    case Refusal::kTooLong: return {"Text2", "Riz " + QString(51, u'x'), 3163};
    case Refusal::kDuplicateKey: return {"Text2", "Riz rond", 3022};  // the third product's name
    case Refusal::kReadOnly: return {"Text3", "1,75", 3027};
    case Refusal::kChangedElsewhere: return {"Text3", "1,75", 3197};
  }
  return {};
}

// Where the window's products come from: the in-memory store, or a file
// whose key is Produit, in either version.
struct Store {
  const char* label;
  bool real_file;
  jet::JetVersion version = jet::JetVersion::kJet4;
};
void PrintTo(const Store& s, std::ostream* os) { *os << s.label; }

const QString kPriceSetElsewhere = "9,9";

class UnsavedEditTest : public Form1OnRealFileTest, public ::testing::WithParamInterface<Store> {
 protected:
  // Opens Form1 afresh with the first product current, ready for `refusal`.
  // The products, in order: Riz basmati, a second one, Riz rond, ...
  void OpenFor(Refusal refusal) {
    form_.reset();
    other_.reset();
    box_ = std::make_shared<AnsweringMessageBox>();
    reporter_ = std::make_shared<RecordingReporter>();
    ended_with_.clear();
    if (!GetParam().real_file) {
      FakeTable t = ProductsTable();
      t.rows = {ProductRow(u"Riz", u"Riz basmati", 2.5, 2.64), ProductRow(u"Aliment", u"Pâtes", 1, 1.06),
                ProductRow(u"Riz", u"Riz rond", 1.75, 1.85), ProductRow(u"Aliment", u"Farine", 0.9, 0.95)};
      t.unique_column = 1;
      Open(std::move(t));
      second_ = QString::fromUtf8("Pâtes");
      if (refusal == Refusal::kChangedElsewhere) store_->ChangeBehindTheWindow(0, u"Prix HT", jet::Value::Currency(99000));
      rows_before_ = store_->rows();
      return;
    }
    fs::remove(desktop_.path().toStdString() + "/produits.mdb");
    ZORPA_OR_RETURN(PlaceFile({"keyed", FileSource::kKeyedOnProduct, "", GetParam().version}));
    platform::FormServices services;
    if (refusal == Refusal::kReadOnly) {
      // The file as a program that may not write it has it.
      services.open_store = [](const std::string& path) -> jet::Result<std::unique_ptr<platform::RecordStore>> {
        jet::OpenOptions read_only;
        read_only.read_only = true;
        ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Database> db, jet::Database::Open(path, read_only));
        return std::unique_ptr<platform::RecordStore>(new platform::JetRecordStore(std::move(db)));
      };
    }
    ZORPA_OR_RETURN(OpenWith(std::move(services)));
    ASSERT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
    second_ = QString::fromUtf8("Farine de blé");
    if (refusal == Refusal::kChangedElsewhere) {
      jet::Result<std::unique_ptr<platform::RecordStore>> other = platform::OpenRecordStore(file_);
      ASSERT_TRUE(other.ok()) << other.status().message();
      other_ = std::move(other).value();
      jet::Result<platform::Selection> rows = other_->Select(u"produits");
      ASSERT_TRUE(rows.ok()) << rows.status().message();
      const platform::Bookmark first = rows->rows->Next(1).value().at(0);
      ASSERT_TRUE(other_->Update(first, {{u"Prix HT", jet::Value::Currency(99000)}}, {}).ok());
    }
    bytes_before_ = FileBytes(file_);
  }

  // The in-memory store can be told to refuse each write.
  void RefuseTheNextWrite(Refusal refusal) {
    if (!GetParam().real_file && refusal == Refusal::kReadOnly) {
      store_->FailNext(StoreOperation::kUpdate,
                       jet::Status::ReadOnly("la base est ouverte en lecture seule : le fichier ne peut pas être écrit"));
    }
  }

  bool StoreUnchanged() const {
    return GetParam().real_file ? FileBytes(file_) == bytes_before_ : store_->rows() == rows_before_;
  }

  // Leaves the record by `path`; false when the close box was refused.
  bool Leave(Path path) {
    switch (path) {
      case Path::kBarMove: Navigate(NavigationMove::kNext); break;
      case Path::kPageDown: QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown); break;
      case Path::kTous: Click("Tous"); break;
      case Path::kRiz: Click("Riz"); break;
      case Path::kAliments: Click("Aliments"); break;
      case Path::kNouveau: Click("Nouveau"); break;
      case Path::kQuitter: Click("Quitter"); break;
      case Path::kCloseBox: return form_->close();
    }
    return true;
  }

  void ExpectTheQuestion(size_t asked, int error) {
    ASSERT_EQ(box_->prompts.size(), asked);
    const QString prompt = QString::fromStdU16String(box_->prompts.back());
    EXPECT_TRUE(prompt.contains(ErrorNumber(error))) << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("\n\nAbandonner les modifications de cet enregistrement") +
                                QChar(0x00A0) + "?"))
        << prompt.toStdString();
    EXPECT_EQ(box_->titles.back(), u"ZORPA");
    EXPECT_EQ(box_->styles.back(), platform::kStyleYesNo + platform::kStyleExclamation +
                                       platform::kStyleSecondDefault);
    EXPECT_TRUE(reporter_->reports.empty()) << "the refusal is in the question, not in a second box";
  }

  void RunCase(Path path, Refusal refusal) {
    SCOPED_TRACE(std::string(Name(path)) + ", " + Name(refusal));
    ZORPA_OR_RETURN(OpenFor(refusal));
    const Typing typing = TypingFor(refusal);
    QStringList stored = Fields();
    if (refusal == Refusal::kChangedElsewhere) stored[2] = kPriceSetElsewhere;
    const std::u16string source = form_->Data("Data").record_source();
    QLineEdit* field = form_->TextBoxNamed(typing.field).widget();
    field->setFocus();
    Type(typing.field, typing.text);
    const QStringList typed = Fields();

    // Non: nothing happens, the text and the focus stay.
    RefuseTheNextWrite(refusal);
    box_->Answer(platform::kAnswerNo);
    EXPECT_EQ(Leave(path), path != Path::kCloseBox);
    ExpectTheQuestion(1, typing.error);
    EXPECT_TRUE(StoreUnchanged());
    EXPECT_EQ(Fields(), typed);
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus is back in the field";
    EXPECT_EQ(form_->Data("Data").record_source(), source);
    EXPECT_FALSE(form_->Data("Data").Recordset().value()->IsNewRecordPending());
    EXPECT_TRUE(ended_with_.empty());
    EXPECT_TRUE(form_->isVisible());

    // Oui: the stored values come back, and the action takes place.
    RefuseTheNextWrite(refusal);
    box_->Answer(platform::kAnswerYes);
    EXPECT_TRUE(Leave(path));
    ExpectTheQuestion(2, typing.error);
    EXPECT_TRUE(StoreUnchanged());
    switch (path) {
      case Path::kBarMove:
      case Path::kPageDown:
        EXPECT_EQ(Field("Text2"), second_);
        Navigate(NavigationMove::kPrevious);
        EXPECT_EQ(Fields(), stored);
        break;
      case Path::kTous:
        EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits ");
        EXPECT_EQ(Fields(), stored);
        break;
      case Path::kRiz:
        EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits WHERE Catégorie='Riz'; ");
        EXPECT_EQ(Fields(), stored);
        break;
      case Path::kAliments:
        EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits WHERE Catégorie='Aliment';");
        EXPECT_EQ(Field("Text2"), second_);
        break;
      case Path::kNouveau:
        EXPECT_TRUE(form_->Data("Data").Recordset().value()->IsNewRecordPending());
        EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
        EXPECT_EQ(QApplication::focusWidget(), form_->Control("Text1"));
        break;
      case Path::kQuitter:
        EXPECT_EQ(ended_with_, std::vector<int>{0});
        EXPECT_EQ(Fields(), stored);
        break;
      case Path::kCloseBox:
        EXPECT_FALSE(form_->isVisible());
        EXPECT_EQ(Fields(), stored);
        break;
    }
    EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
    EXPECT_EQ(box_->prompts.size(), 2u) << "nothing typed is left to ask about";
    if (GetParam().real_file) {
      CloseWindow();
      EXPECT_TRUE(StoreUnchanged());
    }
  }

  QString second_;
  std::vector<std::vector<jet::Value>> rows_before_;
  std::string bytes_before_;
  std::unique_ptr<platform::RecordStore> other_;
};

// A file the program may not write says so once, beside the bar's caption,
// and SUPPRIMER says why it cannot delete instead of asking first.
TEST_P(UnsavedEditTest, AReadOnlyFileIsSaidAtOpeningAndSupprimerAsksNothing) {
  if (!GetParam().real_file) GTEST_SKIP() << "the in-memory store is never read-only";
  ZORPA_OR_RETURN(OpenFor(Refusal::kReadOnly));
  EXPECT_EQ(form_->Bar("Data")->Notice(), "lecture seule");
  EXPECT_EQ(form_->Bar("Data")->Caption(), QString(12, u' ') + "PRODUITS") << "the caption is the definition's";
  EXPECT_TRUE(box_->prompts.empty()) << "said once, without a box";
  Click("Supprimer");
  EXPECT_TRUE(box_->prompts.empty()) << "no question about a deletion that cannot happen";
  ASSERT_EQ(reporter_->reports.size(), 1u);
  EXPECT_EQ(platform::ShownErrorNumber(reporter_->reports[0]), 3027);
  EXPECT_TRUE(LastReport().contains(QString::fromUtf8("lecture seule"))) << LastReport().toStdString();
  EXPECT_TRUE(StoreUnchanged());
}

TEST_P(UnsavedEditTest, EachWayOfLeavingAsksOnceNonKeepsAndOuiDrops) {
  for (Refusal refusal : kRefusals) {
    for (Path path : kPaths) {
      RunCase(path, refusal);
      if (IsSkipped() || HasFatalFailure()) return;
    }
  }
  if (GetParam().real_file) ExpectFileSound();
}

// Escape in a field puts back its stored value; a second one puts back the
// whole record, which also ends a new record never saved. Nothing is written.
TEST_P(UnsavedEditTest, OneEscapeUndoesTheFieldTwoTheRecord) {
  const struct {
    bool new_record;
    int escapes;
    QStringList expected;  // empty: the stored values of the first product
    bool still_new;
  } cases[] = {
      {false, 1, {"Riz", "Riz long", "2,5", "2,64"}, false},
      {false, 2, {}, false},
      {true, 1, {"Aliment", "Semoule", "", ""}, true},
      {true, 2, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.new_record ? "new record, " : "edited record, ") + std::to_string(c.escapes));
    ZORPA_OR_RETURN(OpenFor(Refusal::kBadNumber));
    const QStringList stored = Fields();
    if (c.new_record) {
      Click("Nouveau");
      Type("Text1", "Aliment");
      Type("Text2", "Semoule");
    } else {
      Type("Text2", "Riz long");
    }
    QLineEdit* field = form_->TextBoxNamed("Text3").widget();
    field->setFocus();
    Type("Text3", "3");
    for (int i = 0; i < c.escapes; ++i) QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(Fields(), c.expected.isEmpty() ? stored : c.expected);
    EXPECT_EQ(form_->Data("Data").Recordset().value()->IsNewRecordPending(), c.still_new);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(StoreUnchanged());
    // What is left is written by the next move, and only that.
    Navigate(NavigationMove::kNext);
    EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
    EXPECT_TRUE(box_->prompts.empty());
    EXPECT_EQ(StoreUnchanged(), c.escapes == 2);
  }
}

// Tab from Text4 reaches the buttons in their order; Enter presses the one
// with the focus, as Space does.
TEST_P(UnsavedEditTest, EnterPressesTheButtonReachedByTab) {
  ZORPA_OR_RETURN(OpenFor(Refusal::kBadNumber));
  std::map<QString, int> clicks;
  for (const char* name : {"Tous", "Nouveau", "Enregistrer", "Supprimer", "Riz", "Aliments", "Quitter"}) {
    QObject::connect(form_->Button(name), &QPushButton::clicked, [&clicks, name] { ++clicks[name]; });
  }
  box_->Answer(platform::kAnswerNo);
  form_->TextBoxNamed("Text4").widget()->setFocus();
  const struct {
    const char* button;
    Qt::Key key;
  } presses[] = {{"Tous", Qt::Key_Return},      {"Nouveau", Qt::Key_Enter}, {"Enregistrer", Qt::Key_Return},
                 {"Supprimer", Qt::Key_Return}, {"Riz", Qt::Key_Enter},     {"Aliments", Qt::Key_Return},
                 {"Quitter", Qt::Key_Return}};
  int pressed = 0;
  for (const auto& p : presses) {
    SCOPED_TRACE(p.button);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form_->Control(p.button));
    QTest::keyClick(QApplication::focusWidget(), p.key);
    EXPECT_EQ(clicks[p.button], 1);
    EXPECT_EQ(static_cast<int>(clicks.size()), ++pressed) << "no other button";
    if (p.button == std::string("Nouveau")) {
      // Escape in the untouched Text1 ends the new record.
      ASSERT_EQ(QApplication::focusWidget(), form_->Control("Text1"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      EXPECT_FALSE(form_->Data("Data").Recordset().value()->IsNewRecordPending());
      form_->Button(p.button)->setFocus();
    }
  }
  EXPECT_EQ(form_->Data("Data").record_source(), u"SELECT * FROM produits WHERE Catégorie='Aliment';");
  ASSERT_EQ(box_->prompts.size(), 1u) << "SUPPRIMER asked its question";
  EXPECT_EQ(box_->titles[0], u"Confirmation de la suppression d'un donnée");
  EXPECT_EQ(ended_with_, std::vector<int>{0});
  EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
}

// The current record deleted by another program: its save is refused (3167),
// Non keeps the text, Oui lets the action go on from the records still there.
TEST_P(UnsavedEditTest, ARecordDeletedElsewhereAsksAndOuiGoesOn) {
  for (Path path : {Path::kBarMove, Path::kNouveau, Path::kQuitter}) {
    SCOPED_TRACE(Name(path));
    ZORPA_OR_RETURN(OpenFor(Refusal::kBadNumber));
    if (GetParam().real_file) {
      jet::Result<std::unique_ptr<platform::RecordStore>> other = platform::OpenRecordStore(file_);
      ASSERT_TRUE(other.ok()) << other.status().message();
      jet::Result<platform::Selection> rows = (*other)->Select(u"produits");
      ASSERT_TRUE(rows.ok()) << rows.status().message();
      ASSERT_TRUE((*other)->Delete(rows->rows->Next(1).value().at(0), {}).ok());
      bytes_before_ = FileBytes(file_);
    } else {
      store_->DeleteBehindTheWindow(0);
      rows_before_ = store_->rows();
    }
    Type("Text3", "1,75");
    const QStringList typed = Fields();

    box_->Answer(platform::kAnswerNo);
    Leave(path);
    ExpectTheQuestion(1, 3167);
    EXPECT_EQ(Fields(), typed);
    EXPECT_TRUE(StoreUnchanged());
    EXPECT_TRUE(ended_with_.empty());

    box_->Answer(platform::kAnswerYes);
    Leave(path);
    ExpectTheQuestion(2, 3167);
    EXPECT_TRUE(StoreUnchanged());
    switch (path) {
      case Path::kBarMove: EXPECT_EQ(Field("Text2"), second_); break;
      case Path::kNouveau:
        EXPECT_TRUE(form_->Data("Data").Recordset().value()->IsNewRecordPending());
        EXPECT_EQ(Fields(), QStringList({"", "", "", ""}));
        break;
      default: EXPECT_EQ(ended_with_, std::vector<int>{0}); break;
    }
    EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
  }
}

// A desktop session that is ending, and that gives the program its turn to
// ask the user, or not.
struct EndingSession : platform::SessionEnd {
  bool may_ask = true;
  int turns_asked = 0;
  bool refused = false;
  bool MayAsk() override {
    ++turns_asked;
    return may_ask;
  }
  void Refuse() override { refused = true; }
};

// The session ending saves typed text as QUITTER does; only a refused save
// asks for the turn to talk to the user, and Non or no turn refuses the end.
TEST_P(UnsavedEditTest, TheSessionEndingAsksOnlyAboutARefusedSave) {
  const struct {
    const char* label;
    QString price;  // typed into Prix HT; empty: nothing typed
    bool may_ask;
    int answer;
    bool asked;
    bool refused;
  } cases[] = {
      {"nothing typed", "", true, platform::kAnswerNo, false, false},
      {"a price that saves", "1,75", true, platform::kAnswerNo, false, false},
      {"a refused price, Non", "abc", true, platform::kAnswerNo, true, true},
      {"a refused price, Oui", "abc", true, platform::kAnswerYes, true, false},
      {"a refused price, no turn to ask", "abc", false, platform::kAnswerYes, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ZORPA_OR_RETURN(OpenFor(Refusal::kBadNumber));
    const QStringList stored = Fields();
    QLineEdit* field = form_->TextBoxNamed("Text3").widget();
    field->setFocus();
    if (!c.price.isEmpty()) Type("Text3", c.price);
    const QStringList typed = Fields();
    box_->Answer(c.answer);
    EndingSession session;
    session.may_ask = c.may_ask;
    form_->EndOfSession(session);

    EXPECT_EQ(session.turns_asked, c.price == "abc" ? 1 : 0);
    EXPECT_EQ(session.refused, c.refused);
    ASSERT_EQ(box_->prompts.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_TRUE(QString::fromStdU16String(box_->prompts[0]).contains(ErrorNumber(3421)));
    }
    EXPECT_EQ(Fields(), c.asked && c.answer == platform::kAnswerYes ? stored : typed);
    EXPECT_EQ(StoreUnchanged(), c.price != "1,75");
    if (c.refused) {
      EXPECT_EQ(QApplication::focusWidget(), field);
    }
    EXPECT_TRUE(reporter_->reports.empty()) << LastReport().toStdString();
    EXPECT_TRUE(ended_with_.empty()) << "the session, not the window, ends the program";
  }
}

const Store kStores[] = {
    {"in_memory", false},
    {"keyed_jet3", true, jet::JetVersion::kJet3},
    {"keyed_jet4", true, jet::JetVersion::kJet4},
};

INSTANTIATE_TEST_SUITE_P(Stores, UnsavedEditTest, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zorpa::app::testing
