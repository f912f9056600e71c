#include "platform/jet/base/random_guid.h"

#include <array>
#include <cstdint>
#include <random>

namespace zorpa::jet {

Value RandomGuid() {
  static std::random_device device;
  std::mt19937_64 rng(device());
  std::array<uint8_t, 16> g;
  for (size_t i = 0; i < 16; i += 8) {
    uint64_t r = rng();
    for (size_t k = 0; k < 8; ++k) g[i + k] = uint8_t(r >> (8 * k));
  }
  g[7] = uint8_t((g[7] & 0x0F) | 0x40);  // version 4 (Data3 is little-endian)
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  return Value::Guid(g);
}

}  // namespace zorpa::jet
