// Quoted names and values in messages: whole when short, cut at a character
// (never inside one) when long; paths always whole.
#include "platform/jet/base/quoted.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

std::string Repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Quoted, CutsLongTextsAtACharacterAndShowsShortOnesWhole) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"Prix HT", "« Prix HT »"},
      {"", "«  »"},
      {Repeated("a", kLongestQuoted), "« " + Repeated("a", kLongestQuoted) + " »"},
      {Repeated("a", kLongestQuoted + 1), "« " + Repeated("a", kLongestQuoted - 1) + "… »"},
      // Two, three and four bytes a character: counted as characters, cut between them.
      {Repeated("é", 1000), "« " + Repeated("é", kLongestQuoted - 1) + "… »"},
      {Repeated("€", kLongestQuoted), "« " + Repeated("€", kLongestQuoted) + " »"},
      {Repeated("𝄞", 1000), "« " + Repeated("𝄞", kLongestQuoted - 1) + "… »"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quoted(c.text), c.shown) << c.text.size();
    EXPECT_EQ(Quoted(Utf8ToUtf16(c.text)), c.shown) << c.text.size();
  }
  // A NUL would end the message where it is printed: it is shown, and what follows it.
  EXPECT_EQ(Quoted(std::string_view("ab\0cd\0", 6)), "« ab␀cd␀ »");
  EXPECT_EQ(Quoted(std::u16string_view(u"ab\0cd", 5)), "« ab␀cd »");
  // A name of a megabyte gives a message of a line.
  EXPECT_EQ(Quoted(std::u16string(1 << 20, u'y')), "« " + Repeated("y", kLongestQuoted - 1) + "… »");
}

TEST(Quoted, PathsAreShownWhole) {
  const std::string path = "/home/" + Repeated("dossier/", 30) + "produits.mdb";
  EXPECT_EQ(QuotedPath(path), "« " + path + " »");
}

}  // namespace
}  // namespace zorpa::jet
