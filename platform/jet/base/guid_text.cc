#include "platform/jet/base/guid_text.h"

#include <cstdio>

namespace zorpa::jet {
namespace {

// Where each byte of the text, in its order, goes among the stored ones.
constexpr size_t kStoredAt[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

bool IsDashPlace(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::optional<std::array<uint8_t, 16>> GuidFromText(std::u16string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<uint8_t, 16> stored{};
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (IsDashPlace(i)) {
      if (text[i] != u'-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    stored[kStoredAt[byte++]] = uint8_t(hi * 16 + lo);
    i += 2;
  }
  return stored;
}

std::string GuidText(const std::array<uint8_t, 16>& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

}  // namespace zorpa::jet
