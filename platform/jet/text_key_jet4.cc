// Jet 4 text keys ("General" sort order, LCID 1033, version 0), built from
// UTF-16 characters.
//
// A key has up to three parts, so that Jet compares texts in three passes:
// the base letters first (case never matters), then the accents, and last the
// characters it otherwise ignores (apostrophe, hyphen, control characters)
// with their positions. The codes below were read from indexes that Access
// wrote for every character U+0001..U+00FF; the 27 Windows-1252 characters
// outside Latin-1 come from a published table built the same way.
#include <array>
#include <cstdio>
#include <string>

#include "platform/jet/text_key.h"

namespace zorpa::jet {
namespace {

enum class CharClass : uint8_t {
  kUnknown,    // no key known: such a text must be refused, never guessed
  kIgnored,    // U+0000: leaves no trace at all
  kSimple,     // inline bytes only
  kAccented,   // inline bytes of the base letter plus an accent byte
  kIgnorable,  // no inline bytes; kept with its position as a last tie-break
};

struct Jet4Code {
  CharClass kind = CharClass::kUnknown;
  uint8_t inline_length = 0;
  std::array<uint8_t, 2> inline_bytes = {0, 0};
  uint8_t extra = 0;  // the accent byte, or the ignorable's code
};

constexpr Jet4Code S(uint8_t a) { return {CharClass::kSimple, 1, {a, 0}, 0}; }
constexpr Jet4Code S(uint8_t a, uint8_t b) { return {CharClass::kSimple, 2, {a, b}, 0}; }
constexpr Jet4Code I(uint8_t base, uint8_t accent) { return {CharClass::kAccented, 1, {base, 0}, accent}; }
constexpr Jet4Code I(uint8_t a, uint8_t b, uint8_t accent) { return {CharClass::kAccented, 2, {a, b}, accent}; }
constexpr Jet4Code U(uint8_t code) { return {CharClass::kIgnorable, 0, {0, 0}, code}; }
constexpr Jet4Code Ignored() { return {CharClass::kIgnored, 0, {0, 0}, 0}; }

constexpr std::array<Jet4Code, 256> BuildLatin1Codes() {
  std::array<Jet4Code, 256> t{};
  // Control characters: all ignorable except TAB..CR, which sort just after the space.
  t[0x00] = Ignored();
  for (int c = 0x01; c <= 0x08; ++c) t[c] = U(uint8_t(0x03 + (c - 0x01)));
  for (int c = 0x09; c <= 0x0D; ++c) t[c] = S(0x08, uint8_t(0x03 + (c - 0x09)));
  for (int c = 0x0E; c <= 0x1F; ++c) t[c] = U(uint8_t(0x0B + (c - 0x0E)));
  for (int c = 0x7F; c <= 0x9F; ++c) t[c] = U(uint8_t(0x1D + (c - 0x7F)));

  t[' '] = S(0x07);   t['!'] = S(0x09);   t['"'] = S(0x0A);   t['#'] = S(0x0C);
  t['$'] = S(0x0E);   t['%'] = S(0x10);   t['&'] = S(0x12);   t['\''] = U(0x80);
  t['('] = S(0x14);   t[')'] = S(0x16);   t['*'] = S(0x18);   t['+'] = S(0x2C);
  t[','] = S(0x1A);   t['-'] = U(0x82);   t['.'] = S(0x1C);   t['/'] = S(0x1E);
  constexpr uint8_t kDigits[10] = {0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x40, 0x42, 0x44, 0x46, 0x48};
  for (int d = 0; d < 10; ++d) t['0' + d] = S(kDigits[d]);
  t[':'] = S(0x20);   t[';'] = S(0x22);   t['<'] = S(0x2E);   t['='] = S(0x30);
  t['>'] = S(0x32);   t['?'] = S(0x24);   t['@'] = S(0x26);
  constexpr uint8_t kLetters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                    0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                    0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
  for (int l = 0; l < 26; ++l) t['A' + l] = t['a' + l] = S(kLetters[l]);
  t['['] = S(0x27);         t['\\'] = S(0x29);        t[']'] = S(0x2A);
  t['^'] = S(0x2B, 0x02);   t['_'] = S(0x2B, 0x03);   t['`'] = S(0x2B, 0x07);
  t['{'] = S(0x2B, 0x09);   t['|'] = S(0x2B, 0x0B);   t['}'] = S(0x2B, 0x0D);
  t['~'] = S(0x2B, 0x0F);

  t[0xA0] = S(0x08, 0x02);  t[0xA1] = S(0x2B, 0x10);  t[0xA2] = S(0x34, 0xA6);  t[0xA3] = S(0x34, 0xA7);
  t[0xA4] = S(0x34, 0xA8);  t[0xA5] = S(0x34, 0xA9);  t[0xA6] = S(0x2B, 0x11);  t[0xA7] = S(0x34, 0xAA);
  t[0xA8] = S(0x2B, 0x12);  t[0xA9] = S(0x34, 0xAB);  t[0xAA] = I(0x4A, 0x03);  t[0xAB] = S(0x33, 0x05);
  t[0xAC] = S(0x34, 0xAC);  t[0xAD] = U(0x83);        t[0xAE] = S(0x34, 0xAD);  t[0xAF] = S(0x2B, 0x13);
  t[0xB0] = S(0x34, 0xAE);  t[0xB1] = S(0x33, 0x04);  t[0xB2] = S(0x3A);        t[0xB3] = S(0x3C);
  t[0xB4] = S(0x2B, 0x14);  t[0xB5] = S(0x34, 0xAF);  t[0xB6] = S(0x34, 0xB0);  t[0xB7] = S(0x34, 0xB1);
  t[0xB8] = S(0x2B, 0x15);  t[0xB9] = S(0x38);        t[0xBA] = I(0x64, 0x03);  t[0xBB] = S(0x33, 0x07);
  t[0xBC] = S(0x37, 0x12);  t[0xBD] = S(0x37, 0x16);  t[0xBE] = S(0x37, 0x1A);  t[0xBF] = S(0x2B, 0x16);

  t[0xC0] = I(0x4A, 0x0F);  t[0xC1] = I(0x4A, 0x0E);  t[0xC2] = I(0x4A, 0x12);  t[0xC3] = I(0x4A, 0x19);
  t[0xC4] = I(0x4A, 0x13);  t[0xC5] = I(0x4A, 0x1A);  t[0xC6] = S(0x4A, 0x51);  t[0xC7] = I(0x4D, 0x1C);
  t[0xC8] = I(0x51, 0x0F);  t[0xC9] = I(0x51, 0x0E);  t[0xCA] = I(0x51, 0x12);  t[0xCB] = I(0x51, 0x13);
  t[0xCC] = I(0x59, 0x0F);  t[0xCD] = I(0x59, 0x0E);  t[0xCE] = I(0x59, 0x12);  t[0xCF] = I(0x59, 0x13);
  t[0xD0] = I(0x4F, 0x68);  t[0xD1] = I(0x62, 0x19);  t[0xD2] = I(0x64, 0x0F);  t[0xD3] = I(0x64, 0x0E);
  t[0xD4] = I(0x64, 0x12);  t[0xD5] = I(0x64, 0x19);  t[0xD6] = I(0x64, 0x13);  t[0xD7] = S(0x33, 0x09);
  t[0xD8] = I(0x64, 0x21);  t[0xD9] = I(0x6F, 0x0F);  t[0xDA] = I(0x6F, 0x0E);  t[0xDB] = I(0x6F, 0x12);
  t[0xDC] = I(0x6F, 0x13);  t[0xDD] = I(0x76, 0x0E);  t[0xDE] = S(0x6D, 0x57);  t[0xDF] = S(0x6B, 0x6B);
  // Small letters share the codes of their capitals; ÷ and ÿ have their own.
  for (int c = 0xE0; c <= 0xFE; ++c) t[c] = t[c - 0x20];
  t[0xF7] = S(0x33, 0x0A);
  t[0xFF] = I(0x76, 0x13);
  return t;
}

constexpr std::array<Jet4Code, 256> kLatin1Codes = BuildLatin1Codes();

// The characters Windows-1252 places at 0x80..0x9F, which are elsewhere in Unicode.
struct ExtraCode {
  char16_t c;
  Jet4Code code;
};
constexpr ExtraCode kCp1252Extras[] = {
    {0x0152, S(0x64, 0x51)},        // Œ, sorts as "OE"
    {0x0153, S(0x64, 0x51)},        // œ
    {0x0160, I(0x6B, 0x14)},        // Š
    {0x0161, I(0x6B, 0x14)},        // š
    {0x0178, I(0x76, 0x13)},        // Ÿ
    {0x017D, I(0x78, 0x14)},        // Ž
    {0x017E, I(0x78, 0x14)},        // ž
    {0x0192, I(0x53, 0x7B)},        // ƒ
    {0x02C6, I(0x2B, 0x02, 0x03)},  // ˆ
    {0x02DC, S(0x2B, 0x1C)},        // ˜
    {0x2013, U(0x89)},              // – en dash, ignorable like the hyphen
    {0x2014, U(0x8B)},              // — em dash
    {0x2018, S(0x2B, 0x37)},        // ‘
    {0x2019, S(0x2B, 0x38)},        // ’ typographic apostrophe: a symbol, not ignorable
    {0x201A, S(0x2B, 0x39)},        // ‚
    {0x201C, S(0x2B, 0x3B)},        // “
    {0x201D, S(0x2B, 0x3C)},        // ”
    {0x201E, S(0x2B, 0x3D)},        // „
    {0x2020, S(0x34, 0xB3)},        // †
    {0x2021, S(0x34, 0xB4)},        // ‡
    {0x2022, S(0x34, 0xB5)},        // •
    {0x2026, S(0x34, 0xB9)},        // …
    {0x2030, S(0x34, 0xBA)},        // ‰
    {0x2039, S(0x2B, 0x46)},        // ‹
    {0x203A, S(0x2B, 0x47)},        // ›
    {0x20AC, S(0x35, 0xA1)},        // €
    {0x2122, S(0x6E, 0x04)},        // ™
};

Jet4Code CodeOf(char16_t c) {
  if (c < 0x100) return kLatin1Codes[c];
  for (const ExtraCode& e : kCp1252Extras) {
    if (e.c == c) return e.code;
  }
  return Jet4Code{};
}

Status UnknownCharacter(char16_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  return Status::InvalidArgument("le caractère " + std::string(code) +
                                 " n'a pas de clé d'index connue : ce texte ne peut pas être "
                                 "enregistré dans une colonne indexée");
}

// Markers between the parts of a key.
constexpr uint8_t kEndOfInline = 0x01;
constexpr uint8_t kNoAccent = 0x02;
constexpr uint8_t kIgnorablesStart[3] = {0x01, 0x01, 0x01};
constexpr uint8_t kIgnorableMarker = 0x06;
constexpr uint8_t kEndOfKey = 0x00;

// An ignorable's position: 7 + 4 for each earlier character that has inline
// bytes, with the top bit set, big-endian.
void AppendIgnorablePosition(size_t characters_before, std::vector<uint8_t>* out) {
  uint16_t position = uint16_t(0x8000 | (7 + 4 * characters_before));
  out->push_back(uint8_t(position >> 8));
  out->push_back(uint8_t(position & 0xFF));
}

}  // namespace

Status CheckJet4TextIndexable(std::u16string_view text) {
  for (char16_t c : text) {
    if (CodeOf(c).kind == CharClass::kUnknown) return UnknownCharacter(c);
  }
  return Status::Ok();
}

Status AppendJet4TextKey(std::u16string_view text, bool ascending, std::vector<uint8_t>* key) {
  std::u16string_view indexed = IndexedPartOfText(text);
  std::vector<uint8_t> body;
  std::vector<uint8_t> accents;  // one per character with inline bytes
  std::vector<uint8_t> ignorables;
  for (char16_t c : indexed) {
    Jet4Code code = CodeOf(c);
    switch (code.kind) {
      case CharClass::kUnknown:
        return UnknownCharacter(c);
      case CharClass::kIgnored:
        break;
      case CharClass::kIgnorable:
        AppendIgnorablePosition(accents.size(), &ignorables);
        ignorables.push_back(kIgnorableMarker);
        ignorables.push_back(code.extra);
        break;
      case CharClass::kSimple:
      case CharClass::kAccented:
        body.insert(body.end(), code.inline_bytes.begin(), code.inline_bytes.begin() + code.inline_length);
        accents.push_back(code.kind == CharClass::kAccented ? code.extra : kNoAccent);
        break;
    }
  }
  // Unaccented characters at the end add nothing to the accent pass.
  while (!accents.empty() && accents.back() <= kNoAccent) accents.pop_back();

  body.push_back(kEndOfInline);
  body.insert(body.end(), accents.begin(), accents.end());
  if (!ignorables.empty()) {
    body.insert(body.end(), std::begin(kIgnorablesStart), std::end(kIgnorablesStart));
    body.insert(body.end(), ignorables.begin(), ignorables.end());
  }
  body.push_back(kEndOfKey);
  if (ascending) {
    key->insert(key->end(), body.begin(), body.end());
  } else {
    // A descending key is the inverted ascending one, closed by its own 00.
    for (uint8_t b : body) key->push_back(uint8_t(~b));
    key->push_back(kEndOfKey);
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
