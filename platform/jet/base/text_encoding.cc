#include "platform/jet/base/text_encoding.h"

#include <cstdio>

namespace zorpa::jet {
namespace {

// Windows-1252 bytes 0x80..0x9F; the undefined ones keep their C1 code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf16(uint32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(char16_t(cp));
  } else {
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, hence D83D DE00.
    cp -= 0x10000;
    out->push_back(char16_t(0xD800 | (cp >> 10)));
    out->push_back(char16_t(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace

// Does not check cp: the caller must already have replaced surrogates. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // No sequence yields more units than it has bytes, so this is enough.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    if (b < 0x80) {  // most of a text: a run of bytes, one unit each
      size_t end = i + 1;
      while (end < s.size() && uint8_t(s[end]) < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = char16_t(uint8_t(s[k]));
      i = end;
      continue;
    }
    // The lead byte's top bits give the number of continuation bytes; a stray continuation byte,
    // or 0xF8 and above, gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      // The bounds test comes first, so a sequence cut off by the end of the text is not read past
      // it.
      if (i + size_t(k) >= s.size() || (uint8_t(s[i + k]) & 0xC0) != 0x80) { valid = false; break; }
      cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // kMin refuses overlong forms: C0 80 decodes to 0, below 0x80. Only the lead byte is skipped,
    // so the bytes after it are examined afresh: E2 82 41 gives U+FFFD twice, then A.
    if (!valid || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    AppendUtf16(cp, &out);
    i += size_t(extra) + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    out.push_back(Cp1252Char(uint8_t(ch)));
  }
  return out;
}

char16_t Cp1252Char(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b); }

int Cp1252ByteOf(char16_t c) {
  // U+0080 to U+009F must go through the table: U+0081 is found there, but U+0080 is not, since
  // byte 0x80 is the euro sign.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

Result<std::string> Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    int b = Cp1252ByteOf(c);
    if (b < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
      return Status::InvalidArgument("le caractère " + std::string(code) +
                                     " n'existe pas dans le jeu de caractères de ce fichier (Windows-1252)");
    }
    out.push_back(char(b));
  }
  return out;
}

}  // namespace zorpa::jet

namespace zorpa::jet {
namespace {

// The scripts whose capitals Jet's General order keys as their small
// letters, by ranges: each capital moves by `delta`, or, where capitals and
// small letters alternate, the capital is the one of the pair's parity.
struct CaseRange {
  char16_t first, last;
  int16_t delta;   // small letter = capital + delta; 0 for alternating pairs
  bool even_capitals;
};
constexpr CaseRange kCaseRanges[] = {
    {0x0100, 0x012F, 0, true},     // Latin Extended-A: Ā ā … Į į
    {0x0132, 0x0137, 0, true},     // Ĳ ĳ … Ķ ķ
    {0x0139, 0x0148, 0, false},    // Ĺ ĺ … Ň ň
    {0x014A, 0x0177, 0, true},     // Ŋ ŋ … Ŷ ŷ
    {0x0179, 0x017E, 0, false},    // Ź ź … Ž ž
    {0x01CD, 0x01DC, 0, false},    // Ǎ ǎ … Ǜ ǜ
    {0x01DE, 0x01EF, 0, true},     // Ǟ ǟ … Ǯ ǯ
    {0x01F8, 0x021F, 0, true},     // Ǹ ǹ … Ȟ ȟ
    {0x0222, 0x0233, 0, true},     // Ȣ ȣ … Ȳ ȳ
    {0x0386, 0x0386, 0x26, true},  // Ά ά
    {0x0388, 0x038A, 0x25, true},  // Έ έ, Ή ή, Ί ί
    {0x038C, 0x038C, 0x40, true},  // Ό ό
    {0x038E, 0x038F, 0x3F, true},  // Ύ ύ, Ώ ώ
    {0x0391, 0x03A1, 0x20, true},  // Α α … Ρ ρ
    {0x03A3, 0x03AB, 0x20, true},  // Σ σ … Ϋ ϋ
    {0x03D8, 0x03EF, 0, true},     // Ϙ ϙ … Ϯ ϯ
    {0x0400, 0x040F, 0x50, true},  // Ѐ ѐ … Џ џ
    {0x0410, 0x042F, 0x20, true},  // А а … Я я
    // Ѣ ѣ and Ҷ ҷ are keyed as different letters.
    {0x0460, 0x0461, 0, true},     // Ѡ ѡ
    {0x0464, 0x0481, 0, true},     // Ѥ ѥ … Ҁ ҁ
    {0x048A, 0x04B5, 0, true},     // Ҋ ҋ … Ҵ ҵ
    {0x04B8, 0x04BF, 0, true},     // Ҹ ҹ … Ҿ ҿ
    {0x04C1, 0x04CE, 0, false},    // Ӂ ӂ … Ӎ ӎ
    {0x04D0, 0x052F, 0, true},     // Ӑ ӑ … Ԯ ԯ
    {0x0531, 0x0556, 0x30, true},  // Armenian Ա ա … Ֆ ֆ
    {0x1E00, 0x1E95, 0, true},     // Latin Extended Additional: Ḁ ḁ … Ẕ ẕ
    {0x1EA0, 0x1EFF, 0, true},     // Ạ ạ … Ỿ ỿ
    {0xFF21, 0xFF3A, 0x20, true},  // full-width Ａ ａ … Ｚ ｚ
};

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c == 0x0178) return 0xFF;  // Ÿ
  for (const CaseRange& r : kCaseRanges) {
    if (c < r.first) break;
    if (c > r.last) continue;
    if (r.delta != 0) return char16_t(c + r.delta);
    return ((c & 1) == 0) == r.even_capitals ? char16_t(c + 1) : c;
  }
  return c;
}
}  // namespace

char16_t FoldNameCase(char16_t c) { return FoldCase(c); }

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so names of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}
}  // namespace zorpa::jet
