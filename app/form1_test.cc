#include <QFontInfo>
#include <QTimer>
#include <QLineEdit>

#include "app/form1_definition.h"
#include "app/form1_test_fixture.h"
#include "platform/window/colour.h"
#include "platform/window/twips.h"

namespace zorpa::app::testing {
namespace {

using platform::ControlKind;
using platform::testing::ProductRow;
using platform::testing::ProductsTable;

FakeTable TwoProducts() {
  FakeTable t = ProductsTable();
  t.rows = {ProductRow(u"Riz", u"Riz basmati", 2.5, 2.64), ProductRow(u"Aliment", u"Pâtes", 1, 1.06)};
  return t;
}

QString Caption(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  if (auto* bar = dynamic_cast<platform::NavigationBar*>(w)) return bar->Caption();
  return static_cast<QLineEdit*>(w)->text();
}

TEST_F(Form1Test, EveryControlStandsWhereItsDefinitionPutsIt) {
  Open(TwoProducts());
  EXPECT_EQ(form_->windowTitle(), "ZORPA");
  EXPECT_EQ(form_->size(), QSize(470, 408));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "the frame keeps its size";
  EXPECT_EQ(form_->palette().color(QPalette::Window), QColor(0, 0, 128));
  int count = 0;
  for (const platform::ControlDefinition& c : Form1Definition().controls) {
    SCOPED_TRACE(std::string(c.name));
    QWidget* w = form_->Control(c.name);
    EXPECT_EQ(w->geometry(), QRect(c.left / 15, c.top / 15, c.width / 15, c.height / 15));
    EXPECT_TRUE(form_->rect().contains(w->geometry()));
    if (c.kind != ControlKind::kTextBox) EXPECT_EQ(Caption(w), QString::fromUtf8(c.caption));
    ++count;
  }
  EXPECT_EQ(count, 16);
  const auto& controls = Form1Definition().controls;
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(form_->Control(controls[i].name)->geometry().intersects(
          form_->Control(controls[j].name)->geometry()))
          << controls[i].name << " overlaps " << controls[j].name;
    }
  }
  EXPECT_EQ(form_->Label("Label2")->text(), QString::fromUtf8("Catégorie :"));
  EXPECT_EQ(form_->Button("Enregistrer")->text(), "ENREGISTRER");
  const QString bar_caption = form_->Bar("Data")->Caption();
  EXPECT_EQ(bar_caption.size(), 20);
  EXPECT_EQ(bar_caption, QString(12, u' ') + "PRODUITS");
}

TEST_F(Form1Test, ColoursAndFontsAreThoseOfTheDefinition) {
  Open(TwoProducts());
  const QString face_used = QFontInfo(form_->Label("Label1")->font()).family();
  EXPECT_TRUE(face_used == "Liberation Sans" || face_used == "DejaVu Sans") << face_used.toStdString();
  for (const char* name : {"Label1", "Label2", "Label4", "Label5"}) {
    QLabel* label = form_->Label(name);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 255, 0)) << name;
    EXPECT_FALSE(label->autoFillBackground()) << name << " lets the navy show through";
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 13.5) << name;
    EXPECT_EQ(label->font().weight(), QFont::Normal) << name;
    EXPECT_FALSE(label->font().italic() || label->font().underline() || label->font().strikeOut());
  }
  const QPalette default_field = QLineEdit().palette();
  EXPECT_EQ(form_->TextBoxNamed("Text1").widget()->palette().color(QPalette::Base), QColor(255, 255, 255));
  for (const char* name : {"Text2", "Text3", "Text4"}) {
    EXPECT_EQ(form_->TextBoxNamed(name).widget()->palette().color(QPalette::Base),
              default_field.color(QPalette::Base))
        << name;
  }
  platform::NavigationBar* bar = form_->Bar("Data");
  EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_TRUE(bar->autoFillBackground());
  EXPECT_EQ(bar->caption_label()->palette().color(QPalette::WindowText), QColor(192, 0, 0));
  const QFont bar_font = bar->caption_label()->font();
  EXPECT_DOUBLE_EQ(bar_font.pointSizeF(), 12);
  EXPECT_EQ(bar_font.weight(), QFont::Bold);
  EXPECT_TRUE(bar_font.italic());
}

TEST_F(Form1Test, TabFollowsTheFocusOrderAndComesBackToText1) {
  Open(TwoProducts());
  ASSERT_EQ(QApplication::focusWidget(), form_->Control("Text1")) << "focus starts in Text1";
  const char* expected[] = {"Text2", "Text3",    "Text4",    "Tous",    "Nouveau", "Enregistrer",
                            "Supprimer", "Riz", "Aliments", "Quitter", "Text1"};
  for (const char* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), next);
  }
  EXPECT_EQ(form_->Bar("Data")->focusPolicy(), Qt::NoFocus);
  for (auto move : {platform::NavigationMove::kFirst, platform::NavigationMove::kLast}) {
    EXPECT_EQ(form_->Bar("Data")->button(move)->focusPolicy(), Qt::NoFocus);
  }
  Navigate(platform::NavigationMove::kNext);
  EXPECT_EQ(QApplication::focusWidget(), form_->Control("Text1")) << "the bar leaves the focus alone";
}

TEST_F(Form1Test, EnterAndEscapeInAFieldPressNoButton) {
  Open(TwoProducts());
  int clicks = 0;
  for (const platform::ControlDefinition& c : Form1Definition().controls) {
    if (c.kind != ControlKind::kCommandButton) continue;
    QPushButton* b = form_->Button(c.name);
    EXPECT_FALSE(b->isDefault() || b->autoDefault()) << c.name;
    EXPECT_EQ(b->text().indexOf('&'), -1) << "no access key on " << c.name;
    QObject::connect(b, &QPushButton::clicked, [&clicks] { ++clicks; });
  }
  for (const char* field : {"Text1", "Text4"}) {
    QLineEdit* edit = form_->TextBoxNamed(field).widget();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(edit, key);
  }
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(store_->selected_sources().size(), 1u) << "no filter ran";
}

TEST_F(Form1Test, OpensTheFileOnTheDesktopAndShowsTheFirstProduct) {
  Open(TwoProducts());
  EXPECT_EQ(opened_path(), desktop_.path().toStdString() + "/produits.mdb");
  EXPECT_EQ(store_->selected_sources(), std::vector<std::u16string>{u"produits"});
  EXPECT_EQ(Fields(), QStringList({"Riz", "Riz basmati", "2,5", "2,64"}));
  EXPECT_TRUE(reporter_->reports.empty());
}

TEST_F(Form1Test, NavigationBarMovesThroughTheProductsAndStopsAtTheEnds) {
  Open(TwoProducts());
  using platform::NavigationMove;
  Navigate(NavigationMove::kPrevious);
  EXPECT_EQ(Field("Text2"), "Riz basmati") << "at the first record the move stays there";
  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes"));
  Navigate(NavigationMove::kNext);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes"));
  Navigate(NavigationMove::kFirst);
  EXPECT_EQ(Field("Text2"), "Riz basmati");
  Navigate(NavigationMove::kLast);
  EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes"));
  EXPECT_TRUE(reporter_->reports.empty());
}

// The keys move as the bar's buttons do, from a field or a button, and leave
// the focus and the field's text where they were; Home and End alone, and
// plain letters, stay the field's own.
TEST_F(Form1Test, PageAndCtrlHomeEndKeysMoveAsTheBarFromAnyControl) {
  FakeTable t = TwoProducts();
  t.rows.push_back(ProductRow(u"Riz", u"Riz rond", 1.75, 1.85));
  Open(std::move(t));
  struct Case {
    const char* control;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* product;  // shown after the key
  };
  const Case cases[] = {
      {"Text1", Qt::Key_PageDown, Qt::NoModifier, "Pâtes"},
      {"Text3", Qt::Key_PageDown, Qt::NoModifier, "Riz rond"},
      {"Enregistrer", Qt::Key_PageDown, Qt::NoModifier, "Riz rond"},  // stays at the last
      {"Quitter", Qt::Key_PageUp, Qt::NoModifier, "Pâtes"},
      {"Text2", Qt::Key_Home, Qt::ControlModifier, "Riz basmati"},
      {"Supprimer", Qt::Key_End, Qt::ControlModifier, "Riz rond"},
      {"Text4", Qt::Key_PageUp, Qt::KeypadModifier, "Pâtes"},
      {"Text2", Qt::Key_Home, Qt::NoModifier, "Pâtes"},  // the field's own: no move
      {"Text2", Qt::Key_End, Qt::ShiftModifier, "Pâtes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + QKeySequence(c.key | c.modifiers).toString().toStdString());
    QWidget* control = form_->Control(c.control);
    control->setFocus();
    QTest::keyClick(control, c.key, c.modifiers);
    EXPECT_EQ(Field("Text2"), QString::fromUtf8(c.product));
    EXPECT_EQ(QApplication::focusWidget(), control);
  }
  EXPECT_TRUE(reporter_->reports.empty());
  EXPECT_EQ(store_->selected_sources().size(), 1u) << "no button was pressed";
}

// No file where the window looks: one box says where, and offers the example
// (the default) or to close. Fermer ends the program and makes nothing;
// Créer makes the example there and the window shows it at once.
TEST_F(Form1Test, AMissingFileOffersTheExampleOrToClose) {
  const std::string path = desktop_.path().toStdString() + "/produits.mdb";
  for (const int answer : {platform::kAnswerNo, platform::kAnswerYes}) {
    SCOPED_TRACE(answer == platform::kAnswerYes ? "Créer" : "Fermer");
    QFile::remove(QString::fromStdString(path));
    box_ = std::make_shared<AnsweringMessageBox>(answer);
    reporter_ = std::make_shared<RecordingReporter>();
    ended_with_.clear();
    std::vector<std::string> made;
    platform::FormServices services;
    services.create_example = [&made](const std::string& where) {
      made.push_back(where);
      QFile file(QString::fromStdString(where));
      return file.open(QIODevice::WriteOnly) ? jet::Status::Ok() : jet::Status::IoError("pas de fichier");
    };
    services.open_store = [](const std::string&) -> jet::Result<std::unique_ptr<platform::RecordStore>> {
      return std::unique_ptr<platform::RecordStore>(new FakeRecordStore(TwoProducts()));
    };
    OpenWith(std::move(services));
    ASSERT_EQ(box_->prompts.size(), 1u);
    const QString prompt = QString::fromStdU16String(box_->prompts[0]);
    EXPECT_TRUE(prompt.contains(QString::fromStdString(path))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QString::fromUtf8("copiez-la à cette place"))) << prompt.toStdString();
    EXPECT_EQ(box_->choices.at(0), (std::vector<std::u16string>{u"Créer une base d'exemple", u"Fermer"}));
    EXPECT_TRUE(reporter_->reports.empty());
    if (answer == platform::kAnswerNo) {
      EXPECT_TRUE(made.empty());
      EXPECT_EQ(ended_with_, std::vector<int>{0});
      EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    } else {
      EXPECT_EQ(made, std::vector<std::string>{path});
      EXPECT_TRUE(ended_with_.empty());
      EXPECT_EQ(Fields(), QStringList({"Riz", "Riz basmati", "2,5", "2,64"}));
      Navigate(platform::NavigationMove::kNext);
      EXPECT_EQ(Field("Text2"), QString::fromUtf8("Pâtes"));
    }
  }
}

}  // namespace
}  // namespace zorpa::app::testing

namespace zorpa::app::testing {
namespace {

TEST_F(Form1Test, QuitterEndsTheProgramAtOnce) {
  FakeTable t = platform::testing::ProductsTable();
  t.rows = {platform::testing::ProductRow(u"Riz", u"Riz rond", 1.5, 1.58)};
  real_end_ = true;
  Open(std::move(t));
  QTimer::singleShot(0, [this] { Click("Quitter"); });
  // A second timer would fail the test if the loop were still running; it is
  // this test's own, so that it cannot go off in a later test's event loop.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "QUITTER did not end the event loop";
    QCoreApplication::exit(1);
  });
  watchdog.start(2000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(box_->prompts.size(), 0u) << "nothing is asked";
}

TEST_F(Form1Test, TextTypedBeforeTheEndIsWrittenOrAsked) {
  FakeTable t = platform::testing::ProductsTable();
  t.rows = {platform::testing::ProductRow(u"Riz", u"Riz rond", 1.5, 1.58)};
  Open(std::move(t));
  Type("Text2", "Riz long");
  EXPECT_TRUE(form_->FinishEditing().ok());
  EXPECT_EQ(store_->ColumnTexts(u"Produit")[0], u"Riz long");
  EXPECT_TRUE(box_->prompts.empty()) << "a save that works asks nothing";
  Type("Text3", "cher");
  box_->Answer(platform::kAnswerNo);
  EXPECT_EQ(form_->FinishEditing().code(), jet::Code::kCancelled);
  EXPECT_EQ(box_->prompts.size(), 1u);
  EXPECT_TRUE(reporter_->reports.empty());
  EXPECT_EQ(Field("Text3"), "cher");
}

}  // namespace
}  // namespace zorpa::app::testing
