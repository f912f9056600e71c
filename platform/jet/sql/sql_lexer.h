// Cuts a record-source text into the words, names, literals and signs of our
// small SELECT. Nothing is guessed here: a character that starts no token, a
// string or a bracketed name left open, a date Jet would not read, all stop
// the lexer with a French message giving the character where it happened.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

enum class TokenKind {
  kEnd,            // after the last token; its offset is the text's length
  kWord,           // a bare identifier or a keyword: the parser tells them apart
  kBracketedName,  // [Prix HT]: `text` holds what is between the brackets
  kString,         // 'text' or "text": `text` holds the value, doubled quotes undone
  kNumber,         // 12, 12.5: `value` is an Integer or a Decimal; 1E3 a Double
  kDate,           // #12/31/2024#: `value` is a DateTime
  kStar,
  kComma,
  kDot,
  kLeftParen,
  kRightParen,
  kSemicolon,
  kMinus,
  kPlus,
  kSlash,
  kAmpersand,
  kQuestion,       // a parameter: `value` is its number, from 0 in text order
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kGuid,           // {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}: `value` is a Guid
  kBinary,         // 0x0A0B, our own form (Jet SQL has none): `value` is Binary bytes
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t offset = 0;  // index of the first UTF-16 unit in the text
  size_t length = 0;  // UTF-16 units, brackets and quotes included
  size_t line = 1;    // the line it starts on, the text's first being 1
  std::u16string text;
  Value value;
};

// The whole text as tokens, always ending with one kEnd token.
Result<std::vector<Token>> Tokenize(std::u16string_view sql);
// The same tokens handed over one by one, none kept: for a long script.
Status ForEachToken(std::u16string_view sql, const std::function<void(Token&&)>& take);

// The one token that starts at `offset` (a `?` numbered 0), or kEnd when
// none starts there.
Result<Token> TokenAt(std::u16string_view sql, size_t offset);

// True when `token` is the bare word `keyword` (given in capitals), in any case.
bool IsKeyword(const Token& token, std::string_view keyword);

// The character number (from 1, a surrogate pair counting as one) that users
// see for a UTF-16 offset.
size_t CharacterNumber(std::u16string_view sql, size_t offset);

// Where a token is, for a message: " (caractère 24)" on `first_line` (the
// line its statement starts on), counted from the text's start as before; on
// a line below it, " (ligne 3, caractère 5)", the line's number as the
// token's and the character counted from that line's start, so that a
// statement written over several lines is not counted across them.
std::string PlaceOf(std::u16string_view sql, const Token& token, size_t first_line = 1);

// "erreur de syntaxe SQL près de « GROUP » (caractère 24)", or, at the end of
// the text, "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 14)".
Status SyntaxErrorAt(std::u16string_view sql, const Token& token, size_t first_line = 1);

}  // namespace zorpa::jet
