#include "tools/zorpa-db/utf8_check.h"

#include <cstdio>

namespace zorpa::tool {
namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t Utf8SequenceAt(std::string_view s, size_t at) {
  const auto byte = [&](size_t k) { return at + k < s.size() ? uint8_t(s[at + k]) : uint8_t(0); };
  const auto follows = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
  uint8_t b = byte(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return follows(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    if (b == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (b == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    if (b == 0xF0 && byte(1) < 0x90) return 0;
    if (b == 0xF4 && byte(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::optional<Utf8Fault> FirstUtf8Fault(std::string_view bytes) {
  size_t line = 1;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) return Utf8Fault{line, uint8_t(bytes[i])};
    if (bytes[i] == '\n') ++line;
    i += n;
  }
  return std::nullopt;
}

std::string HexByte(uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", unsigned(byte));
  return hex;
}

std::string Describe(const Utf8Fault& fault) {
  return "octet " + HexByte(fault.byte) + " à la ligne " + std::to_string(fault.line);
}

}  // namespace zorpa::tool
