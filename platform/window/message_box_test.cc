#include "platform/window/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/testing/window_test_support.h"

namespace zorpa::platform {
namespace {

// Runs `inspect` on the box once it is up, from inside its modal loop.
void WhenTheBoxIsUp(std::function<void(QMessageBox*)> inspect) {
  QTimer::singleShot(0, [inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    inspect(box);
  });
}

class QtMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    window_ = std::make_unique<QWidget>();
    box_ = std::make_unique<QtMessageBox>(window_.get());
  }
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<QtMessageBox> box_;
};

TEST_F(QtMessageBoxTest, AsksWithOuiAsDefaultNonAndNoIcon) {
  WhenTheBoxIsUp([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Confirmation de la suppression d'un donnée"));
    EXPECT_EQ(box->text(), QString::fromUtf8("Etes-vous sûr de vouloir effacer cette donnée?"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(box->defaultButton()->text(), "Oui");
    EXPECT_EQ(box->escapeButton()->text(), "Non");
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(box_->Show(u"Etes-vous sûr de vouloir effacer cette donnée?", kStyleYesNo,
                      u"Confirmation de la suppression d'un donnée"),
            kAnswerYes);
}

TEST_F(QtMessageBoxTest, EscapeAndNonBothAnswerNo) {
  WhenTheBoxIsUp([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(box_->Show(u"?", kStyleYesNo, u"t"), kAnswerNo);
  WhenTheBoxIsUp([](QMessageBox* box) { box->escapeButton()->click(); });
  EXPECT_EQ(box_->Show(u"?", kStyleYesNo, u"t"), kAnswerNo);
}

TEST_F(QtMessageBoxTest, TheAbandonQuestionHasNonAsDefaultAndTheWarningIcon) {
  WhenTheBoxIsUp([](QMessageBox* box) {
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->defaultButton()->text(), "Non");
    EXPECT_EQ(box->escapeButton()->text(), "Non");
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(box_->Show(u"?", kStyleYesNo + kStyleExclamation + kStyleSecondDefault, u"ZORPA"), kAnswerNo);
  WhenTheBoxIsUp([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(box_->Show(u"?", kStyleYesNo + kStyleExclamation + kStyleSecondDefault, u"ZORPA"), kAnswerNo);
  WhenTheBoxIsUp([](QMessageBox* box) { box->buttons().front()->click(); });
  EXPECT_EQ(box_->Show(u"?", kStyleYesNo + kStyleExclamation + kStyleSecondDefault, u"ZORPA"), kAnswerYes);
}

// Every failure in one form, the sentence first and its number, given by the
// engine or by its kind, at the end; no line break inside « » or before a colon.
TEST(FailureTextTest, OneFormWithTheJetNumberAndFrenchSpacing) {
  const QString nbsp(QChar(0x00A0));
  const struct {
    jet::Status status;
    QString shown;
  } cases[] = {
      {jet::Status::NotFound("aucun enregistrement en cours", 3021), "Aucun enregistrement en cours. (erreur 3021)"},
      {jet::Status::IoError("le disque est plein"), "Le disque est plein. (erreur 3043)"},
      {jet::Status::ReadOnly("la base « a.mdb » est ouverte en lecture seule : le dossier « /x » ne peut pas être écrit"),
       QString::fromUtf8("La base «") + nbsp + "a.mdb" + nbsp + QString::fromUtf8("» est ouverte en lecture seule") +
           nbsp + QString::fromUtf8(": le dossier «") + nbsp + "/x" + nbsp +
           QString::fromUtf8("» ne peut pas être écrit. (erreur 3027)")},
      {jet::Status::Conflict("modifié ; revenez-y"), "Modifié" + nbsp + "; revenez-y. (erreur 3197)"},
      {jet::Status::Busy("qui écrit ?"), "Qui écrit" + nbsp + "? (erreur 3218)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.message());
    EXPECT_EQ(FailureText(c.status), c.shown);
  }
  EXPECT_EQ(AbandonPrompt(jet::Status::InvalidArgument("la valeur « abc » ne convient pas", 3421)),
            QString::fromUtf8("La valeur «") + nbsp + "abc" + nbsp +
                QString::fromUtf8("» ne convient pas. (erreur 3421)\n\nAbandonner les modifications de cet "
                                  "enregistrement") +
                nbsp + "?");
}

}  // namespace
}  // namespace zorpa::platform
