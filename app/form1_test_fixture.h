// Form1 over an in-memory product table, in a desktop folder of its own, with
// a message box that answers as told and a report that records.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/form1.h"
#include "platform/data/testing/fake_record_store.h"
#include "platform/testing/window_test_support.h"

namespace zorpa::app::testing {

using platform::testing::AnsweringMessageBox;
using platform::testing::FakeRecordStore;
using platform::testing::FakeTable;
using platform::testing::RecordingReporter;

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::EnsureApplication(); }

  // Opens Form1 on `table`, placed as produits.mdb on the desktop (the file
  // exists, empty; the fake store stands for what the engine reads in it).
  void Open(FakeTable table) {
    ASSERT_TRUE(desktop_.isValid());
    QFile file(desktop_.path() + "/produits.mdb");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto store = std::make_unique<FakeRecordStore>(std::move(table));
    store_ = store.get();
    auto pending = std::make_shared<std::unique_ptr<platform::RecordStore>>(std::move(store));
    platform::FormServices services;
    services.open_store = [pending](const std::string& path) -> jet::Result<std::unique_ptr<platform::RecordStore>> {
      opened_path() = path;
      return std::move(*pending);
    };
    OpenWith(std::move(services));
  }

  void OpenWith(platform::FormServices services) {
    services.desktop = desktop_.path().toStdString();
    services.message_box = box_;
    services.reporter = reporter_;
    if (!real_end_) services.end_program = [this](int code) { ended_with_.push_back(code); };
    form_ = CreateForm1(std::move(services));
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    form_->ReportStartFailures();
  }

  static std::string& opened_path() {
    static std::string path;
    return path;
  }

  QString Field(const char* name) const { return form_->TextBoxNamed(name).widget()->text(); }
  QStringList Fields() const { return {Field("Text1"), Field("Text2"), Field("Text3"), Field("Text4")}; }
  void Type(const char* name, const QString& text) { form_->TextBoxNamed(name).widget()->setText(text); }
  void Click(const char* button) { QTest::mouseClick(form_->Button(button), Qt::LeftButton); }
  void Navigate(platform::NavigationMove move) {
    QTest::mouseClick(form_->Bar("Data")->button(move), Qt::LeftButton);
  }

  QTemporaryDir desktop_;
  FakeRecordStore* store_ = nullptr;
  std::shared_ptr<AnsweringMessageBox> box_ = std::make_shared<AnsweringMessageBox>();
  std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
  std::unique_ptr<platform::Form> form_;
  std::vector<int> ended_with_;  // each end of the program asked for, with its code
  bool real_end_ = false;        // true: the program's end is the event loop's
};

}  // namespace zorpa::app::testing
