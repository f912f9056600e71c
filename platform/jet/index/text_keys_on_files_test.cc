// Text of every script through the indexes of files this engine makes: keys
// written by the index's position rule, found again to replace or delete,
// sought by queries, checked, and read back by the independent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/query/query.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_indexes.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/hex.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

using testing::InOneCommit;
using testing::OpenForWriting;

constexpr uint16_t kJet40Stamp = 9756;  // what the Jet 4.0 engine (and our creator) writes

// Rewrites bytes of the file in place, in page 0's masked area or elsewhere.
void PatchFile(const std::string& path, size_t offset, std::span<const uint8_t> bytes, bool in_header_mask) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f) << path;
  std::vector<uint8_t> page(4096);
  const size_t page_start = in_header_mask ? 0 : offset / 4096 * 4096;
  f.seekg(std::streamoff(page_start));
  f.read(reinterpret_cast<char*>(page.data()), std::streamsize(page.size()));
  if (in_header_mask) ToggleHeaderMask(JetVersion::kJet4, page);
  std::copy(bytes.begin(), bytes.end(), page.begin() + ptrdiff_t(offset - page_start));
  if (in_header_mask) ToggleHeaderMask(JetVersion::kJet4, page);
  f.seekp(std::streamoff(page_start));
  f.write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
}

void SetEngineStamp(const std::string& path, uint16_t stamp) {
  const uint8_t bytes[2] = {uint8_t(stamp), uint8_t(stamp >> 8)};
  PatchFile(path, 0x6A, bytes, true);
}

// A Jet 4 file with produits(N°, Catégorie, Produit, Remarque): Catégorie
// indexed ascending, Produit descending (unique when asked), Remarque without index.
std::string MakeFile(const std::string& folder, bool unique_product = false) {
  const std::string path = folder + "/produits.mdb";
  EXPECT_TRUE(CreateDatabase(path).ok());
  auto db = OpenForWriting(path);
  NewTable t;
  t.name = u"produits";
  t.columns = {{u"N°", ColumnType::kLong, 0, true},
               {u"Catégorie", ColumnType::kText, 255},
               {u"Produit", ColumnType::kText, 255},
               {u"Remarque", ColumnType::kText, 255}};
  t.indexes = {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
               {u"Catégorie", {u"Catégorie"}, IndexKind::kPlain},
               {u"Produit", {u"Produit"}, unique_product ? IndexKind::kUnique : IndexKind::kPlain, {u"Produit"}}};
  EXPECT_TRUE(db->pager().BeginWrite().ok());
  auto created = CreateTable(*db, t);
  EXPECT_TRUE(created.ok()) << created.status().message();
  EXPECT_TRUE(db->pager().Commit().ok());
  return path;
}

void ExpectClean(Database& db, std::vector<std::string>* notes = nullptr) {
  auto report = CheckDatabase(db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
  if (notes) *notes = report->notes;
}

std::u16string SqlQuoted(std::u16string_view text) {
  std::u16string out = u"'";
  for (char16_t c : text) out += c == u'\'' ? std::u16string(u"''") : std::u16string(1, c);
  return out + u"'";
}

std::vector<uint8_t> AscendingKey(std::u16string_view text) {
  auto key = TextSortKey(JetVersion::kJet4, text, TextKeyOptions{TextPositionRule::kElements, true});
  EXPECT_TRUE(key.ok());
  return key.ok() ? *key : std::vector<uint8_t>{};
}

// One table of texts: each script, the letters that sort as several, the
// characters that count only as tie-breaks or not at all.
const char16_t* const kTexts[] = {
    u"Рис жасминовый",          // Cyrillic
    u"Ёлка",                    // Cyrillic with an accent
    u"Φέτα Ωμέγα",              // Greek with tonos
    u"大米",                    // CJK ideographs
    u"ごはん だんご",           // hiragana, voiced
    u"パン ガソリン",           // katakana, semi-voiced and voiced
    u"쌀국수",                  // Hangul
    u"אורז",                    // Hebrew
    u"أرز بسمتي",               // Arabic
    u"ข้าวหอมมะลิ",             // Thai
    u"चावल",                    // Devanagari
    u"Łosoś wędzony",           // Polish
    u"Čočka červená",           // Czech
    u"Ağrı ırmak",              // Turkish ğ and dotless ı
    u"Ǆemal ﬁlet",              // ligatures
    u"cafe\u0301 noir",         // a combining accent: the key of « café noir »
    u"café noir",
    u"l'été – cœur-de-pigeon",  // apostrophe, dash, hyphens after œ
    u"Bœuf épicé",
    u"Nuß-Nougat",
    u"Straße-1",
    u"a\u0378b\uFFFF",          // code points without a key
    u"Riz   ",                  // trailing spaces
};

std::u16string LongText() { return std::u16string(250, u'ж') + u"ё    "; }  // 255 characters

TEST(TextKeysOnFiles, EveryScriptThroughAscendingAndDescendingIndexes) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = MakeFile(folder);
  std::vector<std::u16string> texts(std::begin(kTexts), std::end(kTexts));
  const size_t n = texts.size();

  auto db = OpenForWriting(path);
  ASSERT_TRUE(db);
  auto t = db->OpenTable(u"produits");
  ASSERT_TRUE(t.ok());
  TableWriter writer(*db, *t);
  struct Row {
    RowLocation where;
    std::u16string category, product;
  };
  std::map<int, Row> rows;  // by N°
  // Enough rows for both indexes to split many times, in a few commits.
  constexpr int kRows = 1800;
  for (int batch = 0; batch < 3; ++batch) {
    InOneCommit(*db, [&] {
      for (int i = batch * kRows / 3; i < (batch + 1) * kRows / 3; ++i) {
        Row r;
        r.category = texts[size_t(i) % n];
        r.product = texts[size_t(i * 7) % n] + u" n° " + Utf8ToUtf16(std::to_string(i));
        if (i % 600 == 0) {  // a few texts as long as a column takes, ending in spaces
          r.category = LongText();
          r.product = LongText().substr(0, 240) + Utf8ToUtf16(std::to_string(i)) + u"      ";
        }
        auto added = writer.Insert({Value::Null(), Value::Text(r.category), Value::Text(r.product), Value::Null()});
        ASSERT_TRUE(added.ok()) << added.status().message();
        r.where = *added;
        rows[i + 1] = r;
      }
    });
  }
  // Updates of either indexed column, or of the other one only; then deletes.
  InOneCommit(*db, [&] {
    for (auto& [number, r] : rows) {
      if (number % 4 == 0) r.category = texts[size_t(number / 4) % n];
      if (number % 6 == 0) r.product = texts[size_t(number) % n] + u" — " + r.product.substr(0, 100);
      if (number % 4 != 0 && number % 6 != 0 && number % 5 != 0) continue;
      Status s = writer.Update(r.where, {Value::Integer(number), Value::Text(r.category), Value::Text(r.product),
                                         Value::Text(u"modifié")});
      ASSERT_TRUE(s.ok()) << s.message();
    }
  });
  InOneCommit(*db, [&] {
    for (auto it = rows.begin(); it != rows.end();) {
      if (it->first % 9 == 0) {
        Status s = writer.Delete(it->second.where);
        ASSERT_TRUE(s.ok()) << s.message();
        it = rows.erase(it);
      } else {
        ++it;
      }
    }
  });
  db.reset();

  db = OpenForWriting(path);
  ASSERT_TRUE(db);
  ExpectClean(*db);
  // Each text found through the index: every row whose category Jet sees as equal.
  texts.push_back(LongText());
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    size_t expected = 0;
    for (const auto& [number, r] : rows) expected += AscendingKey(r.category) == AscendingKey(text);
    auto q = Query::Open(*db, u"SELECT * FROM produits WHERE Catégorie = " + SqlQuoted(text));
    ASSERT_TRUE(q.ok()) << q.status().message();
    EXPECT_TRUE((*q)->uses_index());
    size_t found = 0;
    while ((*q)->Next()) {
      ++found;
      EXPECT_EQ(AscendingKey((*q)->row()[1].text()), AscendingKey(text));
    }
    EXPECT_TRUE((*q)->status().ok()) << (*q)->status().message();
    EXPECT_EQ(found, expected);
    EXPECT_GT(found, 0u);
  }
  // And the descending index, one product in nine.
  for (const auto& [number, r] : rows) {
    if (number % 9 != 1) continue;
    auto q = Query::Open(*db, u"SELECT * FROM produits WHERE Produit = " + SqlQuoted(r.product));
    ASSERT_TRUE(q.ok()) << q.status().message();
    EXPECT_TRUE((*q)->uses_index());
    ASSERT_TRUE((*q)->Next()) << Utf16ToUtf8(r.product);
    EXPECT_EQ((*q)->row()[0], Value::Integer(number));
    EXPECT_FALSE((*q)->Next());
  }
  db.reset();
  testing::OracleVerdict oracles = testing::CompareWithOracles(folder, "produits");
  if (oracles.ran) {
    EXPECT_TRUE(oracles.agreed) << oracles.output;
  }
}

// The key an index holds for the row at `where`, found by walking its entries.
std::vector<uint8_t> StoredKey(Database& db, const TableDef& t, size_t index, RowLocation where) {
  IndexCursor cursor(db.pager(), t, t.real_indexes[index]);
  EXPECT_TRUE(cursor.SeekFirst().ok());
  while (cursor.Valid()) {
    if (cursor.entry().row == where) return cursor.entry().key;
    EXPECT_TRUE(cursor.Next().ok());
  }
  ADD_FAILURE() << "no entry for the row";
  return {};
}

std::vector<uint8_t> KeyUnder(TextPositionRule rule, std::u16string_view text, bool ascending) {
  std::vector<uint8_t> key;
  EXPECT_TRUE(AppendKeySegment(JetVersion::kJet4, ColumnType::kText, ascending, Value::Text(std::u16string(text)),
                               &key, TextKeyOptions{rule, false})
                  .ok());
  return key;
}

const char16_t* const kTelling[] = {u"Bœuf épicé", u"Straße-1", u"cœur-de-pigeon", u"Nuß-Nougat-Creme", u"Ærø"};

// A file of the Jet 4.0 engine (rule E) or of a later one (stamp 4518, rule
// C): new keys follow the file's rule, and once the index holds such keys
// they, not the header, decide.
TEST(TextKeysOnFiles, EachIndexKeepsToOnePositionRule) {
  for (auto [stamp, rule] : {std::pair{kJet40Stamp, TextPositionRule::kElements},
                             std::pair{kLaterEngineStamp, TextPositionRule::kCharacters}}) {
    SCOPED_TRACE(stamp);
    const std::string folder = testing::MakeTempDir();
    const std::string path = MakeFile(folder, /*unique_product=*/true);
    SetEngineStamp(path, stamp);
    std::map<std::u16string, RowLocation> where;
    for (int round = 0; round < 2; ++round) {
      // The second round with the other stamp: the index's own keys win.
      if (round == 1) SetEngineStamp(path, stamp == kJet40Stamp ? kLaterEngineStamp : kJet40Stamp);
      auto db = OpenForWriting(path);
      ASSERT_TRUE(db);
      auto t = db->OpenTable(u"produits");
      ASSERT_TRUE(t.ok());
      TableWriter writer(*db, *t);
      InOneCommit(*db, [&] {
        for (const char16_t* text : kTelling) {
          std::u16string product = std::u16string(text) + (round ? u" bis" : u"");
          auto added = writer.Insert({Value::Null(), Value::Text(text), Value::Text(product), Value::Null()});
          ASSERT_TRUE(added.ok()) << added.status().message();
          where[product] = *added;
        }
      });
      for (const auto& [product, at] : where) {
        EXPECT_EQ(StoredKey(*db, *t, 2, at), KeyUnder(rule, product, false)) << Utf16ToUtf8(product);
      }
      // A unique index takes either key as the same value.
      InOneCommit(*db, [&] {
        auto twin = writer.Insert({Value::Null(), Value::Null(), Value::Text(u"Straße-1"), Value::Null()});
        EXPECT_EQ(twin.status().jet_error(), 3022) << twin.status().message();
        if (rule == TextPositionRule::kElements) {
          auto same = writer.Insert({Value::Null(), Value::Null(), Value::Text(u"Strasse-1"), Value::Null()});
          EXPECT_EQ(same.status().jet_error(), 3022) << "« Strasse-1 » has the key of « Straße-1 »";
        }
      });
      ExpectClean(*db);
    }
    // Updates and deletes find the entries, whatever the header now says.
    auto db = OpenForWriting(path);
    auto t = db->OpenTable(u"produits");
    TableWriter writer(*db, *t);
    InOneCommit(*db, [&] {
      int i = 0;
      for (auto& [product, at] : where) {
        if (i++ % 2) {
          ASSERT_TRUE(writer.Delete(at).ok());
        } else {
          Status s = writer.Update(at, {writer.Read(at).value()[0], Value::Text(u"Épicé"),
                                        Value::Text(product + u"-épicé"), Value::Null()});
          ASSERT_TRUE(s.ok()) << s.message();
        }
      }
    });
    std::vector<std::string> notes;
    ExpectClean(*db, &notes);
    for (const std::string& note : notes) EXPECT_EQ(note.find("deux versions"), std::string::npos) << note;
  }
}

// An index with keys of both rules (a file edited by two engines) is
// readable and writable; the checker says so without calling it damaged.
TEST(TextKeysOnFiles, AnIndexOfBothRulesIsNotedNotDamaged) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = MakeFile(folder);
  auto db = OpenForWriting(path);
  auto t = db->OpenTable(u"produits");
  TableWriter writer(*db, *t);
  InOneCommit(*db, [&] {
    ASSERT_TRUE(writer.Insert({Value::Null(), Value::Text(u"Bœuf épicé"), Value::Null(), Value::Null()}).ok());
    auto other = writer.Insert({Value::Null(), Value::Text(u"Nuß-Nougat"), Value::Null(), Value::Null()});
    ASSERT_TRUE(other.ok());
    // What a later engine would have written for the second row.
    ASSERT_TRUE(DeleteIndexEntry(db->pager(), *t, t->real_indexes[1],
                                 KeyUnder(TextPositionRule::kElements, u"Nuß-Nougat", true), *other)
                    .ok());
    ASSERT_TRUE(InsertIndexEntry(db->pager(), *t, t->real_indexes[1],
                                 KeyUnder(TextPositionRule::kCharacters, u"Nuß-Nougat", true), *other)
                    .ok());
  });
  std::vector<std::string> notes;
  ExpectClean(*db, &notes);
  bool noted = false;
  for (const std::string& note : notes) noted |= note.find("deux versions") != std::string::npos;
  EXPECT_TRUE(noted);
  auto q = Query::Open(*db, u"SELECT * FROM produits WHERE Catégorie = 'Nuß-Nougat'");
  ASSERT_TRUE(q.ok());
  EXPECT_TRUE((*q)->uses_index());
  EXPECT_TRUE((*q)->Next()) << "the entry of the other rule is sought too";
  // Both rows can still be changed and deleted.
  InOneCommit(*db, [&] {
    TableScan scan(db->pager(), *t);
    std::vector<RowLocation> all;
    while (scan.Next()) all.push_back(scan.location());
    ASSERT_EQ(all.size(), 2u);
    ASSERT_TRUE(writer.Update(all[1], {writer.Read(all[1]).value()[0], Value::Text(u"Nuß"), Value::Null(),
                                       Value::Null()})
                    .ok());
    ASSERT_TRUE(writer.Delete(all[0]).ok());
  });
  ExpectClean(*db);
}

std::vector<uint8_t> HexBytes(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Entries another engine wrote, given as bytes rather than built here: the
// first is a key Access stored (one position per element of ß) in a file
// whose header names a later engine. Every row can be found, changed and
// deleted, and the next text of that kind follows the index, not the header.
TEST(TextKeysOnFiles, RowsWhoseKeysAnotherEngineStoredAreChangedAndDeleted) {
  const struct {
    const char16_t* text;
    const char* stored;
  } kStored[] = {
      {u"NuNuCa Nuß-Nougat-Creme",
       "7F 62 6F 62 6F 4D 4A 07 62 6F 6B 6B 62 64 6F 55 4A 6D 4D 69 51 60 51 01 01 01 01 80 33 06 82 80 4B 06 82 00"},
      {u"Сыр-фета", "7F 79 49 79 58 79 48 79 50 79 36 79 4A 79 2F 01 01 01 01 80 13 06 82 00"},
      {u"Φέτα", "7F 79 20 79 10 79 1E 79 0C 01 02 05 00"},
      {u"がっこう", "7F 7F 0A 7F 1C 7F 0E 7F 04 01 03 01 01 B8 FF 02 80 FF 80 00"},
  };
  const std::string folder = testing::MakeTempDir();
  const std::string path = MakeFile(folder);
  SetEngineStamp(path, kLaterEngineStamp);
  std::vector<RowLocation> where;
  {
    auto db = OpenForWriting(path);
    auto t = db->OpenTable(u"produits");
    TableWriter writer(*db, *t);
    InOneCommit(*db, [&] {
      for (const auto& s : kStored) {
        auto added = writer.Insert({Value::Null(), Value::Text(s.text), Value::Text(s.text), Value::Null()});
        ASSERT_TRUE(added.ok()) << added.status().message();
        where.push_back(*added);
      }
    });
    // The entries of Catégorie replaced by the stored bytes.
    const RealIndexDef& category = t->real_indexes[1];
    InOneCommit(*db, [&] {
      for (size_t i = 0; i < where.size(); ++i) {
        ASSERT_TRUE(DeleteIndexEntry(db->pager(), *t, category, StoredKey(*db, *t, 1, where[i]), where[i]).ok());
        ASSERT_TRUE(InsertIndexEntry(db->pager(), *t, category, HexBytes(kStored[i].stored), where[i]).ok());
      }
    });
  }
  auto db = OpenForWriting(path);
  auto t = db->OpenTable(u"produits");
  ASSERT_TRUE(t.ok());
  std::vector<std::string> notes;
  ExpectClean(*db, &notes);
  for (const std::string& note : notes) EXPECT_EQ(note.find("deux versions"), std::string::npos) << note;
  auto found_by_index = [&](std::u16string_view text) {
    auto q = Query::Open(*db, u"SELECT * FROM produits WHERE Catégorie = " + SqlQuoted(text));
    EXPECT_TRUE(q.ok() && (*q)->uses_index());
    std::vector<RowLocation> rows;
    while (q.ok() && (*q)->Next()) rows.push_back((*q)->location());
    return rows;
  };
  for (size_t i = 0; i < where.size(); ++i)
    EXPECT_EQ(found_by_index(kStored[i].text), std::vector<RowLocation>{where[i]}) << Utf16ToUtf8(kStored[i].text);

  TableWriter writer(*db, *t);
  std::vector<RowLocation> added;
  InOneCommit(*db, [&] {
    // Another column of each row; then the category of the first two, and the last two deleted.
    for (RowLocation at : where) {
      std::vector<Value> row = writer.Read(at).value();
      row[3] = Value::Text(u"vu");
      Status s = writer.Update(at, row);
      ASSERT_TRUE(s.ok()) << s.message();
    }
    for (size_t i = 0; i < 2; ++i) {
      std::vector<Value> row = writer.Read(where[i]).value();
      row[1] = Value::Text(i == 0 ? u"Nuß-Nougat" : u"Рис");
      Status s = writer.Update(where[i], row);
      ASSERT_TRUE(s.ok()) << s.message();
    }
    ASSERT_TRUE(writer.Delete(where[2]).ok());
    ASSERT_TRUE(writer.Delete(where[3]).ok());
    // A new text whose key depends on the rule: the index's rule, not the header's.
    auto more = writer.Insert({Value::Null(), Value::Text(u"Bœuf épicé"), Value::Null(), Value::Null()});
    ASSERT_TRUE(more.ok()) << more.status().message();
    added.push_back(*more);
  });
  EXPECT_EQ(StoredKey(*db, *t, 1, where[0]), KeyUnder(TextPositionRule::kElements, u"Nuß-Nougat", true));
  EXPECT_EQ(StoredKey(*db, *t, 1, added[0]), KeyUnder(TextPositionRule::kElements, u"Bœuf épicé", true));
  ExpectClean(*db, &notes);
  for (const std::string& note : notes) EXPECT_EQ(note.find("deux versions"), std::string::npos) << note;
  EXPECT_EQ(found_by_index(u"Nuß-Nougat"), std::vector<RowLocation>{where[0]});
  EXPECT_EQ(found_by_index(u"Рис"), std::vector<RowLocation>{where[1]});
  EXPECT_TRUE(found_by_index(u"Φέτα").empty());
  EXPECT_TRUE(found_by_index(u"NuNuCa Nuß-Nougat-Creme").empty());
}

TEST(TextKeysOnFiles, RefusalsNameTheColumnAndWriteNothing) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = MakeFile(folder);
  {
    auto db = OpenForWriting(path);
    auto t = db->OpenTable(u"produits");
    TableWriter writer(*db, *t);
    InOneCommit(*db, [&] {
      ASSERT_TRUE(writer.Insert({Value::Null(), Value::Text(u"Riz"), Value::Text(u"Riz rond"), Value::Null()}).ok());
    });
  }
  auto bytes = [&] { return testing::ReadWholeFile(path); };

  // A character outside the BMP: refused in an indexed column, kept elsewhere.
  {
    const std::vector<uint8_t> before = bytes();
    auto db = OpenForWriting(path);
    auto t = db->OpenTable(u"produits");
    TableWriter writer(*db, *t);
    const RowLocation first = [&] {
      TableScan scan(db->pager(), *t);
      EXPECT_TRUE(scan.Next());
      return scan.location();
    }();
    InOneCommit(*db, [&] {
      auto added = writer.Insert({Value::Null(), Value::Text(u"Riz \U0001F35A"), Value::Null(), Value::Null()});
      ASSERT_FALSE(added.ok());
      EXPECT_NE(added.status().message().find("« Catégorie »"), std::string::npos) << added.status().message();
      EXPECT_NE(added.status().message().find("U+1F35A"), std::string::npos) << added.status().message();
      Status updated = writer.Update(first, {Value::Integer(1), Value::Text(u"Riz"), Value::Text(u"Riz 🍚"),
                                             Value::Null()});
      EXPECT_NE(updated.message().find("« Produit »"), std::string::npos) << updated.message();
    });
    db.reset();
    EXPECT_EQ(bytes(), before) << "a refused write changed the file";
    db = OpenForWriting(path);
    t = db->OpenTable(u"produits");
    TableWriter again(*db, *t);
    InOneCommit(*db, [&] {
      Status s = again.Update(first, {Value::Integer(1), Value::Text(u"Riz"), Value::Text(u"Riz rond"),
                                      Value::Text(u"bol de riz \U0001F35A")});
      EXPECT_TRUE(s.ok()) << s.message();
    });
    ExpectClean(*db);
  }

  // An index whose column sorts in another order (here Swedish): readable,
  // not changed; changes of other columns are still saved.
  {
    auto db = OpenForWriting(path);
    auto t = db->OpenTable(u"produits");
    const ColumnDef* category = t->FindColumn(u"Catégorie");
    const size_t at = size_t(t->tdef_page) * Format::For(JetVersion::kJet4).page_size + category->descriptor_offset +
                      TdefLayout::For(JetVersion::kJet4).column_sort_order;
    db.reset();
    const uint8_t swedish[2] = {0x1D, 0x04};
    PatchFile(path, at, swedish, false);
    const std::vector<uint8_t> before = bytes();
    db = OpenForWriting(path);
    t = db->OpenTable(u"produits");
    TableWriter writer(*db, *t);
    TableScan scan(db->pager(), *t);
    ASSERT_TRUE(scan.Next());
    const RowLocation first = scan.location();
    InOneCommit(*db, [&] {
      auto added = writer.Insert({Value::Null(), Value::Text(u"Ris"), Value::Null(), Value::Null()});
      EXPECT_EQ(added.status().code(), Code::kNotSupported);
      EXPECT_NE(added.status().message().find("« Catégorie »"), std::string::npos) << added.status().message();
      Status updated = writer.Update(first, {Value::Integer(1), Value::Text(u"Ris"), Value::Null(), Value::Null()});
      EXPECT_EQ(updated.code(), Code::kNotSupported);
      EXPECT_EQ(writer.Delete(first).code(), Code::kNotSupported);
    });
    db.reset();
    EXPECT_EQ(bytes(), before) << "a refused write changed the file";
    db = OpenForWriting(path);
    t = db->OpenTable(u"produits");
    TableWriter again(*db, *t);
    InOneCommit(*db, [&] {
      Status s = again.Update(first, {Value::Integer(1), Value::Text(u"Riz"), Value::Text(u"Riz long"),
                                      Value::Null()});
      EXPECT_TRUE(s.ok()) << s.message();
    });
    auto q = Query::Open(*db, u"SELECT * FROM produits WHERE Catégorie = 'Riz'");
    ASSERT_TRUE(q.ok());
    EXPECT_FALSE((*q)->uses_index()) << "keys of an unknown order are not sought";
    EXPECT_TRUE((*q)->Next());
    std::vector<std::string> notes;
    ExpectClean(*db, &notes);
    bool noted = false;
    for (const std::string& note : notes) noted |= note.find("« Catégorie »") != std::string::npos;
    EXPECT_TRUE(noted);
  }
}

// An empty text is stored as nothing. Two bytes FF FE, the mark of
// compressed text with no character after it, are U+FEFF stored as is (as
// a file that shows « empty texts » there holds them, and as ZORPA now
// stores that character). The General order ignores U+FEFF: both rows have
// the key of "", 7F 01 00, and a seek for '' finds both, as Jet compares
// texts by their keys; each row still reads back as what it holds.
TEST(TextKeysOnFiles, AnEmptyTextAndTheCompressionMarkAloneShareTheKeyOfNothing) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = MakeFile(folder);
  auto db = OpenForWriting(path);
  ASSERT_TRUE(db);
  {
    auto t = db->OpenTable(u"produits");
    ASSERT_TRUE(t.ok());
    TableWriter writer(*db, *t);
    InOneCommit(*db, [&] {
      for (const char16_t* remark : {u"", u"\uFEFF", u"Riz"})
        ASSERT_TRUE(writer.Insert({Value::Null(), Value::Text(u"Riz"), Value::Null(), Value::Text(remark)}).ok());
      ASSERT_TRUE(writer.Insert({Value::Null(), Value::Text(u"Riz"), Value::Null(), Value::Null()}).ok());
    });
  }
  Status indexed = db->Write([&]() { return AddIndex(*db, u"produits", NewIndex{u"Remarque", {u"Remarque"}}).status(); });
  ASSERT_TRUE(indexed.ok()) << indexed.message();
  auto t = db->OpenTable(u"produits");
  ASSERT_TRUE(t.ok());
  size_t index = t->real_indexes.size();
  for (const LogicalIndexDef& l : t->logical_indexes)
    if (l.name == u"Remarque") index = l.real_index;
  ASSERT_LT(index, t->real_indexes.size());
  const size_t remark = size_t(t->ColumnPosition(u"Remarque"));
  std::vector<std::string> stored;
  TableScan scan(db->pager(), *t);
  while (scan.Next()) {
    auto fields = SplitRow(db->pager().format(), *t, scan.row());
    ASSERT_TRUE(fields.ok());
    const RawField& field = (*fields)[remark];
    if (!field.present || field.bytes.size() > 2) continue;
    stored.push_back(testing::ToHex(std::vector<uint8_t>(field.bytes.begin(), field.bytes.end())));
    EXPECT_EQ(testing::ToHex(StoredKey(*db, *t, index, scan.location())), "7F 01 00") << stored.back();
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"", "FF FE"}));
  ExpectClean(*db);
  auto q = Query::Open(*db, u"SELECT * FROM produits WHERE Remarque = ''");
  ASSERT_TRUE(q.ok()) << q.status().message();
  EXPECT_TRUE((*q)->uses_index());
  std::vector<std::u16string> found;
  while ((*q)->Next()) found.push_back((*q)->row()[remark].text());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::u16string>{u"", u"\uFEFF"}));
}

}  // namespace
}  // namespace zorpa::jet
