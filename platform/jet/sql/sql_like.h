// Jet's LIKE patterns: * any run of characters, ? one character, # one digit,
// [abc] one of a set, [a-z] a range, [!abc] anything but the set; [*] [?] [#]
// and [[] stand for the sign itself. Letter case is ignored, accents are not:
// 'RIZ' matches 'riz*' but 'é' never matches 'e'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

class LikePattern {
 public:
  // Fails when a bracket is left open or a range runs backwards ([z-a]).
  static Result<LikePattern> Compile(std::u16string_view pattern);

  bool Matches(std::u16string_view text) const;

 private:
  struct Range {
    char32_t low, high;
  };
  struct Element {
    enum class Kind { kAnyRun, kAnyOne, kDigit, kSet, kLiteral };
    Kind kind = Kind::kLiteral;
    char32_t literal = 0;
    bool negated = false;       // kSet
    std::vector<Range> ranges;  // kSet; a single character is a range of one
  };

  bool MatchesOne(const Element& element, char32_t c) const;

  std::vector<Element> elements_;
};

// The lower-case letter of `c` for the alphabets of Western and Eastern
// Europe (Latin with accents, Greek, Cyrillic); other characters unchanged.
char32_t FoldLetterCase(char32_t c);

}  // namespace zorpa::jet
