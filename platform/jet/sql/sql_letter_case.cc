/*
 * Maps one UTF-16 unit to its capital or small form by ranges of code points, without any locale.
 * A character outside the handled ranges comes back unchanged, and one unit always gives one unit,
 * so texts keep their length.
 */
#include "platform/jet/sql/sql_letter_case.h"

namespace zorpa::jet {

char16_t UpperOf(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In this block a capital and its small letter are neighbours. The capital is mostly the even
    // one (0x100, 0x101), but the odd one in these two runs (0x139, 0x13A).
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x130 || c == 0x178) return c;
    if (odd_upper) return (c % 2 == 0) ? char16_t(c - 1) : c;
    return (c % 2 == 1) ? char16_t(c - 1) : c;
  }
  // Both small sigmas share one capital, so they compare as equal.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? char16_t(0x3A3) : char16_t(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

char16_t LowerOf(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x130) return c;
    if (odd_upper) return (c % 2 == 1) ? char16_t(c + 1) : c;
    return (c % 2 == 0) ? char16_t(c + 1) : c;
  }
  // 0x3A2 is unassigned: the final sigma has no capital of its own.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
  return c;
}

}  // namespace zorpa::jet
