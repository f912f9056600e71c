#include "platform/jet/sql/sql_statement_shapes.h"

#include <algorithm>

#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_statement_parser.h"

namespace zorpa::jet {
namespace {

bool IsLiteralToken(TokenKind kind) {
  return kind == TokenKind::kString || kind == TokenKind::kNumber || kind == TokenKind::kDate ||
         kind == TokenKind::kGuid || kind == TokenKind::kBinary;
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
  // The tokens whose places the offsets and parts read, in order: once a
  // shape is made, their `token`, `first` and `last` count in this list.
  std::vector<size_t> read;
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
    // Only the places of the tokens read are kept for each statement.
    std::vector<size_t>& read = shape_.read;
    for (const auto& o : shape_.offsets) read.push_back(o.token);
    for (const auto& p : shape_.parts) {
      read.push_back(p.first);
      read.push_back(p.last);
    }
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    auto at = [&](size_t token) { return size_t(std::lower_bound(read.begin(), read.end(), token) - read.begin()); };
    for (auto& o : shape_.offsets) o.token = at(o.token);
    for (auto& p : shape_.parts) {
      p.first = at(p.first);
      p.last = at(p.last);
    }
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

Result<int> StatementShapes::Parse(std::u16string_view sql, ParsedStatement* parsed, Values* values) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(sql));
  return Parse(sql, tokens, parsed, values);
}

Result<int> StatementShapes::Parse(std::u16string_view sql, const std::vector<Token>& tokens, ParsedStatement* parsed,
                                   Values* values) {
  // Only an INSERT may share a shape: nothing else is looked up.
  const bool insert = !tokens.empty() && IsKeyword(tokens[0], "INSERT");
  int number = kNone;
  std::u16string& key = key_;
  if (insert) {
    ShapeKey(tokens, &key);
    auto found = by_key_.find(key);
    if (found != by_key_.end()) number = found->second;
  }
  if (number == kNone) {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement statement, ParseStatementTokens(sql, tokens));
    auto* s = std::get_if<InsertStatement>(&statement.statement);
    if (insert && s) {
      auto shape = std::make_unique<Shape>();
      shape->parsed = std::move(statement);
      s = &std::get<InsertStatement>(shape->parsed.statement);
      if (ShapeMaker(sql, tokens, shape.get()).Make(*s)) {
        number = int(shapes_.size());
        shapes_.push_back(std::move(shape));
        by_key_.emplace(key, number);
      } else {
        statement = std::move(shape->parsed);
      }
    }
    if (number == kNone) {
      *parsed = std::move(statement);
      return kNone;
    }
  }
  // What Bind needs of this statement: where its tokens are, its literals.
  const Shape& shape = *shapes_[size_t(number)];
  values->places.clear();
  values->places.reserve(2 * shape.read.size());
  for (size_t i : shape.read) {
    values->places.push_back(uint32_t(tokens[i].offset));
    values->places.push_back(uint32_t(tokens[i].length));
  }
  return number;
}

Result<ParsedStatement*> StatementShapes::Bind(int number, std::u16string_view sql, Values* values) {
  Shape& shape = *shapes_.at(size_t(number));
  const std::vector<uint32_t>& places = values->places;
  auto other_shape = [] { return Status::InvalidArgument("l'instruction n'a pas la forme de celle qu'elle reprend"); };
  if (places.size() != 2 * shape.read.size()) return other_shape();
  for (const Shape::Offset& o : shape.offsets) *o.offset = places[2 * o.token];
  for (const Shape::Part& p : shape.parts) {
    Expr& e = *p.expr;
    const size_t first = places[2 * p.first], end = places[2 * p.last] + places[2 * p.last + 1];
    if (first > end || end > sql.size()) return other_shape();
    e.offset = first;
    e.written = sql.substr(first, end - first);
    if (e.kind == Expr::Kind::kColumn) e.column.offset = first;
    if (p.literal == Shape::Part::Literal::kNone) continue;
    // The literal read again from its token, the one token it is.
    ZORPA_ASSIGN_OR_RETURN(Token t, TokenAt(sql, places[2 * p.last]));
    if (p.literal == Shape::Part::Literal::kNegated) {
      if (t.kind != TokenKind::kNumber) return other_shape();
      e.literal = NegatedNumber(t.value);
    } else if (t.kind == TokenKind::kString) {
      e.literal = Value::Text(std::move(t.text));
    } else if (IsLiteralToken(t.kind)) {
      e.literal = std::move(t.value);
    } else {
      return other_shape();
    }
  }
  values->places.clear();
  return &shape.parsed;
}

const ParsedStatement& StatementShapes::statement(int number) const { return shapes_.at(size_t(number))->parsed; }

}  // namespace zorpa::jet
