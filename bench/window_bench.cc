// How long Form1 takes to show its first product, against an empty Qt window
// of the same size measured in the same run; and how long a RIZ click takes.
//
//   window_bench [file.mdb]
//
// With a file (the 1,000,000-row demo file of `zorpa-db demo`, say) the window
// reads it through the engine's store; without one, or while the engine is
// not wired in, it runs over an in-memory table of 1,000,000 products, which
// measures the window and its data control alone.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/form1.h"
#include "platform/testing/fake_record_store.h"
#include "platform/testing/window_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zorpa;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double EmptyWindowSeconds() {
  const Clock::time_point start = Clock::now();
  QWidget empty;
  empty.setFixedSize(470, 408);
  empty.show();
  (void)QTest::qWaitForWindowExposed(&empty);
  QApplication::processEvents();
  return SecondsSince(start);
}

std::unique_ptr<platform::RecordStore> MillionProducts() {
  platform::testing::FakeTable table = platform::testing::ProductsTable();
  table.rows.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    table.rows.push_back(platform::testing::ProductRow(i % 3 == 0 ? u"Riz" : u"Aliment",
                                                       u"Produit " + std::u16string(1, u'A' + i % 26),
                                                       1 + i % 100, 1.06 * (1 + i % 100)));
  }
  return std::make_unique<platform::testing::FakeRecordStore>(std::move(table));
}

}  // namespace

int main(int argc, char** argv) {
  platform::testing::EnsureApplication();
  QTemporaryDir desktop;
  const std::string file = desktop.path().toStdString() + "/produits.mdb";
  std::string store_used = "une table en mémoire de 1 000 000 produits";
  platform::FormServices services;
  services.desktop = desktop.path().toStdString();
  services.reporter = std::make_shared<platform::testing::RecordingReporter>();
  std::shared_ptr<std::unique_ptr<platform::RecordStore>> fake;
  if (argc > 1 && std::filesystem::exists(argv[1])) {
    std::filesystem::create_symlink(std::filesystem::absolute(argv[1]), file);
    store_used = argv[1];
  } else {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f) std::fclose(f);
    fake = std::make_shared<std::unique_ptr<platform::RecordStore>>(MillionProducts());
    services.open_store = [fake](const std::string&) -> jet::Result<std::unique_ptr<platform::RecordStore>> {
      return std::move(*fake);
    };
  }

  (void)EmptyWindowSeconds();  // the first window pays for fonts and styles
  const double empty = EmptyWindowSeconds();

  const Clock::time_point start = Clock::now();
  std::unique_ptr<platform::Form> form1 = app::CreateForm1(services);
  form1->show();
  (void)QTest::qWaitForWindowExposed(form1.get());
  QApplication::processEvents();
  const double shown = SecondsSince(start);
  const QString first = form1->TextBoxNamed("Text2").widget()->text();

  auto* reporter = static_cast<platform::testing::RecordingReporter*>(&form1->reporter());
  if (!reporter->reports.empty()) {
    std::printf("échec à l'ouverture : %s\n", reporter->reports[0].message().c_str());
    return 1;
  }

  const Clock::time_point click = Clock::now();
  QTest::mouseClick(form1->Button("Riz"), Qt::LeftButton);
  QApplication::processEvents();
  const double filtered = SecondsSince(click);

  std::printf("données : %s\n", store_used.c_str());
  std::printf("fenêtre vide            : %8.3f s\n", empty);
  std::printf("Form1, premier produit  : %8.3f s  (%+.3f s, « %s »)\n", shown, shown - empty,
              first.toStdString().c_str());
  std::printf("clic sur RIZ            : %8.3f s  (« %s »)\n", filtered,
              form1->TextBoxNamed("Text2").widget()->text().toStdString().c_str());
  return 0;
}
