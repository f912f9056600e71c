// Jet 3 text keys ("General" sort order of Access 97), built from the text's
// cp1252 bytes.
//
// After the inline codes of the characters comes a stream of 4-bit accent
// codes. Each accented letter's code is preceded by one `2` per "significant"
// letter (A C E I N O S U Y) met since the previous accented letter, which is
// how Jet records where the accents stand. The codes were read from indexes
// that Access 97 wrote for every byte value.
#include <array>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/text_key.h"

namespace zorpa::jet {
namespace {

struct Jet3Code {
  uint8_t inline_length = 0;  // 0 only for the byte 00, which Jet skips
  std::array<uint8_t, 2> inline_bytes = {0, 0};
  bool significant = false;   // counts for the position of the next accent
  uint8_t accent = 0;         // accent nibble, 0 when unaccented
};

constexpr Jet3Code S(uint8_t a) { return {1, {a, 0}, false, 0}; }
constexpr Jet3Code S(uint8_t a, uint8_t b) { return {2, {a, b}, false, 0}; }
constexpr Jet3Code G(uint8_t a) { return {1, {a, 0}, true, 0}; }
constexpr Jet3Code I(uint8_t base, uint8_t accent) { return {1, {base, 0}, false, accent}; }

constexpr std::array<Jet3Code, 256> BuildCp1252Codes() {
  std::array<Jet3Code, 256> t{};
  // Control bytes and the bytes cp1252 leaves undefined share one code;
  // TAB and the space share another.
  for (int b = 0x01; b <= 0x1F; ++b) t[b] = S(0x10);
  t[0x09] = S(0x11);
  t[0x20] = S(0x11);
  constexpr uint8_t kPunctuation[] = {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                                      0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20};  // ! .. /
  for (int b = 0x21; b <= 0x2F; ++b) t[b] = S(kPunctuation[b - 0x21]);
  for (int d = 0; d < 10; ++d) t[0x30 + d] = S(uint8_t(0x56 + d));
  t[0x3A] = S(0x21);  t[0x3B] = S(0x22);  t[0x3C] = S(0x23);  t[0x3D] = S(0x24);
  t[0x3E] = S(0x25);  t[0x3F] = S(0x26);  t[0x40] = S(0x27);

  t['A'] = G(0x60);  t['B'] = S(0x61);  t['C'] = G(0x62);  t['D'] = S(0x64);  t['E'] = G(0x66);
  t['F'] = S(0x67);  t['G'] = S(0x68);  t['H'] = S(0x69);  t['I'] = G(0x6A);  t['J'] = S(0x6B);
  t['K'] = S(0x6C);  t['L'] = S(0x6D);  t['M'] = S(0x6F);  t['N'] = G(0x70);  t['O'] = G(0x72);
  t['P'] = S(0x73);  t['Q'] = S(0x74);  t['R'] = S(0x75);  t['S'] = G(0x76);  t['T'] = S(0x77);
  t['U'] = G(0x78);  t['V'] = S(0x7A);  t['W'] = S(0x7B);  t['X'] = S(0x7C);  t['Y'] = G(0x7D);
  t['Z'] = S(0x7E);
  for (int b = 'a'; b <= 'z'; ++b) t[b] = t[b - 0x20];
  t[0x5B] = S(0x28);  t[0x5C] = S(0x29);  t[0x5D] = S(0x2A);  t[0x5E] = S(0x2B);
  t[0x5F] = S(0x2C);  t[0x60] = S(0x2D);
  t[0x7B] = S(0x2E);  t[0x7C] = S(0x2F);  t[0x7D] = S(0x30);  t[0x7E] = S(0x31);
  t[0x7F] = S(0x10);

  for (int b = 0x80; b <= 0x9F; ++b) t[b] = S(0x10);  // € included: it has no code of its own
  t[0x82] = S(0x18);  t[0x83] = S(0x32);  t[0x84] = S(0x13);  t[0x85] = S(0x33);
  t[0x86] = S(0x34);  t[0x87] = S(0x35);  t[0x88] = S(0x36);  t[0x89] = S(0x37);
  t[0x8A] = I(0x76, 0xA);  t[0x8B] = S(0x18);  t[0x8C] = S(0x72, 0x66);
  t[0x91] = S(0x18);  t[0x92] = S(0x18);  t[0x93] = S(0x13);  t[0x94] = S(0x13);
  t[0x95] = S(0x38);  t[0x96] = S(0x1E);  t[0x97] = S(0x1E);  t[0x98] = S(0x39);
  t[0x99] = S(0x3A);  t[0x9A] = I(0x76, 0xA);  t[0x9B] = S(0x18);  t[0x9C] = S(0x72, 0x66);
  t[0x9F] = I(0x7D, 0x6);

  t[0xA0] = S(0x11);
  constexpr uint8_t kSymbols[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41,   // A1..A7
                                  0x42, 0x43, 0x44, 0x13, 0x45, 0x1E, 0x46,   // A8..AE
                                  0x47, 0x48, 0x49, 0x58, 0x59, 0x4A, 0x4B,   // AF..B5
                                  0x4C, 0x4D, 0x4E, 0x57, 0x4F, 0x13, 0x50,   // B6..BC
                                  0x51, 0x52, 0x53};                          // BD..BF
  for (int b = 0xA1; b <= 0xBF; ++b) t[b] = S(kSymbols[b - 0xA1]);

  t[0xC0] = I(0x60, 0x3);  t[0xC1] = I(0x60, 0x4);  t[0xC2] = I(0x60, 0x5);  t[0xC3] = I(0x60, 0x7);
  t[0xC4] = I(0x60, 0x6);  t[0xC5] = I(0x60, 0x8);  t[0xC6] = S(0x60, 0x66); t[0xC7] = I(0x62, 0x9);
  t[0xC8] = I(0x66, 0x3);  t[0xC9] = I(0x66, 0x4);  t[0xCA] = I(0x66, 0x5);  t[0xCB] = I(0x66, 0x6);
  t[0xCC] = I(0x6A, 0x3);  t[0xCD] = I(0x6A, 0x4);  t[0xCE] = I(0x6A, 0x5);  t[0xCF] = I(0x6A, 0x6);
  t[0xD0] = S(0x65);       t[0xD1] = I(0x70, 0x7);  t[0xD2] = I(0x72, 0x3);  t[0xD3] = I(0x72, 0x4);
  t[0xD4] = I(0x72, 0x5);  t[0xD5] = I(0x72, 0x7);  t[0xD6] = I(0x72, 0x6);  t[0xD7] = S(0x54);
  t[0xD8] = S(0x81);       t[0xD9] = I(0x78, 0x3);  t[0xDA] = I(0x78, 0x4);  t[0xDB] = I(0x78, 0x5);
  t[0xDC] = I(0x78, 0x6);  t[0xDD] = I(0x7D, 0x4);  t[0xDE] = S(0x7F);       t[0xDF] = S(0x76, 0x76);
  for (int b = 0xE0; b <= 0xFE; ++b) t[b] = t[b - 0x20];
  t[0xF7] = S(0x55);
  t[0xFF] = I(0x7D, 0x6);
  return t;
}

constexpr std::array<Jet3Code, 256> kCp1252Codes = BuildCp1252Codes();

constexpr uint8_t kNoAccents = 0x00;
constexpr uint8_t kPositionNibble = 0x2;

// Nibbles packed high first, closed by a 0 nibble and padded to whole bytes.
void AppendNibbles(std::vector<uint8_t> nibbles, std::vector<uint8_t>* out) {
  nibbles.push_back(0);
  if (nibbles.size() % 2 != 0) nibbles.push_back(0);
  for (size_t i = 0; i < nibbles.size(); i += 2) out->push_back(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
}

}  // namespace

Status CheckJet3TextIndexable(std::u16string_view text) {
  return Utf16ToCp1252(text).status();
}

Status AppendJet3TextKey(std::u16string_view text, bool ascending, std::vector<uint8_t>* key) {
  ZORPA_ASSIGN_OR_RETURN(std::string bytes, Utf16ToCp1252(IndexedPartOfText(text)));
  std::vector<uint8_t> body;
  std::vector<uint8_t> nibbles = {0};
  bool accented = false;
  int significant_since_accent = 0;
  for (char ch : bytes) {
    const Jet3Code& code = kCp1252Codes[uint8_t(ch)];
    body.insert(body.end(), code.inline_bytes.begin(), code.inline_bytes.begin() + code.inline_length);
    if (code.significant) ++significant_since_accent;
    if (code.accent != 0) {
      accented = true;
      nibbles.insert(nibbles.end(), significant_since_accent, kPositionNibble);
      nibbles.push_back(code.accent);
      significant_since_accent = 0;
    }
  }
  if (accented) {
    AppendNibbles(std::move(nibbles), &body);
  } else {
    body.push_back(kNoAccents);
  }
  for (uint8_t b : body) key->push_back(ascending ? b : uint8_t(~b));
  return Status::Ok();
}

}  // namespace zorpa::jet
