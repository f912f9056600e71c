// Bytes written as hexadecimal pairs, so that a test can give an expected key
// or record as Access writes it ("7F 41 00") and show a wrong one the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorpa::jet::testing {

// "7F 41 00" -> {0x7F, 0x41, 0x00}: pairs separated by white space.
std::vector<uint8_t> Hex(const std::string& text);

// {0x7F, 0x41, 0x00} -> "7F 41 00".
std::string ToHex(const std::vector<uint8_t>& bytes);

}  // namespace zorpa::jet::testing
