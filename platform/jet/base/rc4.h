// RC4, used by Jet to mask part of the header page and, in "encoded"
// databases, every other page. It is obfuscation, not security.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorpa::jet {

// XORs `data` with the RC4 keystream of `key`.
void Rc4Xor(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace zorpa::jet
