// How long Form1 takes to show its first product, against an empty Qt window
// of the same size measured in the same run; then what the buttons cost on
// the same file: a RIZ click, the last rice, TOUS and the last product.
//
//   window_bench [file.mdb] [runs]
//
// With a file (the 1,000,000-row demo file of `zorpa-db demo`, say) the window
// reads it through the engine's store; without one it runs over an in-memory
// table of 1,000,000 products, which measures the window and its data control
// alone.
//
// Each figure runs until the window is painted: a grab() draws every control
// into an image, so the offscreen platform (which shows a window without
// drawing it) pays for the painting a screen would. Every step runs `runs`
// times (5 by default); the fastest and the median are printed. The file is
// read from the system's cache after the first run.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "platform/data/testing/fake_record_store.h"
#include "platform/testing/window_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zorpa;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shows `w` and draws it once, as a screen would.
void ShowAndPaint(QWidget& w) {
  w.show();
  (void)QTest::qWaitForWindowExposed(&w);
  QApplication::processEvents();
  (void)w.grab();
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

struct Figure {
  const char* name;
  const char* key;  // its name=value name
  std::vector<double> seconds;
  std::string shown;  // the product on screen after the last run

  double Fastest() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// printf pads bytes, not letters.
std::string Padded(const std::string& s, size_t width) {
  size_t letters = 0;
  for (unsigned char c : s) letters += (c & 0xC0) != 0x80;
  return s + std::string(width > letters ? width - letters : 0, ' ');
}

std::string Text2(platform::Form& form1) { return form1.TextBoxNamed("Text2").widget()->text().toStdString(); }

bool Failed(platform::Form& form1, const char* step) {
  auto* reporter = static_cast<platform::testing::RecordingReporter*>(&form1.reporter());
  if (reporter->reports.empty()) return false;
  std::printf("échec (%s) : %s\n", step, reporter->reports[0].message().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::testing::EnsureApplication();
  QTemporaryDir desktop;
  const std::string file = desktop.path().toStdString() + "/produits.mdb";
  const bool on_file = argc > 1 && std::filesystem::exists(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (on_file) {
    std::filesystem::create_symlink(std::filesystem::absolute(argv[1]), file);
  } else {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f) std::fclose(f);
  }
  // A new set of services for each window: the in-memory table is made before
  // the clock starts, as a file would already be on the disk.
  auto services = [&]() {
    platform::FormServices s;
    s.desktop = desktop.path().toStdString();
    s.reporter = std::make_shared<platform::testing::RecordingReporter>();
    if (!on_file) {
      auto fake = std::make_shared<std::unique_ptr<platform::RecordStore>>(MillionProducts());
      s.open_store = [fake](const std::string&) -> jet::Result<std::unique_ptr<platform::RecordStore>> {
        return std::move(*fake);
      };
    }
    return s;
  };

  {  // the first window pays for fonts and styles
    QWidget warm_up;
    warm_up.setFixedSize(470, 408);
    ShowAndPaint(warm_up);
  }

  Figure empty{"fenêtre vide", "empty_window", {}, ""}, first{"Form1, premier produit", "first_product", {}, ""},
      riz{"clic sur RIZ", "riz_click", {}, ""}, last_rice{"RIZ puis dernier", "riz_last", {}, ""},
      tous{"clic sur TOUS", "tous_click", {}, ""}, last{"TOUS puis dernier", "tous_last", {}, ""};
  for (int run = 0; run < runs; ++run) {
    Clock::time_point start = Clock::now();
    {
      QWidget w;
      w.setFixedSize(470, 408);
      ShowAndPaint(w);
      empty.seconds.push_back(SecondsSince(start));
    }

    platform::FormServices s = services();
    start = Clock::now();
    std::unique_ptr<platform::Form> form1 = app::CreateForm1(std::move(s));
    ShowAndPaint(*form1);
    first.seconds.push_back(SecondsSince(start));
    first.shown = Text2(*form1);
    if (Failed(*form1, "ouverture")) return 1;

    // Each step: a click, then the window painted with its result.
    auto step = [&](Figure& figure, const std::function<void()>& click) {
      const Clock::time_point at = Clock::now();
      click();
      QApplication::processEvents();
      (void)form1->grab();
      figure.seconds.push_back(SecondsSince(at));
      figure.shown = Text2(*form1);
    };
    auto bar_last = [&] { QTest::mouseClick(form1->Bar("Data")->button(platform::NavigationMove::kLast), Qt::LeftButton); };
    step(riz, [&] { QTest::mouseClick(form1->Button("Riz"), Qt::LeftButton); });
    step(last_rice, bar_last);
    step(tous, [&] { QTest::mouseClick(form1->Button("Tous"), Qt::LeftButton); });
    step(last, bar_last);
    if (Failed(*form1, "boutons")) return 1;
  }

  std::printf("données : %s ; %d passages : le premier, le plus rapide, la médiane\n",
              on_file ? argv[1] : "une table en mémoire de 1 000 000 produits", runs);
  for (const Figure* f : {&empty, &first, &riz, &last_rice, &tous, &last}) {
    std::printf("%s : %7.3f s  %7.3f s  %7.3f s", Padded(f->name, 24).c_str(), f->seconds.front(), f->Fastest(),
                f->Median());
    if (f == &first)
      std::printf("  (sur la fenêtre vide : %+.3f s au premier passage, %+.3f s en médiane)",
                  first.seconds.front() - empty.seconds.front(), first.Median() - empty.Median());
    if (!f->shown.empty()) std::printf("  « %s »", f->shown.c_str());
    std::printf("\n");
  }
  for (const Figure* f : {&empty, &first, &riz, &last_rice, &tous, &last})
    std::printf("%s_first_s=%.4f %s_fastest_s=%.4f %s_median_s=%.4f\n", f->key, f->seconds.front(), f->key, f->Fastest(),
                f->key, f->Median());
  return 0;
}
