#include "platform/jet/sql/sql_like.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool matches;
};

const Case kCases[] = {
    // * takes any run, the empty one too.
    {"Riz*", "Riz basmati", true},
    {"Riz*", "Riz", true},
    {"Riz*", "Le riz", false},
    {"*riz*", "Le riz long", true},
    {"*", "", true},
    {"**a**", "banane", true},
    {"*a*b", "xaxxab", true},
    {"*a*b", "xaxxabx", false},
    {"a*a*a", "aa", false},
    {"a*a*a", "aaa", true},
    {"", "", true},
    {"", "x", false},
    // ? one character, # one digit.
    {"R?z", "Riz", true},
    {"R?z", "Rz", false},
    {"R?z", "Rééz", false},
    {"R?z", "R𝄞z", true},  // a character beyond U+FFFF is one character
    {"##", "42", true},
    {"##", "4a", false},
    {"##", "4", false},
    {"N°#*", "N°7 bis", true},
    // Letter case ignored, accents kept, for Latin-1, Latin Extended-A, Greek, Cyrillic.
    {"riz", "RIZ", true},
    {"CATÉGORIE", "catégorie", true},
    {"catégorie", "categorie", false},
    {"ŒUF", "œuf", true},
    {"łódź", "ŁÓDŹ", true},
    {"ΑΒΓ", "αβγ", true},
    {"москва", "МОСКВА", true},
    {"ß", "SS", false},
    // Sets, ranges and their negation.
    {"[abc]*", "Banane", true},
    {"[abc]*", "Datte", false},
    {"[a-c]x", "Bx", true},
    {"[!a-c]x", "Bx", false},
    {"[!a-c]x", "dx", true},
    {"[A-Z]", "é", false},
    {"[a-z0-9_]", "_", true},
    {"[àâä]", "Â", true},
    {"[-a]", "-", true},
    {"[a-]", "-", true},
    {"[!]", "x", true},
    {"a[]b", "ab", true},
    // Brackets make the signs plain characters; a lone ] is one already.
    {"[*]", "*", true},
    {"[*]", "x", false},
    {"5[%]", "5%", true},
    {"[?]", "?", true},
    {"[#]", "#", true},
    {"[[]x", "[x", true},
    {"a]", "a]", true},
    {"100[#]", "1000", false},
    // No trimming: LIKE matches what is stored.
    {"Riz", "Riz ", false},
};

TEST(LikePattern, MatchesLikeJet) {
  for (const Case& c : kCases) {
    Result<LikePattern> pattern = LikePattern::Compile(Utf8ToUtf16(c.pattern));
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.status().message();
    EXPECT_EQ(pattern->Matches(Utf8ToUtf16(c.text)), c.matches) << c.pattern << " LIKE " << c.text;
  }
}

TEST(LikePattern, RefusesBrokenPatterns) {
  struct Broken {
    const char* pattern;
    const char* message;
  } broken[] = {
      {"[abc", "motif LIKE « [abc » invalide : le crochet n'est jamais fermé"},
      {"x[", "motif LIKE « x[ » invalide : le crochet n'est jamais fermé"},
      {"[z-a]", "motif LIKE « [z-a] » invalide : l'intervalle « z-a » est à l'envers"},
  };
  for (const Broken& b : broken) {
    Result<LikePattern> pattern = LikePattern::Compile(Utf8ToUtf16(b.pattern));
    ASSERT_FALSE(pattern.ok()) << b.pattern;
    EXPECT_EQ(pattern.status().code(), Code::kInvalidArgument);
    EXPECT_EQ(pattern.status().message(), b.message);
  }
}

TEST(LikePattern, ManyStarsStayFast) {
  // Going back only to the last star keeps this linear-ish, not exponential.
  Result<LikePattern> pattern = LikePattern::Compile(u"*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.ok());
  EXPECT_FALSE(pattern->Matches(std::u16string(5000, u'a')));
}

}  // namespace
}  // namespace zorpa::jet
