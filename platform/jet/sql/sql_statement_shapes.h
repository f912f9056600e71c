// Statements of one shape, parsed once. Two statements have the same shape
// when their tokens are the same words, names and signs in the same order and
// differ at most in their literals ('Riz' for 'Pâtes', 12.5 for 3): a script
// of thousands of INSERTs that differ only in their values is parsed as one
// statement, and each of its statements is made again from its shape by
// putting its own literals, places and written texts into it.
//
// A shape is kept only when its statement is seen to be what any statement of
// that shape parses to: an INSERT ... VALUES whose every literal token is one
// literal value of the statement (a number with its minus sign) and whose
// every part starts and ends on a token. Anything else, and every statement
// whose parse may depend on a literal's value (TOP n, TEXT(n)), is parsed
// whole each time, so a shape can never change what a statement means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_statement.h"

namespace zorpa::jet {

class StatementShapes {
 public:
  static constexpr int kNone = -1;

  StatementShapes();
  ~StatementShapes();
  StatementShapes(const StatementShapes&) = delete;
  StatementShapes& operator=(const StatementShapes&) = delete;

  // What one statement of a shape keeps of its own: where the tokens the
  // shape reads are in its text (its literals are read there again by Bind).
  struct Values {
    std::vector<uint32_t> places;  // the offset and length of each of those tokens
  };

  // Parses `sql` as ParseStatement does, with the same refusals. Gives the
  // number of the shape it shares with an earlier statement, or of the new
  // shape it makes, with what is its own in *values; or kNone, with the
  // statement in *parsed, when its shape is not one to keep.
  Result<int> Parse(std::u16string_view sql, ParsedStatement* parsed, Values* values);
  // The same from the tokens Tokenize made of `sql`.
  Result<int> Parse(std::u16string_view sql, const std::vector<Token>& tokens, ParsedStatement* parsed, Values* values);

  // The statement of `shape` made that of `sql`, from the values Parse gave
  // for it (taken from *values): its literals, their places and their
  // written texts. It stays so until the next Bind of the same shape.
  Result<ParsedStatement*> Bind(int shape, std::u16string_view sql, Values* values);

  // The statement of `shape` as last bound: its kind, table and columns are
  // those of every statement of the shape.
  const ParsedStatement& statement(int shape) const;

  size_t size() const { return shapes_.size(); }

  struct Shape;  // a statement and where its literals and places come from

 private:
  std::vector<std::unique_ptr<Shape>> shapes_;
  std::unordered_map<std::u16string, int> by_key_;
  std::u16string key_;  // the last statement's shape key, its room kept for the next
};

}  // namespace zorpa::jet
