// Names and values as messages to the user show them: between French
// quotation marks, a space inside each, « Prix HT ».
#pragma once

#include <string>
#include <string_view>

namespace zorpa::jet {

// `utf8` between « and ».
std::string Quoted(std::string_view utf8);
// The same for a text of the file (UTF-16), given in UTF-8.
std::string Quoted(std::u16string_view text);

}  // namespace zorpa::jet
