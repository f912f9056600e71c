#include "platform/jet/sql/sql_expression_parser.h"

#include <string>

#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/sql/sql_token_cursor.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Switch and Choose take as many as a person writes.
constexpr int kMostArguments = 255;

struct FunctionInfo {
  std::string_view name;
  int fewest, most;
};

constexpr FunctionInfo kFunctions[] = {
    {"DATE", 0, 0}, {"NOW", 0, 0},   {"UCASE", 1, 1}, {"LCASE", 1, 1}, {"TRIM", 1, 1},
    {"LTRIM", 1, 1}, {"RTRIM", 1, 1}, {"LEFT", 2, 2},  {"RIGHT", 2, 2}, {"MID", 2, 3},
    {"LEN", 1, 1},  {"ROUND", 1, 2}, {"NZ", 1, 2},    {"IIF", 3, 3},
    {"FORMAT", 1, 2}, {"DATEPART", 2, 4}, {"DATEADD", 3, 3}, {"DATEDIFF", 3, 4},
    {"YEAR", 1, 1}, {"MONTH", 1, 1}, {"DAY", 1, 1}, {"HOUR", 1, 1}, {"MINUTE", 1, 1}, {"SECOND", 1, 1},
    {"WEEKDAY", 1, 2}, {"SWITCH", 2, kMostArguments}, {"CHOOSE", 2, kMostArguments},
    {"INSTR", 2, 4}, {"REPLACE", 3, 6}, {"VAL", 1, 1},
    {"CSTR", 1, 1}, {"CLNG", 1, 1}, {"CINT", 1, 1}, {"CDBL", 1, 1}, {"CCUR", 1, 1}, {"CDATE", 1, 1},
    {"CBOOL", 1, 1}, {"ABS", 1, 1}, {"INT", 1, 1}, {"FIX", 1, 1}, {"SGN", 1, 1}, {"SQR", 1, 1},
    // Over the rows of a group; COUNT(*) has no argument.
    {"COUNT", 1, 1}, {"SUM", 1, 1},   {"MIN", 1, 1},   {"MAX", 1, 1},   {"AVG", 1, 1},
};

// Nesting deeper than this, or more terms than this, is no expression a
// person writes. A chain like 1+1+…+1 is as deep as it is long, so both bound
// every recursion over the expression (binding, evaluating, freeing).
constexpr int kDeepestNesting = 100;
constexpr int kMostTerms = 1000;

std::string Capitals(std::u16string_view word) {
  std::string out;
  for (char16_t c : word) out.push_back(c >= u'a' && c <= u'z' ? char(c - 32) : c < 0x80 ? char(c) : '?');
  return out;
}

class ExpressionParser {
 public:
  ExpressionParser(TokenCursor& in, const SubqueryParser* subqueries) : in_(in), subqueries_(subqueries) {}

  Result<std::unique_ptr<Expr>> Concatenation(int depth) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> left, Sum(depth));
    while (in_.Peek().kind == TokenKind::kAmpersand) {
      in_.Take();
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> right, Sum(depth));
      left = Binary(u'&', std::move(left), std::move(right));
    }
    return left;
  }

 private:
  Result<std::unique_ptr<Expr>> Sum(int depth) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> left, Product(depth));
    for (;;) {
      TokenKind k = in_.Peek().kind;
      if (k != TokenKind::kPlus && k != TokenKind::kMinus) return left;
      in_.Take();
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> right, Product(depth));
      left = Binary(k == TokenKind::kPlus ? u'+' : u'-', std::move(left), std::move(right));
    }
  }

  Result<std::unique_ptr<Expr>> Product(int depth) {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> left, Sign(depth));
    for (;;) {
      TokenKind k = in_.Peek().kind;
      if (k != TokenKind::kStar && k != TokenKind::kSlash) return left;
      in_.Take();
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> right, Sign(depth));
      left = Binary(k == TokenKind::kStar ? u'*' : u'/', std::move(left), std::move(right));
    }
  }

  Result<std::unique_ptr<Expr>> Sign(int depth) {
    if (depth > kDeepestNesting)
      return Status::InvalidArgument("erreur de syntaxe SQL : l'expression est imbriquée trop profondément" +
                                     in_.Place(in_.Peek()));
    if (in_.Peek().kind != TokenKind::kMinus) return Primary(depth);
    size_t offset = in_.Take().offset;
    // -3 is a literal, typed by its column like 3.
    if (in_.Peek().kind == TokenKind::kNumber && in_.PeekAt(1).kind != TokenKind::kStar &&
        in_.PeekAt(1).kind != TokenKind::kSlash) {
      ZORPA_RETURN_IF_ERROR(CountTerm());
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::kLiteral;
      e->offset = offset;
      e->literal = NegatedNumber(in_.Take().value);
      e->written = in_.WrittenFrom(offset);
      return e;
    }
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> inner, Sign(depth + 1));
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kNegate;
    e->offset = offset;
    e->args.push_back(std::move(inner));
    e->written = in_.WrittenFrom(offset);
    return e;
  }

  Status CountTerm() {
    if (++terms_ <= kMostTerms) return Status::Ok();
    return Status::InvalidArgument("erreur de syntaxe SQL : l'expression a plus de " + std::to_string(kMostTerms) +
                                   " termes" + in_.Place(in_.Peek()));
  }

  Result<std::unique_ptr<Expr>> Primary(int depth) {
    ZORPA_RETURN_IF_ERROR(CountTerm());
    auto e = std::make_unique<Expr>();
    const Token& token = in_.Peek();
    e->offset = token.offset;
    if (token.kind == TokenKind::kLeftParen && subqueries_ && IsKeyword(in_.PeekAt(1), "SELECT")) {
      in_.Take();
      e->kind = Expr::Kind::kSubquery;
      ZORPA_ASSIGN_OR_RETURN(e->subquery, (*subqueries_)(&in_.pos()));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
      e->written = in_.WrittenFrom(e->offset);
      return e;
    }
    if (token.kind == TokenKind::kLeftParen) {
      in_.Take();
      ZORPA_ASSIGN_OR_RETURN(e, Concatenation(depth + 1));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
      return e;
    }
    if (token.kind == TokenKind::kWord && in_.PeekAt(1).kind == TokenKind::kLeftParen) return Function(depth);
    if (IsSqlName(token)) {
      e->kind = Expr::Kind::kColumn;
      e->column.offset = token.offset;
      e->column.name = in_.Take().text;
      if (in_.Accept(TokenKind::kDot)) {
        e->column.table = std::move(e->column.name);
        if (!IsSqlName(in_.Peek())) return in_.Unexpected();
        e->column.name = in_.Take().text;
      }
      e->written = in_.WrittenFrom(e->offset);
      return e;
    }
    e->kind = Expr::Kind::kLiteral;
    switch (token.kind) {
      case TokenKind::kString: e->literal = Value::Text(token.text); break;
      case TokenKind::kNumber:
      case TokenKind::kDate:
      case TokenKind::kGuid:
      case TokenKind::kBinary: e->literal = token.value; break;
      case TokenKind::kQuestion:
        e->kind = Expr::Kind::kParameter;
        e->parameter = int(token.value.integer());
        break;
      default:
        if (IsKeyword(token, "TRUE")) e->literal = Value::Boolean(true);
        else if (IsKeyword(token, "FALSE")) e->literal = Value::Boolean(false);
        else if (IsKeyword(token, "NULL")) e->literal = Value::Null();
        else return in_.Unexpected();
    }
    in_.Take();
    e->written = in_.WrittenFrom(e->offset);
    return e;
  }

  Result<std::unique_ptr<Expr>> Function(int depth) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kFunction;
    const Token& name = in_.Peek();
    e->offset = name.offset;
    e->function = Capitals(name.text);
    int fewest = 0, most = 0;
    if (!FunctionArity(e->function, &fewest, &most))
      return Status::InvalidArgument("erreur de syntaxe SQL : fonction inconnue " + Quoted(name.text) +
                                     in_.Place(name));
    in_.Take();
    in_.Take();  // (
    if (e->function == "COUNT" && in_.Peek().kind == TokenKind::kStar && in_.PeekAt(1).kind == TokenKind::kRightParen) {
      in_.Take();
      in_.Take();
      e->written = in_.WrittenFrom(e->offset);
      return e;  // COUNT(*): every row
    }
    if (in_.Peek().kind != TokenKind::kRightParen) {
      do {
        if (e->function == "IIF" && e->args.empty() && !e->condition) {
          ZORPA_ASSIGN_OR_RETURN(e->condition, ParseConditionAt(in_.sql(), in_.tokens(), &in_.pos(), subqueries_));
          continue;
        }
        if (e->function == "SWITCH" && e->args.size() % 2 == 0) {
          ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> test, ConditionValue());
          e->args.push_back(std::move(test));
          continue;
        }
        ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> arg, Concatenation(depth + 1));
        e->args.push_back(std::move(arg));
      } while (in_.Accept(TokenKind::kComma));
    }
    if (in_.Peek().kind != TokenKind::kRightParen) return in_.Unexpected();
    int given = int(e->args.size()) + (e->condition ? 1 : 0);
    if (given < fewest || given > most)
      return Status::InvalidArgument("erreur de syntaxe SQL : la fonction " + Quoted(name.text) +
                                     " attend " + ArgumentCount(fewest, most) + in_.Place(name));
    if (e->function == "SWITCH" && given % 2 != 0)
      return Status::InvalidArgument("erreur de syntaxe SQL : la fonction " + Quoted(name.text) +
                                     " attend des paires d'un test et d'une valeur" + in_.Place(name));
    in_.Take();
    e->written = in_.WrittenFrom(e->offset);
    return e;
  }

  // A test of Switch: a condition, worth True, False or Null as a value.
  Result<std::unique_ptr<Expr>> ConditionValue() {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kFunction;
    e->function = kConditionValue;
    e->offset = in_.Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(e->condition, ParseConditionAt(in_.sql(), in_.tokens(), &in_.pos()));
    e->written = in_.WrittenFrom(e->offset);
    return e;
  }

  static std::string ArgumentCount(int fewest, int most) {
    if (most == kMostArguments) return "au moins " + std::to_string(fewest) + " arguments";
    auto n = [](int k) { return std::to_string(k) + (k > 1 ? " arguments" : " argument"); };
    if (fewest == most) return fewest == 0 ? "aucun argument" : n(fewest);
    return std::to_string(fewest) + " ou " + n(most);
  }

  std::unique_ptr<Expr> Binary(char16_t op, std::unique_ptr<Expr> left, std::unique_ptr<Expr> right) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Kind::kBinary;
    e->op = op;
    e->offset = left->offset;
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    e->written = in_.WrittenFrom(e->offset);
    return e;
  }

  TokenCursor& in_;
  const SubqueryParser* subqueries_;
  int terms_ = 0;
};

}  // namespace

Value NegatedNumber(const Value& number) {
  if (number.kind() == Value::Kind::kInteger) return Value::Integer(-number.integer());
  if (number.kind() == Value::Kind::kDouble) return Value::Double(-number.real());
  Decimal d = number.decimal();
  d.negative = !d.negative;
  return Value::Dec(d);
}

bool IsAggregate(std::string_view name) {
  return name == "COUNT" || name == "SUM" || name == "MIN" || name == "MAX" || name == "AVG";
}

bool FunctionArity(std::string_view name, int* fewest, int* most) {
  for (const FunctionInfo& f : kFunctions) {
    if (f.name != name) continue;
    *fewest = f.fewest;
    *most = f.most;
    return true;
  }
  return false;
}

Result<std::unique_ptr<Expr>> ParseExpressionAt(std::u16string_view sql, const std::vector<Token>& tokens,
                                                size_t* pos, const SubqueryParser* subqueries) {
  TokenCursor in(sql, tokens, *pos);
  Result<std::unique_ptr<Expr>> e = ExpressionParser(in, subqueries).Concatenation(0);
  *pos = in.pos();
  return e;
}

}  // namespace zorpa::jet
