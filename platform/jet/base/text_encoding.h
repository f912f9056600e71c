// Conversions between the text encodings the engine meets: UTF-8 (the
// program's and the terminal's), UTF-16 (values in memory, Jet 4 files) and
// Windows-1252 (Jet 3 files of Western Europe).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// The UTF-8 bytes of the code point `cp`, for a converter that does more on the way.
void AppendUtf8(uint32_t cp, std::string* out);

// Every byte maps to a character (the five undefined cp1252 bytes map to the
// C1 control of the same number, as Windows does).
std::u16string Cp1252ToUtf16(std::string_view bytes);
// Fails, naming the character, when one has no cp1252 byte.
Result<std::string> Utf16ToCp1252(std::u16string_view text);
// The character of one cp1252 byte.
char16_t Cp1252Char(uint8_t byte);
// The cp1252 byte of one character, or -1.
int Cp1252ByteOf(char16_t c);

}  // namespace zorpa::jet

namespace zorpa::jet {
// Object and column names compare the way Jet finds them: letter case ignored
// (in the Latin, Greek, Cyrillic and Armenian alphabets and the full-width
// Latin letters), accents kept. The catalog finds tables by the whole text
// key (index/object_name.h), which also equates a letter that sorts as
// several with its spelling out (ß, ss).
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);
// The character a name's letter compares as: its small letter.
char16_t FoldNameCase(char16_t c);
}  // namespace zorpa::jet
