// The SELECT that a record source may hold:
//   SELECT * | col [, col ...] FROM table [WHERE condition]
//     [ORDER BY col [ASC|DESC] [, ...]]
// then only blanks and semicolons. Conditions use = <> < > <= >=,
// [NOT] LIKE 'pattern', IS [NOT] NULL, NOT, AND, OR and parentheses, over
// columns and 'text', "text", 12, 12.5, -3, #dates#, TRUE, FALSE and NULL.
// Everything else is refused with the place where reading stopped.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/jet/sql/sql_ast.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

Result<SelectStatement> ParseSelect(std::u16string_view sql);

// A record source is a SELECT text or the bare name of a table
// ("produits", "[Mes produits]"), which reads as SELECT * FROM that table.
Result<SelectStatement> ParseRecordSource(std::u16string_view source);

// A column's ValidationRule, read as a WHERE condition in which a predicate
// may leave out its left side, the column (">=0", "Between 1 And 10",
// "In ('Riz','Aliment')", "Not Like 'A*'", "Is Not Null"), a lone literal
// means the column equals it ("Riz" Or "Aliment"), and Yes and No stand for
// True and False. The only column it may name is its own ("[Prix]>=0"), and
// nothing may follow the condition. Refused, it is a syntax error.
Result<std::unique_ptr<Condition>> ParseColumnRule(std::u16string_view rule, std::u16string_view column);

// True when the token can name a table or a column: a bracketed name, or a
// bare word that is no word of Jet SQL.
bool IsSqlName(const Token& token);

// For the parsers of the other statements, over tokens they already hold,
// where `?` parameters are allowed: a SELECT from tokens[start] to the end
// (INSERT ... SELECT), and a condition from tokens[*pos], *pos left just
// after it (the WHERE of UPDATE and DELETE).
Result<SelectStatement> ParseSelectAt(std::u16string_view sql, const std::vector<Token>& tokens, size_t start);
// Reads the SELECT of a subquery from tokens[*pos], *pos left just after it
// (on its closing parenthesis): the statement parser's, given to the parsers
// of conditions and expressions where a subquery may stand.
using SubqueryParser = std::function<Result<std::shared_ptr<QueryStatement>>(size_t* pos)>;

// `subqueries`: where EXISTS (SELECT …), x IN (SELECT …) and (SELECT …) as an
// operand may be read; without it they are a syntax error.
Result<std::unique_ptr<Condition>> ParseConditionAt(std::u16string_view sql, const std::vector<Token>& tokens,
                                                    size_t* pos, const SubqueryParser* subqueries = nullptr);

}  // namespace zorpa::jet
