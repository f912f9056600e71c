// Speed of making the index key of a text (Jet 4 and Jet 3), for French
// product names and for texts of other scripts, with a plain copy of the same
// bytes measured in this run as the reference:
//   text_key_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/jet/index/index_key.h"
#include "platform/jet/base/text_encoding.h"

using namespace zorpa::jet;
using Clock = std::chrono::steady_clock;

namespace {

// One series, printed as one line. Each holds ten texts, the number the heading in main announces.
struct TextSet {
  const char* name;
  JetVersion version;
  std::vector<const char*> texts;
};

// The Jet 3 series repeats the texts of the first one, so those two lines compare the versions on
// equal input.
const TextSet kSets[] = {
    {"Jet 4, noms français",
     JetVersion::kJet4,
     {"Riz basmati", "Pâtes complètes", "Crème fraîche épaisse", "Café moulu", "Huile d'olive vierge extra",
      "Pain de campagne", "Fromage de chèvre", "Thé vert", "Confiture d'abricots", "Chocolat noir 70 %"}},
    {"Jet 4, noms avec œ, ß (deux règles)",
     JetVersion::kJet4,
     {"Bœuf épicé", "cœur-de-pigeon", "Nuß-Nougat", "Œufs frais (x6)", "Straße-1", "Sœur Thérèse", "Bœuf",
      "Œil-de-bœuf", "Vœux", "Gâteau"}},
    {"Jet 4, cyrillique et grec",
     JetVersion::kJet4,
     {"Рис жасминовый", "Гречка", "Сыр-фета", "Ёлка", "Масло сливочное", "Φέτα", "Ελιές Καλαμών", "Μέλι θυμαρίσιο",
      "Чай чёрный", "Хлеб ржаной"}},
    {"Jet 4, CJK, kana, hangul",
     JetVersion::kJet4,
     {"大米", "ごはん 大盛り", "パン ガソリン", "がっこう", "쌀국수", "緑茶", "味噌", "醤油ラーメン", "김치", "豆腐"}},
    {"Jet 4, autres écritures",
     JetVersion::kJet4,
     {"אורז", "أرز بسمتي", "ข้าวหอมมะลิ", "चावल", "Łosoś wędzony", "Čočka červená", "Ağrı ırmak", "Ǆemal ﬁlet",
      "cafe\u0301 noir", "l'été – cœur"}},
    {"Jet 3, noms français",
     JetVersion::kJet3,
     {"Riz basmati", "Pâtes complètes", "Crème fraîche épaisse", "Café moulu", "Huile d'olive vierge extra",
      "Pain de campagne", "Fromage de chèvre", "Thé vert", "Confiture d'abricots", "Chocolat noir 70 %"}},
};

// `text` padded with spaces to `width` characters (printf pads bytes).
std::string Padded(const char* text, size_t width) {
  std::string out = text;
  size_t chars = 0;
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, and only C3
  // counts. A combining accent still counts as a character of its own.
  for (unsigned char c : out) chars += (c & 0xC0) != 0x80;
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// Takes its vector by value, so sorting leaves the caller's measures in order. Seven measures give
// index 3, the true middle.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that isn't a number; raising it to 1 keeps the divisions by the number
  // of rounds below valid.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  std::printf("Clés d'index de textes : %d tours de 10 textes par série, médiane de 7 mesures\n", rounds);
  for (const TextSet& set : kSets) {
    std::vector<Value> values;
    size_t units = 0;
    for (const char* t : set.texts) {
      values.push_back(Value::Text(Utf8ToUtf16(t)));
      // UTF-16 code units, the divisor of the time per character below.
      units += values.back().text().size();
    }
    std::vector<uint8_t> key;
    Status refused;
    // An untimed trial of every text: the timed loop discards the status, so a series with a
    // refused text must be dropped here. The first refusal is the one reported.
    for (const Value& v : values) {
      key.clear();
      Status s = AppendKeySegment(set.version, ColumnType::kText, true, v, &key);
      if (!s.ok() && refused.ok()) refused = s;
    }
    if (!refused.ok()) {
      std::printf("  %s refusé : %s\n", Padded(set.name, 38).c_str(), refused.message().c_str());
      continue;
    }
    std::vector<double> per_key, per_copy;
    size_t sink = 0;
    for (int m = 0; m < 7; ++m) {
      auto start = Clock::now();
      // Even rounds pass true before the value and odd ones false, so the figure is a mean over
      // both settings.
      for (int r = 0; r < rounds; ++r)
        for (const Value& v : values) {
          // clear() keeps the capacity, so once the buffer has held the longest key the loop
          // measures key making, not allocation.
          key.clear();
          (void)AppendKeySegment(set.version, ColumnType::kText, (r & 1) == 0, v, &key);
          // Adding up the sizes gives the loop a result that is used after the timing, so the work
          // can't be dropped as dead.
          sink += key.size();
        }
      per_key.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                        (double(rounds) * double(values.size())));
      // The reference: the same texts copied into a byte vector.
      start = Clock::now();
      for (int r = 0; r < rounds; ++r)
        for (const Value& v : values) {
          // Same buffer and same loop shape as above, so that the ratio compares only the work
          // done per text.
          key.clear();
          const std::u16string& text = v.text();
          // Two bytes for each unit, high byte first, appended one by one rather than as a block
          // copy.
          for (char16_t c : text) {
            key.push_back(uint8_t(c >> 8));
            key.push_back(uint8_t(c));
          }
          sink += key.size();
        }
      per_copy.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                         (double(rounds) * double(values.size())));
    }
    // The time per character spreads a whole round over its units: at 200 ns a key, 10 texts and
    // 125 units give 200 * 10 / 125 = 16 ns.
    const double k = Median(per_key), c = Median(per_copy);
    std::printf("  %s %7.1f ns par clé (%5.1f ns par caractère), copie simple %5.1f ns : × %.1f\n",
                Padded(set.name, 38).c_str(), k,
                k * double(values.size()) / double(units), c, c > 0 ? k / c : 0);
    // Makes sink's value matter to the output; a blank line appears only if no byte was ever
    // produced.
    if (sink == 0) std::printf("\n");
  }
  return 0;
}
