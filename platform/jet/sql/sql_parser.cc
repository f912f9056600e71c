#include "platform/jet/sql/sql_parser.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/jet/sql/sql_lexer.h"

namespace zorpa::jet {
namespace {

// Words that never name a column without brackets: our own keywords, and the
// Jet SQL words we do not handle, so that "SELECT DISTINCT x" stops at
// DISTINCT instead of taking it for a column.
constexpr std::string_view kReservedWords[] = {
    // Ours.
    "SELECT", "FROM", "WHERE", "ORDER", "BY", "ASC", "DESC", "AND", "OR", "NOT", "LIKE", "IS", "NULL", "TRUE",
    "FALSE", "IN", "BETWEEN",
    // Jet's, refused in a record source (zorpa-db sql reads some of them).
    "DISTINCT", "DISTINCTROW", "TOP", "AS", "GROUP", "HAVING", "JOIN", "INNER", "LEFT", "RIGHT", "OUTER", "ON",
    "UNION", "INTO", "EXISTS", "ALL", "ANY", "SOME", "PARAMETERS", "TRANSFORM", "PIVOT", "WITH",
    "OWNERACCESS", "MOD", "XOR", "EQV", "IMP"};

// Deeper nesting or longer conditions than these are no record source a
// person writes; refusing them keeps every recursion over the condition
// (parsing, binding, evaluating, freeing) bounded whatever the text.
constexpr int kDeepestNesting = 100;
constexpr int kMostTerms = 1000;

bool IsReserved(const Token& token) {
  for (std::string_view word : kReservedWords)
    if (IsKeyword(token, word)) return true;
  return false;
}

}  // namespace

bool IsSqlName(const Token& token) {
  return token.kind == TokenKind::kBracketedName || (token.kind == TokenKind::kWord && !IsReserved(token));
}

namespace {

bool IsName(const Token& token) { return IsSqlName(token); }

class Parser {
 public:
  Parser(std::u16string_view sql, const std::vector<Token>& tokens, size_t start = 0, bool parameters = false)
      : sql_(sql), tokens_(tokens), pos_(start), parameters_(parameters) {}

  size_t position() const { return pos_; }

  Result<SelectStatement> Statement() {
    SelectStatement statement;
    ZORPA_RETURN_IF_ERROR(ExpectKeyword("SELECT"));
    ZORPA_RETURN_IF_ERROR(SelectList(&statement));
    ZORPA_RETURN_IF_ERROR(ExpectKeyword("FROM"));
    statement.table_offset = Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(statement.table, Name());
    if (AcceptKeyword("WHERE")) {
      ZORPA_ASSIGN_OR_RETURN(statement.where, OrCondition(0));
    }
    if (AcceptKeyword("ORDER")) {
      ZORPA_RETURN_IF_ERROR(ExpectKeyword("BY"));
      ZORPA_RETURN_IF_ERROR(OrderList(&statement));
    }
    ZORPA_RETURN_IF_ERROR(End());
    return statement;
  }

  Result<SelectStatement> BareTableName() {
    SelectStatement statement;
    statement.all_columns = true;
    statement.table_offset = Peek().offset;
    if (Peek().kind != TokenKind::kWord && Peek().kind != TokenKind::kBracketedName) return Unexpected();
    statement.table = Take().text;
    if (Peek().kind != TokenKind::kEnd) return Unexpected();
    return statement;
  }

  // A condition from here, leaving the position just after it.
  Result<std::unique_ptr<Condition>> Where() { return OrCondition(0); }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& PeekAt(size_t ahead) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  const Token& Take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  Status Unexpected() const { return SyntaxErrorAt(sql_, Peek()); }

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

  Result<std::u16string> Name() {
    if (!IsName(Peek())) return Unexpected();
    return Take().text;
  }

  Result<ColumnName> Column() {
    ColumnName column;
    column.offset = Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(column.name, Name());
    if (Accept(TokenKind::kDot)) {
      column.table = std::move(column.name);
      ZORPA_ASSIGN_OR_RETURN(column.name, Name());
    }
    return column;
  }

  Status SelectList(SelectStatement* statement) {
    if (Accept(TokenKind::kStar)) {
      statement->all_columns = true;
      return Status::Ok();
    }
    // `produits.*` means every column too.
    if (IsName(Peek()) && PeekAt(1).kind == TokenKind::kDot && PeekAt(2).kind == TokenKind::kStar) {
      statement->all_columns_of = Take().text;
      pos_ += 2;
      statement->all_columns = true;
      return Status::Ok();
    }
    do {
      ZORPA_ASSIGN_OR_RETURN(ColumnName column, Column());
      statement->columns.push_back(std::move(column));
    } while (Accept(TokenKind::kComma));
    return Status::Ok();
  }

  Status OrderList(SelectStatement* statement) {
    do {
      OrderTerm term;
      ZORPA_ASSIGN_OR_RETURN(term.column, Column());
      if (AcceptKeyword("DESC")) {
        term.descending = true;
      } else {
        AcceptKeyword("ASC");
      }
      statement->order_by.push_back(std::move(term));
    } while (Accept(TokenKind::kComma));
    return Status::Ok();
  }

  static std::unique_ptr<Condition> Join(Condition::Kind kind, std::unique_ptr<Condition> first,
                                         std::unique_ptr<Condition> second) {
    auto joined = std::make_unique<Condition>();
    joined->kind = kind;
    joined->offset = first->offset;
    joined->first = std::move(first);
    joined->second = std::move(second);
    return joined;
  }

  Result<std::unique_ptr<Condition>> OrCondition(int depth) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> result, AndCondition(depth));
    while (AcceptKeyword("OR")) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> next, AndCondition(depth));
      result = Join(Condition::Kind::kOr, std::move(result), std::move(next));
    }
    return result;
  }

  Result<std::unique_ptr<Condition>> AndCondition(int depth) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> result, NotCondition(depth));
    while (AcceptKeyword("AND")) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> next, NotCondition(depth));
      result = Join(Condition::Kind::kAnd, std::move(result), std::move(next));
    }
    return result;
  }

  Result<std::unique_ptr<Condition>> NotCondition(int depth) {
    if (depth > kDeepestNesting)
      return Status::InvalidArgument("erreur de syntaxe SQL : la condition est imbriquée trop profondément (caractère " +
                                     std::to_string(CharacterNumber(sql_, Peek().offset)) + ")");
    if (!IsKeyword(Peek(), "NOT")) return Predicate(depth);
    size_t offset = Take().offset;
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> inner, NotCondition(depth + 1));
    auto negation = std::make_unique<Condition>();
    negation->kind = Condition::Kind::kNot;
    negation->offset = offset;
    negation->first = std::move(inner);
    return negation;
  }

  Status CountTerm() {
    if (++terms_ <= kMostTerms) return Status::Ok();
    return Status::InvalidArgument("erreur de syntaxe SQL : la condition a plus de " + std::to_string(kMostTerms) +
                                   " termes (caractère " + std::to_string(CharacterNumber(sql_, Peek().offset)) +
                                   ")");
  }

  Result<std::unique_ptr<Condition>> Predicate(int depth) {
    ZORPA_RETURN_IF_ERROR(CountTerm());
    if (Peek().kind == TokenKind::kLeftParen) {
      Take();
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> inner, OrCondition(depth + 1));
      ZORPA_RETURN_IF_ERROR(Expect(TokenKind::kRightParen));
      return inner;
    }
    auto condition = std::make_unique<Condition>();
    condition->offset = Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(condition->left, OperandHere());
    const bool negated = IsKeyword(Peek(), "NOT") && (IsKeyword(PeekAt(1), "BETWEEN") || IsKeyword(PeekAt(1), "IN"));
    if (negated) Take();
    if (IsKeyword(Peek(), "BETWEEN") || IsKeyword(Peek(), "IN")) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> range, RangeOrList(condition->offset, condition->left));
      if (!negated) return range;
      auto negation = std::make_unique<Condition>();
      negation->kind = Condition::Kind::kNot;
      negation->offset = condition->offset;
      negation->first = std::move(range);
      return negation;
    }
    if (std::optional<Comparison> comparison = ComparisonHere()) {
      Take();
      condition->kind = Condition::Kind::kCompare;
      condition->comparison = *comparison;
      ZORPA_ASSIGN_OR_RETURN(condition->right, OperandHere());
    } else if (IsKeyword(Peek(), "LIKE") ||
               (IsKeyword(Peek(), "NOT") && IsKeyword(PeekAt(1), "LIKE"))) {
      condition->kind = Condition::Kind::kLike;
      condition->negated = AcceptKeyword("NOT");
      Take();
      if (parameters_ && Peek().kind == TokenKind::kQuestion) {
        condition->pattern_parameter = int(Take().value.integer());
      } else {
        if (Peek().kind != TokenKind::kString) return Unexpected();
        condition->pattern = Take().text;
      }
    } else if (AcceptKeyword("IS")) {
      condition->kind = Condition::Kind::kIsNull;
      condition->negated = AcceptKeyword("NOT");
      ZORPA_RETURN_IF_ERROR(ExpectKeyword("NULL"));
    } else {
      condition->kind = Condition::Kind::kTruth;
    }
    return condition;
  }

  static std::unique_ptr<Condition> Compare(size_t offset, const Operand& left, Comparison comparison, Operand right) {
    auto c = std::make_unique<Condition>();
    c->kind = Condition::Kind::kCompare;
    c->offset = offset;
    c->comparison = comparison;
    c->left = left;
    c->right = std::move(right);
    return c;
  }

  // x BETWEEN a AND b is x >= a AND x <= b; x IN (a, b) is x = a OR x = b:
  // the same three-valued answers, NULL included.
  Result<std::unique_ptr<Condition>> RangeOrList(size_t offset, const Operand& left) {
    if (AcceptKeyword("BETWEEN")) {
      ZORPA_ASSIGN_OR_RETURN(Operand low, OperandHere());
      ZORPA_RETURN_IF_ERROR(ExpectKeyword("AND"));
      ZORPA_RETURN_IF_ERROR(CountTerm());
      ZORPA_ASSIGN_OR_RETURN(Operand high, OperandHere());
      return Join(Condition::Kind::kAnd, Compare(offset, left, Comparison::kGreaterEqual, std::move(low)),
                  Compare(offset, left, Comparison::kLessEqual, std::move(high)));
    }
    ZORPA_RETURN_IF_ERROR(ExpectKeyword("IN"));
    ZORPA_RETURN_IF_ERROR(Expect(TokenKind::kLeftParen));
    std::unique_ptr<Condition> result;
    do {
      if (result) ZORPA_RETURN_IF_ERROR(CountTerm());
      ZORPA_ASSIGN_OR_RETURN(Operand value, OperandHere());
      auto equal = Compare(offset, left, Comparison::kEqual, std::move(value));
      result = result ? Join(Condition::Kind::kOr, std::move(result), std::move(equal)) : std::move(equal);
    } while (Accept(TokenKind::kComma));
    ZORPA_RETURN_IF_ERROR(Expect(TokenKind::kRightParen));
    return result;
  }

  std::optional<Comparison> ComparisonHere() const {
    switch (Peek().kind) {
      case TokenKind::kEqual: return Comparison::kEqual;
      case TokenKind::kNotEqual: return Comparison::kNotEqual;
      case TokenKind::kLess: return Comparison::kLess;
      case TokenKind::kLessEqual: return Comparison::kLessEqual;
      case TokenKind::kGreater: return Comparison::kGreater;
      case TokenKind::kGreaterEqual: return Comparison::kGreaterEqual;
      default: return std::nullopt;
    }
  }

  Result<Operand> OperandHere() {
    Operand operand;
    operand.offset = Peek().offset;
    if (IsName(Peek())) {
      operand.kind = Operand::Kind::kColumn;
      ZORPA_ASSIGN_OR_RETURN(operand.column, Column());
      operand.written = std::u16string(sql_.substr(operand.offset, LastEnd() - operand.offset));
      return operand;
    }
    operand.kind = Operand::Kind::kLiteral;
    const Token& token = Peek();
    switch (token.kind) {
      case TokenKind::kString: operand.literal = Value::Text(token.text); break;
      case TokenKind::kNumber:
      case TokenKind::kDate: operand.literal = token.value; break;
      case TokenKind::kQuestion:
        if (!parameters_) return Unexpected();
        operand.parameter = int(token.value.integer());
        break;
      case TokenKind::kMinus: {
        // Only a number may follow the minus sign: -3, - 2.5.
        if (PeekAt(1).kind != TokenKind::kNumber) {
          Take();
          return Unexpected();
        }
        Take();
        operand.literal = Negated(Peek().value);
        break;
      }
      default:
        if (IsKeyword(token, "TRUE")) operand.literal = Value::Boolean(true);
        else if (IsKeyword(token, "FALSE")) operand.literal = Value::Boolean(false);
        else if (IsKeyword(token, "NULL")) operand.literal = Value::Null();
        else return Unexpected();
    }
    Take();
    operand.written = std::u16string(sql_.substr(operand.offset, LastEnd() - operand.offset));
    return operand;
  }

  // Where the last token taken ends.
  size_t LastEnd() const { return pos_ == 0 ? 0 : tokens_[pos_ - 1].offset + tokens_[pos_ - 1].length; }

  static Value Negated(const Value& number) {
    if (number.kind() == Value::Kind::kInteger) return Value::Integer(-number.integer());
    Decimal d = number.decimal();
    d.negative = !d.negative;
    return Value::Dec(d);
  }

  std::u16string_view sql_;
  const std::vector<Token>& tokens_;
  size_t pos_ = 0;
  bool parameters_ = false;  // `?` may stand for a value
  int terms_ = 0;
};

}  // namespace

Result<SelectStatement> ParseSelect(std::u16string_view sql) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(sql));
  return Parser(sql, tokens).Statement();
}

Result<SelectStatement> ParseRecordSource(std::u16string_view source) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(source));
  bool is_select = IsKeyword(tokens.front(), "SELECT");
  Parser parser(source, tokens);
  return is_select ? parser.Statement() : parser.BareTableName();
}

Result<SelectStatement> ParseSelectAt(std::u16string_view sql, const std::vector<Token>& tokens, size_t start) {
  return Parser(sql, tokens, start, true).Statement();
}

Result<std::unique_ptr<Condition>> ParseConditionAt(std::u16string_view sql, const std::vector<Token>& tokens,
                                                    size_t* pos) {
  Parser parser(sql, tokens, *pos, true);
  Result<std::unique_ptr<Condition>> condition = parser.Where();
  *pos = parser.position();
  return condition;
}

}  // namespace zorpa::jet
