// Names compare as the catalog's index keys them.
#include "platform/jet/index/object_name.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

TEST(ObjectName, TwoNamesAreOneWhenTheirGeneralKeysAreEqual) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  };
  const Case cases[] = {
      {u"été ЖΩ", u"ÉTÉ жω", true},     {u"Produits", u"PRODUITS", true},  {u"Ǆemal", u"ǆEMAL", true},
      {u"Straße", u"STRASSE", true},     {u"Œuvres", u"oeuvres", true},      {u"ﬁches", u"FICHES", true},
      {u"Ａｂｃ", u"abc", true},           {u"notes ", u"notes", true},
      {u"été", u"ete", false},           {u"a-b", u"ab", false},             {u"Iris", u"ıris", false},
      {u"Ω", u"Ο", false},               {u"notes", u" notes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.a) + " / " + Utf16ToUtf8(c.b));
    EXPECT_EQ(SameObjectName(JetVersion::kJet4, c.a, c.b), c.same);
    EXPECT_EQ(SameObjectName(JetVersion::kJet4, c.b, c.a), c.same);
  }
  // Jet 3 keys the Windows-1252 text; a name outside it matches none of the file's.
  EXPECT_TRUE(SameObjectName(JetVersion::kJet3, u"ŒUVRES Été", u"œuvres été"));
  EXPECT_FALSE(SameObjectName(JetVersion::kJet3, u"Жа", u"Ja"));
}

// Columns and indexes are found by the letter-case folding of their names,
// which must never call two names one that the catalog's keys tell apart.
TEST(ObjectName, FoldingLetterCaseNeverJoinsNamesTheKeysKeepApart) {
  int folded = 0;
  for (uint32_t c = 1; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char16_t small = FoldNameCase(char16_t(c));
    if (small == c) continue;
    ++folded;
    const std::u16string a = u"x" + std::u16string(1, char16_t(c)), b = u"x" + std::u16string(1, small);
    EXPECT_TRUE(SameObjectName(JetVersion::kJet4, a, b)) << std::hex << "U+" << c << " folds to U+" << uint32_t(small);
  }
  EXPECT_GT(folded, 500);  // Latin, Greek, Cyrillic and Armenian capitals
}

}  // namespace
}  // namespace zorpa::jet
