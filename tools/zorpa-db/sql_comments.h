// `--` line comments in what is typed at zorpa-db sql or given as a script.
// They are not Jet SQL: each one, from its two dashes to the end of its line,
// is blanked out before the text is split and parsed, so that the statement
// run carries none and every character keeps its place (errors name the same
// position). Dashes inside a 'string', a "string", a [name] or a #date# are
// left alone; elsewhere `--` always opens a comment, so two minus signs must
// be written apart (`5 - -3`).
#pragma once

#include <string>
#include <string_view>

namespace zorpa::tool {

std::u16string WithoutComments(std::u16string_view sql);
// Whether the text holds nothing but blanks and comments.
bool OnlyComments(std::u16string_view sql);

}  // namespace zorpa::tool
