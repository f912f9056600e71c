// The SELECT that a record source may hold:
//   SELECT * | col [, col ...] FROM table [WHERE condition]
//     [ORDER BY col [ASC|DESC] [, ...]]
// then only blanks and semicolons. Conditions use = <> < > <= >=,
// [NOT] LIKE 'pattern', IS [NOT] NULL, NOT, AND, OR and parentheses, over
// columns and 'text', "text", 12, 12.5, -3, #dates#, TRUE, FALSE and NULL.
// Everything else is refused with the place where reading stopped.
#pragma once

#include <string_view>

#include "platform/jet/sql_ast.h"
#include "platform/jet/status.h"

namespace zorpa::jet {

Result<SelectStatement> ParseSelect(std::u16string_view sql);

// A record source is a SELECT text or the bare name of a table
// ("produits", "[Mes produits]"), which reads as SELECT * FROM that table.
Result<SelectStatement> ParseRecordSource(std::u16string_view source);

}  // namespace zorpa::jet
