#include "platform/jet/base/quoted.h"

#include <algorithm>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Where the UTF-8 text's character number `count` starts, or its size when it
// has no more characters than that: a cut never splits a character.
size_t CharacterStart(std::string_view utf8, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (seen++ == count) return i;
  }
  return utf8.size();
}

// A NUL character shown as ␀: kept as it is, it would end the message
// wherever the message is printed as a C string, and what follows with it.
void AppendShown(std::string_view utf8, std::string* out) {
  for (size_t nul; (nul = utf8.find('\0')) != std::string_view::npos; utf8.remove_prefix(nul + 1)) {
    out->append(utf8.substr(0, nul));
    out->append("␀");
  }
  out->append(utf8);
}

}  // namespace

std::string Quoted(std::string_view utf8) {
  std::string quoted = "« ";
  const size_t cut = CharacterStart(utf8, kLongestQuoted);
  if (cut == utf8.size()) {
    AppendShown(utf8, &quoted);
  } else {
    AppendShown(utf8.substr(0, CharacterStart(utf8, kLongestQuoted - 1)), &quoted);
    quoted.append("…");
  }
  quoted.append(" »");
  return quoted;
}

std::string Quoted(std::u16string_view text) {
  // Only what may be shown is converted, the text may be a megabyte long:
  // twice as many UTF-16 units as characters shown, and one more, is more
  // characters than are shown whenever the text is cut.
  return Quoted(Utf16ToUtf8(text.substr(0, 2 * kLongestQuoted + 2)));
}

std::string QuotedPath(std::string_view path) {
  std::string quoted = "« ";
  quoted.append(path);
  quoted.append(" »");
  return quoted;
}

}  // namespace zorpa::jet
