#include "platform/jet/sql/sql_parser.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_token_cursor.h"
#include "platform/jet/sql/sql_expression_parser.h"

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
// A validation rule comes from the file, and rules are short.
constexpr int kDeepestRuleNesting = 50;
constexpr int kMostRuleTerms = 200;
// An expression of a condition may hold conditions of its own (IIf, Switch),
// each read by parsers whose bounds start from zero: this bounds how many of
// them nest, which the bounds of each parser cannot.
constexpr int kDeepestExpressionOperands = 20;
thread_local int expression_operands_open = 0;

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

// A column's validation rule is a condition with the column as the left side
// it leaves out: what it changes in the grammar of a WHERE.
struct RuleColumn {
  std::u16string_view name;
};

class Parser {
 public:
  Parser(std::u16string_view sql, const std::vector<Token>& tokens, size_t start = 0, bool parameters = false)
      : in_(sql, tokens, start), parameters_(parameters) {}
  Parser(std::u16string_view rule, const std::vector<Token>& tokens, RuleColumn column)
      : in_(rule, tokens), rule_column_(column), deepest_(kDeepestRuleNesting), most_terms_(kMostRuleTerms) {}

  size_t position() const { return in_.pos(); }
  const SubqueryParser* subqueries = nullptr;

  Result<SelectStatement> Statement() {
    SelectStatement statement;
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("SELECT"));
    ZORPA_RETURN_IF_ERROR(SelectList(&statement));
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("FROM"));
    statement.table_offset = in_.Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(statement.table, Name());
    if (in_.AcceptKeyword("WHERE")) {
      ZORPA_ASSIGN_OR_RETURN(statement.where, OrCondition(0));
    }
    if (in_.AcceptKeyword("ORDER")) {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("BY"));
      ZORPA_RETURN_IF_ERROR(OrderList(&statement));
    }
    ZORPA_RETURN_IF_ERROR(in_.End());
    return statement;
  }

  Result<SelectStatement> BareTableName() {
    SelectStatement statement;
    statement.all_columns = true;
    statement.table_offset = in_.Peek().offset;
    if (in_.Peek().kind != TokenKind::kWord && in_.Peek().kind != TokenKind::kBracketedName) return in_.Unexpected();
    statement.table = in_.Take().text;
    if (in_.Peek().kind != TokenKind::kEnd) return in_.Unexpected();
    return statement;
  }

  // A condition from here, leaving the position just after it.
  Result<std::unique_ptr<Condition>> Where() { return OrCondition(0); }

 private:
  Result<std::u16string> Name() {
    if (!IsName(in_.Peek())) return in_.Unexpected();
    return in_.Take().text;
  }

  Result<ColumnName> Column() {
    ColumnName column;
    column.offset = in_.Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(column.name, Name());
    if (in_.Accept(TokenKind::kDot)) {
      column.table = std::move(column.name);
      ZORPA_ASSIGN_OR_RETURN(column.name, Name());
    }
    return column;
  }

  Status SelectList(SelectStatement* statement) {
    if (in_.Accept(TokenKind::kStar)) {
      statement->all_columns = true;
      return Status::Ok();
    }
    // `produits.*` means every column too.
    if (IsName(in_.Peek()) && in_.PeekAt(1).kind == TokenKind::kDot && in_.PeekAt(2).kind == TokenKind::kStar) {
      statement->all_columns_of = in_.Take().text;
      in_.Take();
      in_.Take();
      statement->all_columns = true;
      return Status::Ok();
    }
    do {
      ZORPA_ASSIGN_OR_RETURN(ColumnName column, Column());
      statement->columns.push_back(std::move(column));
    } while (in_.Accept(TokenKind::kComma));
    return Status::Ok();
  }

  Status OrderList(SelectStatement* statement) {
    do {
      OrderTerm term;
      ZORPA_ASSIGN_OR_RETURN(term.column, Column());
      if (in_.AcceptKeyword("DESC")) {
        term.descending = true;
      } else {
        in_.AcceptKeyword("ASC");
      }
      statement->order_by.push_back(std::move(term));
    } while (in_.Accept(TokenKind::kComma));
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
    while (in_.AcceptKeyword("OR")) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> next, AndCondition(depth));
      result = Join(Condition::Kind::kOr, std::move(result), std::move(next));
    }
    return result;
  }

  Result<std::unique_ptr<Condition>> AndCondition(int depth) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> result, NotCondition(depth));
    while (in_.AcceptKeyword("AND")) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> next, NotCondition(depth));
      result = Join(Condition::Kind::kAnd, std::move(result), std::move(next));
    }
    return result;
  }

  Result<std::unique_ptr<Condition>> NotCondition(int depth) {
    if (depth > deepest_)
      return Status::InvalidArgument("erreur de syntaxe SQL : la condition est imbriquée trop profondément" +
                                     in_.Place(in_.Peek()));
    // In a rule, "Not Between", "Not In" and "Not Like" open a predicate on the column.
    if (!IsKeyword(in_.Peek(), "NOT") || (rule_column_ && StartsRuleTail())) return Predicate(depth);
    size_t offset = in_.Take().offset;
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> inner, NotCondition(depth + 1));
    auto negation = std::make_unique<Condition>();
    negation->kind = Condition::Kind::kNot;
    negation->offset = offset;
    negation->first = std::move(inner);
    return negation;
  }

  Status CountTerm() {
    if (++terms_ <= most_terms_) return Status::Ok();
    return Status::InvalidArgument("erreur de syntaxe SQL : la condition a plus de " + std::to_string(most_terms_) +
                                   " termes" + in_.Place(in_.Peek()));
  }

  Result<std::unique_ptr<Condition>> Predicate(int depth) {
    ZORPA_RETURN_IF_ERROR(CountTerm());
    if (IsKeyword(in_.Peek(), "EXISTS") && StartsSubquery(1)) {
      auto exists = std::make_unique<Condition>();
      exists->kind = Condition::Kind::kExists;
      exists->offset = in_.Take().offset;
      ZORPA_ASSIGN_OR_RETURN(exists->left, SubqueryOperand());
      return exists;
    }
    if (in_.Peek().kind == TokenKind::kLeftParen && !StartsSubquery(0)) {
      in_.Take();
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> inner, OrCondition(depth + 1));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
      return inner;
    }
    auto condition = std::make_unique<Condition>();
    condition->offset = in_.Peek().offset;
    const bool implicit_left = rule_column_ && StartsRuleTail();
    if (implicit_left) {
      condition->left = RuleColumnOperand();
    } else {
      ZORPA_ASSIGN_OR_RETURN(condition->left, OperandHere());
    }
    const bool negated = IsKeyword(in_.Peek(), "NOT") && (IsKeyword(in_.PeekAt(1), "BETWEEN") || IsKeyword(in_.PeekAt(1), "IN"));
    if (negated) in_.Take();
    if (IsKeyword(in_.Peek(), "BETWEEN") || IsKeyword(in_.Peek(), "IN")) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> range, RangeOrList(condition->offset, condition->left));
      if (!negated) return range;
      auto negation = std::make_unique<Condition>();
      negation->kind = Condition::Kind::kNot;
      negation->offset = condition->offset;
      negation->first = std::move(range);
      return negation;
    }
    if (std::optional<Comparison> comparison = ComparisonHere()) {
      in_.Take();
      condition->kind = Condition::Kind::kCompare;
      condition->comparison = *comparison;
      const Token& quantifier = in_.Peek();
      if ((IsKeyword(quantifier, "ANY") || IsKeyword(quantifier, "SOME") || IsKeyword(quantifier, "ALL")) &&
          StartsSubquery(1)) {
        condition->kind = Condition::Kind::kQuantified;
        condition->every = IsKeyword(in_.Take(), "ALL");
      }
      ZORPA_ASSIGN_OR_RETURN(condition->right, OperandHere());
    } else if (IsKeyword(in_.Peek(), "LIKE") ||
               (IsKeyword(in_.Peek(), "NOT") && IsKeyword(in_.PeekAt(1), "LIKE"))) {
      condition->kind = Condition::Kind::kLike;
      condition->negated = in_.AcceptKeyword("NOT");
      in_.Take();
      if (parameters_ && in_.Peek().kind == TokenKind::kQuestion) {
        condition->pattern_parameter = int(in_.Take().value.integer());
      } else {
        if (in_.Peek().kind != TokenKind::kString) return in_.Unexpected();
        condition->pattern = in_.Take().text;
      }
    } else if (in_.AcceptKeyword("IS")) {
      condition->kind = Condition::Kind::kIsNull;
      condition->negated = in_.AcceptKeyword("NOT");
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("NULL"));
    } else if (!rule_column_) {
      condition->kind = Condition::Kind::kTruth;
    } else {
      // In a rule, a lone literal means the column equals it ("Riz" Or
      // "Aliment"), and the lone column is its own truth (a Yes/No column).
      if (implicit_left || (condition->left.kind == Operand::Kind::kLiteral && condition->left.literal.is_null()))
        return in_.Unexpected();
      if (condition->left.kind == Operand::Kind::kColumn) {
        condition->kind = Condition::Kind::kTruth;
      } else {
        return Compare(condition->offset, RuleColumnOperand(), Comparison::kEqual, std::move(condition->left));
      }
    }
    return condition;
  }

  // In a rule, whether a predicate starts with what follows its column: a
  // comparison, Between, In, Like, Is, or Not before Between, In or Like.
  bool StartsRuleTail() const {
    const Token& t = in_.Peek();
    if (ComparisonHere()) return true;
    if (IsKeyword(t, "BETWEEN") || IsKeyword(t, "IN") || IsKeyword(t, "LIKE") || IsKeyword(t, "IS")) return true;
    const Token& next = in_.PeekAt(1);
    return IsKeyword(t, "NOT") && (IsKeyword(next, "BETWEEN") || IsKeyword(next, "IN") || IsKeyword(next, "LIKE"));
  }

  Operand RuleColumnOperand() const {
    Operand o;
    o.kind = Operand::Kind::kColumn;
    o.offset = in_.Peek().offset;
    o.column.name = std::u16string(rule_column_->name);
    o.column.offset = o.offset;
    o.written = o.column.name;
    return o;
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
    if (in_.AcceptKeyword("BETWEEN")) {
      ZORPA_ASSIGN_OR_RETURN(Operand low, OperandHere());
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("AND"));
      ZORPA_RETURN_IF_ERROR(CountTerm());
      ZORPA_ASSIGN_OR_RETURN(Operand high, OperandHere());
      return Join(Condition::Kind::kAnd, Compare(offset, left, Comparison::kGreaterEqual, std::move(low)),
                  Compare(offset, left, Comparison::kLessEqual, std::move(high)));
    }
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("IN"));
    if (StartsSubquery(0)) {
      ZORPA_ASSIGN_OR_RETURN(Operand values, SubqueryOperand());
      auto in = Compare(offset, left, Comparison::kEqual, std::move(values));
      in->kind = Condition::Kind::kInSubquery;
      return in;
    }
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kLeftParen));
    std::unique_ptr<Condition> result;
    do {
      if (result) ZORPA_RETURN_IF_ERROR(CountTerm());
      ZORPA_ASSIGN_OR_RETURN(Operand value, OperandHere());
      auto equal = Compare(offset, left, Comparison::kEqual, std::move(value));
      result = result ? Join(Condition::Kind::kOr, std::move(result), std::move(equal)) : std::move(equal);
    } while (in_.Accept(TokenKind::kComma));
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    return result;
  }

  std::optional<Comparison> ComparisonHere() const {
    switch (in_.Peek().kind) {
      case TokenKind::kEqual: return Comparison::kEqual;
      case TokenKind::kNotEqual: return Comparison::kNotEqual;
      case TokenKind::kLess: return Comparison::kLess;
      case TokenKind::kLessEqual: return Comparison::kLessEqual;
      case TokenKind::kGreater: return Comparison::kGreater;
      case TokenKind::kGreaterEqual: return Comparison::kGreaterEqual;
      default: return std::nullopt;
    }
  }

  // `(SELECT` at tokens[pos + ahead], where subqueries may be read.
  bool StartsSubquery(size_t ahead) const {
    return subqueries && in_.PeekAt(ahead).kind == TokenKind::kLeftParen && IsKeyword(in_.PeekAt(ahead + 1), "SELECT");
  }

  // (SELECT …), read by the statement parser.
  Result<Operand> SubqueryOperand() {
    Operand operand;
    operand.kind = Operand::Kind::kSubquery;
    operand.offset = in_.Take().offset;  // (
    ZORPA_ASSIGN_OR_RETURN(operand.subquery, (*subqueries)(&in_.pos()));
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    operand.written = in_.WrittenFrom(operand.offset);
    return operand;
  }

  // A function, a value between parentheses, or a column or literal with an
  // operator after it: an expression rather than a lone column or literal.
  bool StartsExpression() const {
    const Token& t = in_.Peek();
    if (t.kind == TokenKind::kLeftParen) return true;
    if (t.kind == TokenKind::kWord && in_.PeekAt(1).kind == TokenKind::kLeftParen) return true;
    size_t after = 1;
    if (IsName(t) && in_.PeekAt(1).kind == TokenKind::kDot) after = 3;
    else if (t.kind == TokenKind::kMinus) after = 2;
    switch (in_.PeekAt(after).kind) {
      case TokenKind::kPlus:
      case TokenKind::kMinus:
      case TokenKind::kStar:
      case TokenKind::kSlash:
      case TokenKind::kAmpersand: return true;
      default: return false;
    }
  }

  Result<Operand> ExpressionOperand() {
    if (expression_operands_open >= kDeepestExpressionOperands)
      return Status::InvalidArgument("erreur de syntaxe SQL : la condition est imbriquée trop profondément" +
                                     in_.Place(in_.Peek()));
    struct Open {
      Open() { ++expression_operands_open; }
      ~Open() { --expression_operands_open; }
    } open;
    Operand operand;
    operand.kind = Operand::Kind::kExpression;
    operand.offset = in_.Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> e, ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos(), subqueries));
    operand.expression = std::move(e);
    operand.written = in_.WrittenFrom(operand.offset);
    return operand;
  }

  Result<Operand> OperandHere() {
    if (StartsSubquery(0)) return SubqueryOperand();
    if (rule_column_) return RuleOperandHere();
    // A record source and a table's rule keep to columns and literals: a
    // rule Access checks with functions we lack is better left unchecked.
    if (parameters_ && StartsExpression()) return ExpressionOperand();
    if (!IsName(in_.Peek())) return LiteralHere();
    Operand operand;
    operand.offset = in_.Peek().offset;
    operand.kind = Operand::Kind::kColumn;
    ZORPA_ASSIGN_OR_RETURN(operand.column, Column());
    operand.written = in_.WrittenFrom(operand.offset);
    return operand;
  }

  // In a rule, an operand is a literal or the column itself, by its name: no
  // other column, no function, no table before the name.
  Result<Operand> RuleOperandHere() {
    const Token& t = in_.Peek();
    const bool literal_word = IsKeyword(t, "TRUE") || IsKeyword(t, "FALSE") || IsKeyword(t, "NULL") ||
                              IsKeyword(t, "YES") || IsKeyword(t, "NO");
    if ((t.kind != TokenKind::kWord && t.kind != TokenKind::kBracketedName) || literal_word) return LiteralHere();
    if (!SameNameIgnoringCase(t.text, rule_column_->name) || in_.PeekAt(1).kind == TokenKind::kLeftParen ||
        in_.PeekAt(1).kind == TokenKind::kDot)
      return in_.Unexpected();
    Operand operand = RuleColumnOperand();
    in_.Take();
    return operand;
  }

  Result<Operand> LiteralHere() {
    Operand operand;
    operand.offset = in_.Peek().offset;
    operand.kind = Operand::Kind::kLiteral;
    const Token& token = in_.Peek();
    switch (token.kind) {
      case TokenKind::kString: operand.literal = Value::Text(token.text); break;
      case TokenKind::kNumber:
      case TokenKind::kDate:
      case TokenKind::kGuid:
      case TokenKind::kBinary: operand.literal = token.value; break;
      case TokenKind::kQuestion:
        if (!parameters_) return in_.Unexpected();
        operand.parameter = int(token.value.integer());
        break;
      case TokenKind::kMinus: {
        // Only a number may follow the minus sign: -3, - 2.5.
        if (in_.PeekAt(1).kind != TokenKind::kNumber) {
          in_.Take();
          return in_.Unexpected();
        }
        in_.Take();
        operand.literal = NegatedNumber(in_.Peek().value);
        break;
      }
      default:
        if (IsKeyword(token, "TRUE")) operand.literal = Value::Boolean(true);
        else if (IsKeyword(token, "FALSE")) operand.literal = Value::Boolean(false);
        else if (IsKeyword(token, "NULL")) operand.literal = Value::Null();
        // A rule may say Yes and No too, as Access writes them.
        else if (rule_column_ && IsKeyword(token, "YES")) operand.literal = Value::Boolean(true);
        else if (rule_column_ && IsKeyword(token, "NO")) operand.literal = Value::Boolean(false);
        else return in_.Unexpected();
    }
    in_.Take();
    operand.written = in_.WrittenFrom(operand.offset);
    return operand;
  }


  TokenCursor in_;
  bool parameters_ = false;  // `?` may stand for a value
  std::optional<RuleColumn> rule_column_;  // reading a column's validation rule
  int deepest_ = kDeepestNesting;
  int most_terms_ = kMostTerms;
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

Result<std::unique_ptr<Condition>> ParseColumnRule(std::u16string_view rule, std::u16string_view column) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(rule));
  Parser parser(rule, tokens, RuleColumn{column});
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Condition> condition, parser.Where());
  if (tokens[parser.position()].kind != TokenKind::kEnd) return SyntaxErrorAt(rule, tokens[parser.position()], tokens.front().line);
  return condition;
}

Result<SelectStatement> ParseSelectAt(std::u16string_view sql, const std::vector<Token>& tokens, size_t start) {
  return Parser(sql, tokens, start, true).Statement();
}

Result<std::unique_ptr<Condition>> ParseConditionAt(std::u16string_view sql, const std::vector<Token>& tokens,
                                                    size_t* pos, const SubqueryParser* subqueries) {
  Parser parser(sql, tokens, *pos, true);
  parser.subqueries = subqueries;
  Result<std::unique_ptr<Condition>> condition = parser.Where();
  *pos = parser.position();
  return condition;
}

}  // namespace zorpa::jet
