// Walking through a statement's tokens, for every parser of SQL text (the
// SELECT with its conditions, the statements that change a database, their
// expressions): look, take, expect, and the syntax error naming the place
// where reading stopped.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

class TokenCursor {
 public:
  TokenCursor(std::u16string_view sql, const std::vector<Token>& tokens, size_t pos = 0)
      : sql_(sql), tokens_(tokens), pos_(pos) {}

  std::u16string_view sql() const { return sql_; }
  const std::vector<Token>& tokens() const { return tokens_; }
  size_t& pos() { return pos_; }
  size_t pos() const { return pos_; }

  const Token& Peek() const { return tokens_[pos_]; }
  const Token& PeekAt(size_t ahead) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  const Token& Take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  Status Unexpected() const { return SyntaxErrorAt(sql_, Peek(), tokens_.front().line); }
  // " (caractère 24)", or " (ligne 3, caractère 5)" below the statement's first line.
  std::string Place(const Token& token) const { return PlaceOf(sql_, token, tokens_.front().line); }

  bool Accept(TokenKind kind) {
    if (Peek().kind != kind) return false;
    Take();
    return true;
  }
  bool AcceptKeyword(std::string_view keyword) {
    if (!IsKeyword(Peek(), keyword)) return false;
    Take();
    return true;
  }
  Status Expect(TokenKind kind) { return Accept(kind) ? Status::Ok() : Unexpected(); }
  Status ExpectKeyword(std::string_view keyword) { return AcceptKeyword(keyword) ? Status::Ok() : Unexpected(); }

  // The statement may be followed by blanks (the lexer dropped them) and by
  // semicolons, but by nothing else: no second statement.
  Status End() {
    while (Accept(TokenKind::kSemicolon)) {
    }
    return Peek().kind == TokenKind::kEnd ? Status::Ok() : Unexpected();
  }

  // Where the last token taken ends.
  size_t LastEnd() const { return pos_ == 0 ? 0 : tokens_[pos_ - 1].offset + tokens_[pos_ - 1].length; }
  std::u16string_view WrittenFrom(size_t offset) const { return sql_.substr(offset, LastEnd() - offset); }

 private:
  std::u16string_view sql_;
  const std::vector<Token>& tokens_;
  size_t pos_ = 0;
};

}  // namespace zorpa::jet
