// The length before a piece of a held row or of a sort record: seven bits a
// byte, low bits first, the high bit set on every byte but the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorpa::jet {

inline void PutLength(size_t n, std::string* out) {
  while (n >= 0x80) {
    out->push_back(char(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  out->push_back(char(n));
}

// Takes a length from the front of *in; a cut or overlong one gives what was read of it.
inline size_t TakeLength(std::string_view* in) {
  size_t n = 0;
  for (int shift = 0; !in->empty() && shift < 64; shift += 7) {
    const uint8_t b = uint8_t(in->front());
    in->remove_prefix(1);
    n |= size_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return n;
}

}  // namespace zorpa::jet
