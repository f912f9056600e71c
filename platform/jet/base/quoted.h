// Names and values as messages to the user show them: between French
// quotation marks, a space inside each, « Prix HT ».
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorpa::jet {

// The most characters a quoted name or value shows: a longer one (a pasted
// memo, a name of a megabyte) is cut there, its end left as « … », so that a
// message stays one a person can read.
inline constexpr size_t kLongestQuoted = 80;

// `utf8` between « and », cut to kLongestQuoted characters, a NUL shown as ␀.
std::string Quoted(std::string_view utf8);
// The same for a text of the file (UTF-16), given in UTF-8.
std::string Quoted(std::u16string_view text);

// A file's path between « and », whole: cut, it would no longer say which file.
std::string QuotedPath(std::string_view path);

}  // namespace zorpa::jet
