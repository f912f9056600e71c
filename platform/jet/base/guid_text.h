// A GUID's text, XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, and its 16 bytes in
// storage order (the first three groups little-endian, as Value::Guid holds
// them), read and written in this one place for the SQL lexer, the columns'
// text and the dump's literals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorpa::jet {

// The bytes of the 36 characters of `text` (hex digits in either case), or
// none when it is not exactly that.
std::optional<std::array<uint8_t, 16>> GuidFromText(std::u16string_view text);

// The 36 characters of `stored16`, in capitals.
std::string GuidText(const std::array<uint8_t, 16>& stored16);

// The hex digit's value, or -1.
int HexDigitValue(char16_t c);

}  // namespace zorpa::jet
