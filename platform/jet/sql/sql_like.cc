#include "platform/jet/sql/sql_like.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// One character of UTF-16 text starting at `*i`, which moves past it; an
// unpaired surrogate stands for itself.
char32_t NextCharacter(std::u16string_view text, size_t* i) {
  char32_t c = text[(*i)++];
  if (c >= 0xD800 && c <= 0xDBFF && *i < text.size() && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[(*i)++] - 0xDC00);
  return c;
}

std::u32string Characters(std::u16string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) out.push_back(NextCharacter(text, &i));
  return out;
}

// In these blocks a capital letter at `first`, `first` + 2, ... is followed by its small letter.
bool IsCapitalOfPair(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last && (c - first) % 2 == 0;
}

std::string Utf8Of(char32_t c) {
  std::u16string units;
  if (c < 0x10000) {
    units.push_back(char16_t(c));
  } else {
    units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
    units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  return Utf16ToUtf8(units);
}

Status InvalidPattern(std::u16string_view pattern, const std::string& why) {
  return Status::InvalidArgument("motif LIKE " + Quoted(pattern) + " invalide : " + why);
}

}  // namespace

char32_t FoldLetterCase(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Latin Extended-A alternates capital and small letter, with one shift.
  if (IsCapitalOfPair(c, 0x0100, 0x012F) || IsCapitalOfPair(c, 0x0132, 0x0137) ||
      IsCapitalOfPair(c, 0x0139, 0x0148) || IsCapitalOfPair(c, 0x014A, 0x0177) || IsCapitalOfPair(c, 0x0179, 0x017E))
    return c + 1;
  if (c == 0x0178) return 0xFF;
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return c + 37;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return c + 63;
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return c + 32;
  if (c >= 0x0400 && c <= 0x040F) return c + 80;
  if (c >= 0x0410 && c <= 0x042F) return c + 32;
  if (IsCapitalOfPair(c, 0x0460, 0x0481) || IsCapitalOfPair(c, 0x048A, 0x04BF)) return c + 1;
  return c;
}

Result<LikePattern> LikePattern::Compile(std::u16string_view pattern) {
  std::u32string chars = Characters(pattern);
  LikePattern compiled;
  for (size_t i = 0; i < chars.size(); ++i) {
    Element element;
    char32_t c = chars[i];
    if (c == U'*') {
      element.kind = Element::Kind::kAnyRun;
      // Several stars in a row match what one does.
      if (!compiled.elements_.empty() && compiled.elements_.back().kind == Element::Kind::kAnyRun) continue;
    } else if (c == U'?') {
      element.kind = Element::Kind::kAnyOne;
    } else if (c == U'#') {
      element.kind = Element::Kind::kDigit;
    } else if (c == U'[') {
      size_t close = chars.find(U']', i + 1);
      if (close == std::u32string::npos) return InvalidPattern(pattern, "le crochet n'est jamais fermé");
      element.kind = Element::Kind::kSet;
      size_t j = i + 1;
      if (j < close && chars[j] == U'!') {
        element.negated = true;
        ++j;
      }
      for (; j < close; ++j) {
        Range range{chars[j], chars[j]};
        // A dash between two characters makes a range; first or last, it is a dash.
        if (j + 2 < close && chars[j + 1] == U'-') {
          range.high = chars[j + 2];
          j += 2;
          if (range.high < range.low)
            return InvalidPattern(pattern, "l'intervalle « " + Utf8Of(range.low) + "-" + Utf8Of(range.high) +
                                               " » est à l'envers");
        }
        element.ranges.push_back(range);
      }
      i = close;
      // "[]" stands for no character at all.
      if (element.ranges.empty() && !element.negated) continue;
    } else {
      element.kind = Element::Kind::kLiteral;
      element.literal = FoldLetterCase(c);
    }
    compiled.elements_.push_back(std::move(element));
  }
  return compiled;
}

bool LikePattern::MatchesOne(const Element& element, char32_t c) const {
  switch (element.kind) {
    case Element::Kind::kAnyRun:
    case Element::Kind::kAnyOne: return true;
    case Element::Kind::kDigit: return c >= U'0' && c <= U'9';
    case Element::Kind::kLiteral: return FoldLetterCase(c) == element.literal;
    case Element::Kind::kSet: {
      char32_t folded = FoldLetterCase(c);
      bool inside = false;
      for (const Range& r : element.ranges) {
        if ((c >= r.low && c <= r.high) || (folded >= FoldLetterCase(r.low) && folded <= FoldLetterCase(r.high))) {
          inside = true;
          break;
        }
      }
      return inside != element.negated;
    }
  }
  return false;
}

// Every element but the star takes exactly one character, so going back to
// the last star and letting it take one more character is enough.
bool LikePattern::Matches(std::u16string_view text) const {
  const size_t kNoStar = elements_.size();
  size_t t = 0, p = 0;
  size_t star = kNoStar, star_text = 0;
  while (t < text.size()) {
    if (p < elements_.size() && elements_[p].kind == Element::Kind::kAnyRun) {
      star = p++;
      star_text = t;
      continue;
    }
    size_t after = t;
    char32_t c = NextCharacter(text, &after);
    if (p < elements_.size() && MatchesOne(elements_[p], c)) {
      ++p;
      t = after;
    } else if (star != kNoStar) {
      p = star + 1;
      NextCharacter(text, &star_text);
      t = star_text;
    } else {
      return false;
    }
  }
  while (p < elements_.size() && elements_[p].kind == Element::Kind::kAnyRun) ++p;
  return p == elements_.size();
}

}  // namespace zorpa::jet
