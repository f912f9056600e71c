// Whether bytes read from a file or a terminal are UTF-8, and if not, where
// they first are not: import and sql refuse such a text whole and name that
// place, « octet 0xFF à la ligne 3 », so that it can be found and mended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorpa::tool {

struct Utf8Fault {
  size_t line = 1;   // from 1, a line ending at each \n
  uint8_t byte = 0;  // the first byte that starts no valid sequence
};

// The first place that is not valid UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF), or none.
std::optional<Utf8Fault> FirstUtf8Fault(std::string_view bytes);

// "0xFF".
std::string HexByte(uint8_t byte);
// "octet 0xFF à la ligne 3".
std::string Describe(const Utf8Fault& fault);

}  // namespace zorpa::tool
