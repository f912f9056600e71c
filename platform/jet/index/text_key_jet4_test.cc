// Jet 4 General text keys: the per-character table against its source file,
// keys that Access wrote, and the behaviour of the key builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/index/index_key.h"
#include "platform/jet/index/jet4_general_table.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/testing/hex.h"

namespace zorpa::jet {
namespace {

constexpr TextPositionRule kE = TextPositionRule::kElements;
constexpr TextPositionRule kC = TextPositionRule::kCharacters;

using testing::Hex;
using testing::ToHex;

std::vector<uint8_t> Key(std::u16string_view text, TextPositionRule rule, bool ascending = true) {
  std::vector<uint8_t> key;
  TextKeyOptions options;
  options.rule = rule;
  Status s = AppendKeySegment(JetVersion::kJet4, ColumnType::kText, ascending, Value::Text(std::u16string(text)),
                              &key, options);
  EXPECT_TRUE(s.ok()) << s.message();
  return key;
}

std::vector<uint8_t> Key(const char* utf8, TextPositionRule rule, bool ascending = true) {
  return Key(Utf8ToUtf16(utf8), rule, ascending);
}

struct KeyCase {
  const char* text;
  const char* rule_e;  // ascending segment, flag included
  const char* rule_c;  // the same under the other rule, or null when both rules agree
};

// Keys stored by Access, and keys worked out by hand from the table.
const KeyCase kKeyCases[] = {
    {"Сыр-фета", "7F 79 49 79 58 79 48 79 50 79 36 79 4A 79 2F 01 01 01 01 80 13 06 82 00", nullptr},
    {"Φέτα", "7F 79 20 79 10 79 1E 79 0C 01 02 05 00", nullptr},
    {"がっこう", "7F 7F 0A 7F 1C 7F 0E 7F 04 01 03 01 01 B8 FF 02 80 FF 80 00", nullptr},
    {"е\u0308", "7F 79 36 01 13 00", nullptr},
    {"Bœuf épicé", "7F 4C 64 51 6F 53 07 51 66 59 4D 51 01 02 02 02 02 02 02 0E 02 02 02 0E 00",
     "7F 4C 64 51 6F 53 07 51 66 59 4D 51 01 02 02 02 02 02 0E 02 02 02 0E 00"},
    {"Straße-1", "7F 6B 6D 69 4A 6B 6B 51 38 01 01 01 01 80 23 06 82 00",
     "7F 6B 6D 69 4A 6B 6B 51 38 01 01 01 01 80 1F 06 82 00"},
    {"NuNuCa Nuß-Nougat-Creme",
     "7F 62 6F 62 6F 4D 4A 07 62 6F 6B 6B 62 64 6F 55 4A 6D 4D 69 51 60 51 "
     "01 01 01 01 80 33 06 82 80 4B 06 82 00",
     "7F 62 6F 62 6F 4D 4A 07 62 6F 6B 6B 62 64 6F 55 4A 6D 4D 69 51 60 51 "
     "01 01 01 01 80 2F 06 82 80 47 06 82 00"},
    {"cœur-de-pigeon", "7F 4D 64 51 6F 69 4F 51 66 59 55 51 64 62 01 01 01 01 80 1B 06 82 80 23 06 82 00",
     "7F 4D 64 51 6F 69 4F 51 66 59 55 51 64 62 01 01 01 01 80 17 06 82 80 1F 06 82 00"},
    {"Nuß-Nougat", "7F 62 6F 6B 6B 62 64 6F 55 4A 6D 01 01 01 01 80 17 06 82 00",
     "7F 62 6F 6B 6B 62 64 6F 55 4A 6D 01 01 01 01 80 13 06 82 00"},
    {"Æ-", "7F 4A 51 01 01 01 01 80 0F 06 82 00", "7F 4A 51 01 01 01 01 80 0B 06 82 00"},
    // Keys that both rules give.
    {"epicerie", "7F 51 66 59 4D 51 69 59 51 01 00", nullptr},
    {"ÉTÉ", "7F 51 6D 51 01 0E 02 0E 00", nullptr},
    {"l'été", "7F 5E 51 6D 51 01 02 0E 02 0E 01 01 01 80 0B 06 80 00", nullptr},
    {"crème brûlée", "7F 4D 69 51 60 51 07 4C 69 6F 5E 51 51 01 02 02 0F 02 02 02 02 02 12 02 0E 00", nullptr},
    {"Œufs (x6)", "7F 64 51 6F 53 6B 07 14 75 42 16 01 00", nullptr},
    {"Straße", "7F 6B 6D 69 4A 6B 6B 51 01 00", nullptr},
    {"1\t2", "7F 38 08 03 3A 01 00", nullptr},
    {"", "7F 01 00", nullptr},
    {"   ", "7F 01 00", nullptr},
    {"Riz   ", "7F 69 59 78 01 00", nullptr},
};

TEST(Jet4TextKeyTest, KeysUnderBothPositionRules) {
  for (const KeyCase& c : kKeyCases) {
    std::u16string text = Utf8ToUtf16(c.text);
    const char* c_key = c.rule_c ? c.rule_c : c.rule_e;
    EXPECT_EQ(ToHex(Key(text, kE)), ToHex(Hex(c.rule_e))) << c.text << " (elements)";
    EXPECT_EQ(ToHex(Key(text, kC)), ToHex(Hex(c_key))) << c.text << " (characters)";
    // Descending: the ascending bytes after the flag, inverted, then 00.
    for (TextPositionRule rule : {kE, kC}) {
      std::vector<uint8_t> asc = Hex(rule == kE ? c.rule_e : c_key);
      std::vector<uint8_t> want = {0x80};
      for (size_t i = 1; i < asc.size(); ++i) want.push_back(uint8_t(~asc[i]));
      want.push_back(0x00);
      EXPECT_EQ(ToHex(Key(text, rule, false)), ToHex(want)) << c.text << " (descending)";
    }
    // The entry keys of an index give the other rule's key exactly when it differs.
    const KeyColumnSpec column[] = {{ColumnType::kText, true}};
    const Value value[] = {Value::Text(text)};
    Result<EntryKeys> keys = EncodeEntryKeys(JetVersion::kJet4, column, value, TextKeyOptions{kE});
    ASSERT_TRUE(keys.ok()) << keys.status().message();
    EXPECT_EQ(keys->other_rule.has_value(), c.rule_c != nullptr) << c.text;
    if (keys->other_rule) {
      EXPECT_EQ(ToHex(*keys->other_rule), ToHex(Hex(c.rule_c))) << c.text;
    }
  }
  // The descending example as written out.
  EXPECT_EQ(ToHex(Key("Сыр-фета", kE, false)),
            "80 86 B6 86 A7 86 B7 86 AF 86 C9 86 B5 86 D0 FE FE FE FE 7F EC F9 7D FF 00");
}

// The accent part of a key: the bytes between the end of the inline part
// (the first 01: no inline code of these texts holds one) and the end.
std::string AccentPart(const std::vector<uint8_t>& key) {
  size_t at = 1;
  while (at < key.size() && key[at] != 0x01) ++at;
  return ToHex(std::vector<uint8_t>(key.begin() + ptrdiff_t(at) + 1, key.end()));
}

TEST(Jet4TextKeyTest, AccentPositionsOfAccessWrittenKeys) {
  // Rule E: 26 positions before ä (ß counted twice), rule C: 25.
  auto unaccented = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "02 ";
    return s;
  };
  EXPECT_EQ(AccentPart(Key("Plutzer Lebensmittelgroßmärkte AG", kE)), unaccented(26) + "13 00");
  EXPECT_EQ(AccentPart(Key("Plutzer Lebensmittelgroßmärkte AG", kC)), unaccented(25) + "13 00");
  // Every character U+0001..U+00FF in one value (rule C as Access stored it):
  // Ä Å, one 02 for Æ, Ç; Ý, one 02 each for Þ and ß, à.
  std::u16string all;
  for (char16_t c = 1; c <= 0xFF; ++c) all += c;
  std::vector<uint8_t> by_chars = Key(all, kC), by_elements = Key(all, kE);
  EXPECT_NE(ToHex(by_chars).find("13 1A 02 1C"), std::string::npos);
  EXPECT_NE(ToHex(by_chars).find("0E 02 02 0F"), std::string::npos);
  EXPECT_NE(ToHex(by_elements).find("13 1A 02 02 1C"), std::string::npos);
  EXPECT_NE(ToHex(by_elements).find("0E 02 02 02 02 0F"), std::string::npos);
}

TEST(Jet4TextKeyTest, EqualKeysWhereJetSeesEqualTexts) {
  struct Same {
    const char* a;
    const char* b;
  };
  const Same same[] = {
      {"e\u0301", "é"},                // a combining accent is the accent of the letter before it
      {"Рис", "РИС"},                  // case, in Cyrillic too
      {"Φέτα", "ΦΈΤΑ"},                // and in Greek with tonos
      {"Straße-1", "Strasse-1"},       // rule E only: ß is two letters
      {"ǅ", "ǆ"},                      // ligatures with a 2-byte accent
      {"ﬁlet", "filet"},               // the fi ligature sorts as its letters
      {"Riz  ", "Riz"},                // trailing spaces
  };
  for (const Same& s : same) EXPECT_EQ(ToHex(Key(s.a, kE)), ToHex(Key(s.b, kE))) << s.a << " / " << s.b;
  EXPECT_NE(ToHex(Key("Straße-1", kC)), ToHex(Key("Strasse-1", kC)));
  // U+0000 and unassigned code points leave nothing.
  EXPECT_EQ(Key(std::u16string(u"a\u0000b\u0378", 4), kE), Key("ab", kE));
  EXPECT_EQ(ToHex(Key(std::u16string(u"\u0000\u0378", 2), kE)), "7F 01 00");
  EXPECT_NE(ToHex(Key("Riz", kE)), ToHex(Key(" Riz", kE)));  // leading spaces count

  // Only the first 255 code units count, trailing spaces dropped after the cut.
  std::u16string long_text(254, u'я');
  EXPECT_EQ(Key(long_text + u" zzz", kE), Key(long_text, kE));
  EXPECT_NE(Key(long_text + u"z", kE), Key(long_text, kE));

  // Order: base letters first, then accents, then unprintables.
  EXPECT_LT(Key("ab", kE), Key("a-b", kE));
  EXPECT_LT(Key("a-b", kE), Key("ac", kE));
  EXPECT_LT(Key("Рис", kE), Key("Рыба", kE));
}

TEST(Jet4TextKeyTest, CharactersOutsideTheBasicPlaneOnlyWhereAllowed) {
  const std::u16string grain = u"riz \U0001F35A";  // 🍚, a surrogate pair
  Status check = CheckTextIndexable(JetVersion::kJet4, grain);
  EXPECT_EQ(check.code(), Code::kInvalidArgument);
  EXPECT_NE(check.message().find("U+1F35A"), std::string::npos) << check.message();
  std::vector<uint8_t> key;
  EXPECT_FALSE(AppendKeySegment(JetVersion::kJet4, ColumnType::kText, true, Value::Text(grain), &key).ok());
  EXPECT_TRUE(key.empty());
  // Reading and sorting take the table's keys for each half.
  TextKeyOptions reading;
  reading.unconfirmed_allowed = true;
  Result<std::vector<uint8_t>> sort_key = TextSortKey(JetVersion::kJet4, grain, reading);
  ASSERT_TRUE(sort_key.ok());
  EXPECT_EQ(ToHex(*sort_key), "69 59 78 07 B0 3E B8 5A 01 02 02 02 02 3F 3F 00");
  // Every other character of the plane has a key, in both versions' rules.
  EXPECT_TRUE(CheckTextIndexable(JetVersion::kJet4, u"Рис ごはん 大米 Ł Č ğ ı שלום مرحبا ข้าว चावल 쌀 € œ").ok());
  EXPECT_FALSE(CheckTextIndexable(JetVersion::kJet3, u"Рис").ok());
}

// The General order of Access 2010 and later: the same procedure, other codes.
std::vector<uint8_t> Key2010(std::u16string_view text, TextPositionRule rule, bool writing = true) {
  std::vector<uint8_t> key;
  TextKeyOptions options;
  options.rule = rule;
  options.order = GeneralOrder::k2010;
  options.unconfirmed_allowed = !writing;
  Status s = AppendKeySegment(JetVersion::kJet4, ColumnType::kText, true, Value::Text(std::u16string(text)), &key,
                              options);
  EXPECT_TRUE(s.ok()) << s.message();
  return key;
}

TEST(Jet4TextKeyTest, Keys2010UnderBothPositionRules) {
  const KeyCase cases[] = {
      // Stored by Access.
      {"a", "7F 0E 02 01 00", nullptr},
      {"abcdefg", "7F 0E 02 0E 09 0E 0A 0E 1A 0E 21 0E 23 0E 25 01 00", nullptr},
      {"Admin User", "7F 0E 02 0E 1A 0E 51 0E 32 0E 70 07 02 0E 9F 0E 91 0E 21 0E 8A 01 00", nullptr},
      {"CORE USER", "7F 0E 0A 0E 7C 0E 8A 0E 21 07 02 0E 9F 0E 91 0E 21 0E 8A 01 00", nullptr},
      {"Core User", "7F 0E 0A 0E 7C 0E 8A 0E 21 07 02 0E 9F 0E 91 0E 21 0E 8A 01 00", nullptr},
      {"row10", "7F 0E 8A 0E 7C 0E A4 0D 19 0D 17 01 00", nullptr},
      {"-1", "7F 0D 19 01 01 01 01 80 07 06 82 00", nullptr},
      {"a\U0001F600a", "7F 0E 02 B0 3F B6 FC 0E 02 01 02 3F 3F 00", nullptr},
      {"a\U0001F603a", "7F 0E 02 B0 3F B6 FF 0E 02 01 02 3F 3F 00", nullptr},
      {"a\U0001F604a", "7F 0E 02 B0 3F B7 02 0E 02 01 02 3F 3F 00", nullptr},
      // Worked out from the table.
      {"é", "7F 0E 21 01 0E 00", nullptr},
      {"Café", "7F 0E 0A 0E 02 0E 23 0E 21 01 02 02 02 0E 00", nullptr},
      {"Bœuf épicé",
       "7F 0E 09 0E 7C 0E 21 0E 9F 0E 23 07 02 0E 21 0E 7E 0E 32 0E 0A 0E 21 01 02 02 02 02 02 02 0E 02 02 02 0E 00",
       "7F 0E 09 0E 7C 0E 21 0E 9F 0E 23 07 02 0E 21 0E 7E 0E 32 0E 0A 0E 21 01 02 02 02 02 02 0E 02 02 02 0E 00"},
      {"Straße-1", "7F 0E 91 0E 99 0E 8A 0E 02 0E 91 0E 91 0E 21 0D 19 01 01 01 01 80 23 06 82 00",
       "7F 0E 91 0E 99 0E 8A 0E 02 0E 91 0E 91 0E 21 0D 19 01 01 01 01 80 1F 06 82 00"},
      {"がっこう", "7F 7F 0A 7F 1C 7F 0E 7F 04 01 03 01 01 B8 FF 02 80 FF 80 00", nullptr},  // as in the legacy order
  };
  for (const KeyCase& c : cases) {
    const std::u16string text = Utf8ToUtf16(c.text);
    EXPECT_EQ(ToHex(Key2010(text, kE)), ToHex(Hex(c.rule_e))) << c.text << " (elements)";
    EXPECT_EQ(ToHex(Key2010(text, kC)), ToHex(Hex(c.rule_c ? c.rule_c : c.rule_e))) << c.text << " (characters)";
    // An index's entry keys give the other rule's key exactly when it differs.
    const KeyColumnSpec column[] = {{ColumnType::kText, true}};
    const Value value[] = {Value::Text(text)};
    TextKeyOptions options;
    options.rule = kC;
    options.order = GeneralOrder::k2010;
    Result<EntryKeys> keys = EncodeEntryKeys(JetVersion::kJet4, column, value, options);
    ASSERT_TRUE(keys.ok()) << keys.status().message();
    EXPECT_EQ(keys->other_rule.has_value(), c.rule_c != nullptr) << c.text;
  }
  // The legacy order is untouched by the choice: "a" keeps its one-byte code there.
  EXPECT_EQ(ToHex(Key("a", kE)), "7F 4A 01 00");
  EXPECT_EQ(ToHex(Key("-1", kE)), "7F 38 01 01 01 01 80 07 06 82 00");
}

TEST(Jet4TextKeyTest, Unconfirmed2010RowsRefusedWhenWriting) {
  struct Refused {
    std::u16string text;
    const char* code;  // as the message names it
  };
  const Refused refused[] = {
      {u"riz \U0001F35A", "U+1F35A"},  // 🍚: a high half no Access key confirms
      {u"a\xD83D", "U+D83D"},          // half a pair
      {u"a\xDE00z", "U+DE00"},
      {u"\u0EB0", "U+0EB0"},           // a Lao vowel: one lone inline byte
      {u"x\u0385", "U+0385"},          // inline bytes ending in the byte that ends the inline part
      {u"\u06D7", "U+06D7"},           // fewer accent bytes than sort elements
      {u"\uFBEA", "U+FBEA"},
  };
  for (const Refused& r : refused) {
    Status check = CheckTextIndexable(JetVersion::kJet4, r.text, GeneralOrder::k2010);
    EXPECT_EQ(check.code(), Code::kInvalidArgument) << r.code;
    EXPECT_NE(check.message().find(r.code), std::string::npos) << check.message();
    TextKeyOptions writing;
    writing.order = GeneralOrder::k2010;
    std::vector<uint8_t> key;
    EXPECT_FALSE(
        AppendKeySegment(JetVersion::kJet4, ColumnType::kText, true, Value::Text(r.text), &key, writing).ok());
    EXPECT_TRUE(key.empty()) << r.code;
    Key2010(r.text, kE, /*writing=*/false);  // reading and checking still key them
  }
  // The emoji Access keyed, and the plane as a whole, are writable in the 2010 order.
  EXPECT_EQ(CheckTextIndexable(JetVersion::kJet4, u"\U0001F600", GeneralOrder::kLegacy).code(), Code::kInvalidArgument);
  EXPECT_TRUE(CheckTextIndexable(JetVersion::kJet4, u"\U0001F600 \U0001F64F \U0001F680", GeneralOrder::k2010).ok());
  EXPECT_TRUE(CheckTextIndexable(JetVersion::kJet4, u"Рис ごはん 大米 Ł Č ğ ı שלום مرحبا ข้าว चावल 쌀 € œ Ü ½",
                                 GeneralOrder::k2010)
                  .ok());
  // The refused rows are exactly those: 30 lone-byte rows and 72 short accents.
  size_t odd = 0, short_accent = 0;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const Jet4Char ch = GeneralChar(GeneralOrder::k2010, char16_t(c));
    const bool refused = !CheckTextIndexable(JetVersion::kJet4, std::u16string(1, char16_t(c)), GeneralOrder::k2010).ok();
    odd += refused && ch.inline_length % 2 != 0;
    short_accent += refused && ch.inline_length % 2 == 0;
  }
  EXPECT_EQ(odd, 30u);
  EXPECT_EQ(short_accent, 72u);
}

// Every row of a source table, decoded from the compiled runs.
void ExpectCompiledTableEqualsSource(GeneralOrder order, const std::string& path) {
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const char* kClasses[] = {"ignored", "simple", "with-accent", "unprintable", "accent-modifier", "kana", "surrogate"};
  std::string line;
  std::getline(in, line);
  size_t rows = 0, differences = 0;
  auto hex = [](const uint8_t* b, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02X", b[i]);
      s += buf;
    }
    return s;
  };
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    cells.resize(8);
    const char16_t c = char16_t(std::stoul(cells[0].substr(2), nullptr, 16));
    const Jet4Char ch = GeneralChar(order, c);
    const bool modifier = ch.kind == Jet4CharClass::kAccentModifier;
    std::vector<std::string> got = {
        cells[0],
        kClasses[int(ch.kind)],
        hex(ch.inline_bytes, ch.inline_length),
        modifier ? "" : hex(ch.accent, ch.accent_length),
        ch.kind == Jet4CharClass::kUnprintable ? hex(&ch.unprintable, 1) : "",
        modifier ? hex(ch.accent, ch.accent_length) : "",
        ch.kana_flag ? std::to_string(ch.kana_flag) : "",
        ch.elements ? std::to_string(ch.elements) : "",
    };
    if (got != cells && ++differences <= 5) ADD_FAILURE() << "row " << cells[0] << " differs";
    ++rows;
  }
  EXPECT_EQ(rows, 65536u) << path;
  EXPECT_EQ(differences, 0u) << path;
}

TEST(Jet4TextKeyTest, CompiledTablesEqualTheirSources) {
#ifdef ZORPA_SHARED_DIR
  const std::string dir = std::string(ZORPA_SHARED_DIR) + "/text-keys/";
#else
  const std::string dir = "/nonexistent/";
#endif
  if (!std::ifstream(dir + "jet4-general.tsv")) GTEST_SKIP() << "skipped: the character tables are absent";
  ExpectCompiledTableEqualsSource(GeneralOrder::kLegacy, dir + "jet4-general.tsv");
  ExpectCompiledTableEqualsSource(GeneralOrder::k2010, dir + "ace-general.tsv");
}

}  // namespace
}  // namespace zorpa::jet
