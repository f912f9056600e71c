#include "platform/jet/base/quoted.h"

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {

std::string Quoted(std::string_view utf8) {
  std::string quoted = "« ";
  quoted.append(utf8);
  quoted.append(" »");
  return quoted;
}

std::string Quoted(std::u16string_view text) { return Quoted(Utf16ToUtf8(text)); }

}  // namespace zorpa::jet
