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

TEST(FailureTextTest, GivesTheJetNumberWhenThereIsOne) {
  EXPECT_EQ(FailureText(jet::Status::NotFound("aucun enregistrement en cours", 3021)),
            "Erreur 3021 : Aucun enregistrement en cours.");
  EXPECT_EQ(FailureText(jet::Status::IoError("le disque est plein")), "Le disque est plein.");
}

}  // namespace
}  // namespace zorpa::platform
