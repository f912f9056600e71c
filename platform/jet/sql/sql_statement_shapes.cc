#include "platform/jet/sql/sql_statement_shapes.h"

#include <algorithm>

#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_statement_parser.h"

namespace zorpa::jet {
namespace {

bool IsLiteralToken(TokenKind kind) {
  return kind == TokenKind::kString || kind == TokenKind::kNumber || kind == TokenKind::kDate;
}

// The shape of a statement's tokens as one text: each token's kind, the
// characters of its words and names (with their length, so that no two
// sequences run together), and of a literal only its kind.
void ShapeKey(const std::vector<Token>& tokens, std::u16string* key) {
  key->clear();
  for (const Token& t : tokens) {
    key->push_back(char16_t(int(t.kind) + 1));
    if (t.kind == TokenKind::kWord || t.kind == TokenKind::kBracketedName) {
      key->push_back(char16_t(t.text.size() & 0xFFFF));
      key->push_back(char16_t(t.text.size() >> 16));
      key->append(t.text);
    } else if (t.kind == TokenKind::kNumber) {
      key->push_back(char16_t(int(t.value.kind()) + 1));
    }
  }
}

}  // namespace

struct StatementShapes::Shape {
  ParsedStatement parsed;
  size_t token_count = 0;
  // A place in the statement that is the offset of the token `token`.
  struct Offset {
    size_t* offset;
    size_t token;
  };
  std::vector<Offset> offsets;
  // An expression, written from token `first` to token `last`; a literal
  // takes its value from the literal token `first` (or, negated, `last`).
  struct Part {
    enum class Literal { kNone, kToken, kNegated };
    Expr* expr;
    size_t first, last;
    Literal literal;
  };
  std::vector<Part> parts;
};

namespace {

// Where each part of `insert` starts and ends among the tokens, or false
// when one of them is not a run of whole tokens, a literal is not one token's
// value, or a literal token is not one literal of the statement.
class ShapeMaker {
 public:
  ShapeMaker(std::u16string_view sql, const std::vector<Token>& tokens, StatementShapes::Shape* shape)
      : sql_(sql), tokens_(tokens), shape_(*shape), used_(tokens.size(), false) {}

  bool Make(InsertStatement& insert) {
    if (insert.select || insert.values.empty()) return false;
    if (!Offset(&insert.table_offset)) return false;
    for (ColumnName& c : insert.columns)
      if (!Offset(&c.offset)) return false;
    for (std::unique_ptr<Expr>& e : insert.values)
      if (!Part(*e)) return false;
    for (size_t i = 0; i < tokens_.size(); ++i)
      if (IsLiteralToken(tokens_[i].kind) && !used_[i]) return false;
    return true;
  }

 private:
  // The token that starts at `offset`.
  bool TokenAt(size_t offset, size_t* index) const {
    auto it = std::lower_bound(tokens_.begin(), tokens_.end(), offset,
                               [](const Token& t, size_t o) { return t.offset < o; });
    if (it == tokens_.end() || it->offset != offset || it->kind == TokenKind::kEnd) return false;
    *index = size_t(it - tokens_.begin());
    return true;
  }

  bool Offset(size_t* offset) {
    size_t token;
    if (!TokenAt(*offset, &token)) return false;
    shape_.offsets.push_back({offset, token});
    return true;
  }

  bool Part(Expr& e) {
    if (e.condition) return false;  // IIf's condition holds literals of its own
    size_t first, last;
    if (!TokenAt(e.offset, &first)) return false;
    const size_t end = e.offset + e.written.size();
    for (last = first; last < tokens_.size() && tokens_[last].offset + tokens_[last].length < end; ++last) {
    }
    if (last >= tokens_.size() || tokens_[last].kind == TokenKind::kEnd ||
        tokens_[last].offset + tokens_[last].length != end || sql_.substr(e.offset, e.written.size()) != e.written)
      return false;
    using Literal = StatementShapes::Shape::Part::Literal;
    Literal literal = Literal::kNone;
    if (e.kind == Expr::Kind::kLiteral) {
      const Token& t = tokens_[first];
      if (IsLiteralToken(t.kind) && last == first) {
        literal = Literal::kToken;
      } else if (t.kind == TokenKind::kMinus && last == first + 1 && tokens_[last].kind == TokenKind::kNumber) {
        literal = Literal::kNegated;
      } else if (t.kind != TokenKind::kWord || last != first) {
        return false;  // TRUE, FALSE and NULL are words, the same in every statement of the shape
      }
      if (literal != Literal::kNone) {
        if (used_[last]) return false;
        used_[last] = true;
      }
    }
    if (e.kind == Expr::Kind::kColumn && e.column.offset != e.offset) return false;
    shape_.parts.push_back({&e, first, last, literal});
    for (std::unique_ptr<Expr>& arg : e.args)
      if (!Part(*arg)) return false;
    return true;
  }

  std::u16string_view sql_;
  const std::vector<Token>& tokens_;
  StatementShapes::Shape& shape_;
  std::vector<bool> used_;
};

}  // namespace

StatementShapes::StatementShapes() = default;
StatementShapes::~StatementShapes() = default;

Result<int> StatementShapes::Parse(std::u16string_view sql, ParsedStatement* parsed) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(sql));
  return Parse(sql, tokens, parsed);
}

Result<int> StatementShapes::Parse(std::u16string_view sql, const std::vector<Token>& tokens, ParsedStatement* parsed) {
  // Only an INSERT may share a shape: nothing else is looked up.
  const bool insert = !tokens.empty() && IsKeyword(tokens[0], "INSERT");
  std::u16string key;
  if (insert) {
    ShapeKey(tokens, &key);
    auto found = by_key_.find(key);
    if (found != by_key_.end()) return found->second;
  }
  ZORPA_ASSIGN_OR_RETURN(ParsedStatement statement, ParseStatementTokens(sql, tokens));
  auto* s = std::get_if<InsertStatement>(&statement.statement);
  if (insert && s) {
    auto shape = std::make_unique<Shape>();
    shape->token_count = tokens.size();
    shape->parsed = std::move(statement);
    s = &std::get<InsertStatement>(shape->parsed.statement);
    if (ShapeMaker(sql, tokens, shape.get()).Make(*s)) {
      const int number = int(shapes_.size());
      shapes_.push_back(std::move(shape));
      by_key_.emplace(std::move(key), number);
      return number;
    }
    statement = std::move(shape->parsed);
  }
  *parsed = std::move(statement);
  return kNone;
}

Result<ParsedStatement*> StatementShapes::Bind(int number, std::u16string_view sql) {
  Shape& shape = *shapes_.at(size_t(number));
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(sql));
  // A text Parse gave this shape has its tokens; anything else is refused, not guessed at.
  auto other_shape = [] { return Status::InvalidArgument("l'instruction n'a pas la forme de celle qu'elle reprend"); };
  if (tokens.size() != shape.token_count) return other_shape();
  for (const Shape::Offset& o : shape.offsets) *o.offset = tokens[o.token].offset;
  for (const Shape::Part& p : shape.parts) {
    Expr& e = *p.expr;
    const Token &first = tokens[p.first], &last = tokens[p.last];
    e.offset = first.offset;
    e.written.assign(sql.substr(first.offset, last.offset + last.length - first.offset));
    if (e.kind == Expr::Kind::kColumn) e.column.offset = first.offset;
    switch (p.literal) {
      case Shape::Part::Literal::kNone: break;
      case Shape::Part::Literal::kToken:
        if (!IsLiteralToken(first.kind)) return other_shape();
        if (first.kind == TokenKind::kString) e.literal = Value::Text(std::move(tokens[p.first].text));
        else e.literal = std::move(tokens[p.first].value);
        break;
      case Shape::Part::Literal::kNegated:
        if (last.kind != TokenKind::kNumber) return other_shape();
        e.literal = NegatedNumber(last.value); break;
    }
  }
  return &shape.parsed;
}

const ParsedStatement& StatementShapes::statement(int number) const { return shapes_.at(size_t(number))->parsed; }

}  // namespace zorpa::jet
