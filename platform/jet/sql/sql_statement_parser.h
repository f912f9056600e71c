// One statement of Jet SQL, as a user types it at the command line or in a
// script: SELECT (see sql_parser.h), INSERT INTO ... VALUES | SELECT,
// UPDATE ... SET ... [WHERE], DELETE [*] FROM ... [WHERE], CREATE TABLE,
// CREATE [UNIQUE] INDEX, DROP INDEX ... ON, DROP TABLE, EXECUTE, CREATE and
// DROP VIEW or PROCEDURE, any of them after PARAMETERS …;. `?` stands for a
// parameter wherever a value may be written. A mistake is refused with the
// place where reading stopped, as for SELECT.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

Result<ParsedStatement> ParseStatement(std::u16string_view sql);
// The same, from the tokens Tokenize made of `sql`.
Result<ParsedStatement> ParseStatementTokens(std::u16string_view sql, const std::vector<Token>& tokens);

// A script cut at its semicolons (those inside strings, bracketed names and
// dates do not count): the text of each statement that holds more than
// blanks (a view of the script's), and where it starts in the script.
struct ScriptPiece {
  std::u16string_view text;
  size_t offset = 0;
};
Result<std::vector<ScriptPiece>> SplitScript(std::u16string_view script);
// The same pieces handed over one by one with their tokens (as Tokenize
// makes them of the piece's own text; `take` may change them), none kept: a
// long script is read once.
// Stops handing over at the first refusal of `take`, and gives it back,
// unless the script's text cannot be cut into tokens further on.
Status ForEachStatement(std::u16string_view script,
                        const std::function<Status(ScriptPiece&& piece, std::vector<Token>& tokens)>& take);

}  // namespace zorpa::jet
