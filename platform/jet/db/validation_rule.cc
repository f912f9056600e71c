#include "platform/jet/db/validation_rule.h"

#include <string>
#include <vector>

#include "platform/jet/rows/column_value.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/sql/sql_ast.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

constexpr int kRuleBroken = 3317;
// Rules are short; these bound the recursion on a hostile file's text.
constexpr int kDeepest = 50;
constexpr int kMostTerms = 200;

// Reads a rule into a condition over the one column. Any token outside the
// grammar makes the whole rule "not understood" (nullptr).
class RuleParser {
 public:
  RuleParser(std::u16string_view column, std::vector<Token> tokens) : column_(column), tokens_(std::move(tokens)) {}

  std::unique_ptr<Condition> Parse() {
    std::unique_ptr<Condition> c = Or(0);
    if (!c || Peek().kind != TokenKind::kEnd) return nullptr;
    return c;
  }

 private:
  const Token& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  void Skip() {
    if (pos_ < tokens_.size() - 1) ++pos_;
  }
  bool Keyword(std::string_view k, size_t ahead = 0) const { return IsKeyword(Peek(ahead), k); }
  bool AcceptKeyword(std::string_view k) {
    if (!Keyword(k)) return false;
    Skip();
    return true;
  }

  static std::unique_ptr<Condition> Join(Condition::Kind kind, std::unique_ptr<Condition> a,
                                         std::unique_ptr<Condition> b) {
    auto c = std::make_unique<Condition>();
    c->kind = kind;
    c->first = std::move(a);
    c->second = std::move(b);
    return c;
  }
  static std::unique_ptr<Condition> Negate(std::unique_ptr<Condition> a) {
    auto c = std::make_unique<Condition>();
    c->kind = Condition::Kind::kNot;
    c->first = std::move(a);
    return c;
  }

  std::unique_ptr<Condition> Or(int depth) {
    std::unique_ptr<Condition> c = And(depth);
    while (c && AcceptKeyword("OR")) {
      std::unique_ptr<Condition> next = And(depth);
      if (!next) return nullptr;
      c = Join(Condition::Kind::kOr, std::move(c), std::move(next));
    }
    return c;
  }

  std::unique_ptr<Condition> And(int depth) {
    std::unique_ptr<Condition> c = Not(depth);
    while (c && AcceptKeyword("AND")) {
      std::unique_ptr<Condition> next = Not(depth);
      if (!next) return nullptr;
      c = Join(Condition::Kind::kAnd, std::move(c), std::move(next));
    }
    return c;
  }

  std::unique_ptr<Condition> Not(int depth) {
    if (depth > kDeepest || ++terms_ > kMostTerms) return nullptr;
    // NOT before BETWEEN, IN and LIKE belongs to them.
    if (Keyword("NOT") && !Keyword("BETWEEN", 1) && !Keyword("IN", 1) && !Keyword("LIKE", 1)) {
      Skip();
      std::unique_ptr<Condition> inner = Not(depth + 1);
      return inner ? Negate(std::move(inner)) : nullptr;
    }
    if (Peek().kind == TokenKind::kLeftParen) {
      Skip();
      std::unique_ptr<Condition> inner = Or(depth + 1);
      if (!inner || Peek().kind != TokenKind::kRightParen) return nullptr;
      Skip();
      return inner;
    }
    return Predicate();
  }

  Operand Column() const {
    Operand o;
    o.kind = Operand::Kind::kColumn;
    o.column.name = std::u16string(column_);
    o.written = std::u16string(column_);
    return o;
  }

  bool StartsOperand() const {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kString:
      case TokenKind::kNumber:
      case TokenKind::kDate:
      case TokenKind::kMinus:
      case TokenKind::kBracketedName: return true;
      case TokenKind::kWord:
        return !Keyword("BETWEEN") && !Keyword("IN") && !Keyword("LIKE") && !Keyword("IS") && !Keyword("NOT") &&
               !Keyword("AND") && !Keyword("OR");
      default: return false;
    }
  }

  // A literal, or the column itself by its name; none otherwise.
  std::optional<Operand> OperandHere() {
    const Token& t = Peek();
    Operand o;
    o.kind = Operand::Kind::kLiteral;
    o.written = t.text;
    switch (t.kind) {
      case TokenKind::kString: o.literal = Value::Text(t.text); break;
      case TokenKind::kNumber:
      case TokenKind::kDate: o.literal = t.value; break;
      case TokenKind::kMinus: {
        if (Peek(1).kind != TokenKind::kNumber) return std::nullopt;
        Skip();
        const Value& n = Peek().value;
        if (n.kind() == Value::Kind::kInteger) {
          o.literal = Value::Integer(-n.integer());
        } else {
          Decimal d = n.decimal();
          d.negative = !d.negative;
          o.literal = Value::Dec(d);
        }
        break;
      }
      case TokenKind::kBracketedName:
      case TokenKind::kWord: {
        if (IsKeyword(t, "TRUE") || IsKeyword(t, "YES")) o.literal = Value::Boolean(true);
        else if (IsKeyword(t, "FALSE") || IsKeyword(t, "NO")) o.literal = Value::Boolean(false);
        else if (IsKeyword(t, "NULL")) o.literal = Value::Null();
        else if (SameNameIgnoringCase(t.text, column_) && Peek(1).kind != TokenKind::kLeftParen &&
                 Peek(1).kind != TokenKind::kDot)
          o = Column();
        else
          return std::nullopt;  // another column, a function, a table-qualified name
        break;
      }
      default: return std::nullopt;
    }
    if (o.written.empty()) o.written = u"?";
    Skip();
    return o;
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

  std::unique_ptr<Condition> Compare(const Operand& left, Comparison op, Operand right) {
    auto c = std::make_unique<Condition>();
    c->kind = Condition::Kind::kCompare;
    c->comparison = op;
    c->left = left;
    c->right = std::move(right);
    return c;
  }

  std::unique_ptr<Condition> Predicate() {
    Operand left = Column();
    bool explicit_left = false;
    if (StartsOperand()) {
      std::optional<Operand> o = OperandHere();
      if (!o) return nullptr;
      left = std::move(*o);
      explicit_left = true;
    }
    if (std::optional<Comparison> op = ComparisonHere()) {
      Skip();
      std::optional<Operand> right = OperandHere();
      if (!right) return nullptr;
      return Compare(left, *op, std::move(*right));
    }
    bool negated = false;
    if (Keyword("NOT") && (Keyword("BETWEEN", 1) || Keyword("IN", 1) || Keyword("LIKE", 1))) {
      negated = true;
      Skip();
    }
    std::unique_ptr<Condition> c;
    if (AcceptKeyword("BETWEEN")) {
      std::optional<Operand> low = OperandHere();
      if (!low || !AcceptKeyword("AND")) return nullptr;
      std::optional<Operand> high = OperandHere();
      if (!high) return nullptr;
      c = Join(Condition::Kind::kAnd, Compare(left, Comparison::kGreaterEqual, std::move(*low)),
               Compare(left, Comparison::kLessEqual, std::move(*high)));
    } else if (AcceptKeyword("IN")) {
      if (Peek().kind != TokenKind::kLeftParen) return nullptr;
      Skip();
      do {
        std::optional<Operand> item = OperandHere();
        if (!item || ++terms_ > kMostTerms) return nullptr;
        std::unique_ptr<Condition> equal = Compare(left, Comparison::kEqual, std::move(*item));
        c = c ? Join(Condition::Kind::kOr, std::move(c), std::move(equal)) : std::move(equal);
        if (Peek().kind != TokenKind::kComma) break;
        Skip();
      } while (true);
      if (Peek().kind != TokenKind::kRightParen) return nullptr;
      Skip();
    } else if (AcceptKeyword("LIKE")) {
      if (Peek().kind != TokenKind::kString) return nullptr;
      c = std::make_unique<Condition>();
      c->kind = Condition::Kind::kLike;
      c->left = left;
      c->pattern = Peek().text;
      Skip();
    } else if (!negated && AcceptKeyword("IS")) {
      c = std::make_unique<Condition>();
      c->kind = Condition::Kind::kIsNull;
      c->left = left;
      c->negated = AcceptKeyword("NOT");
      if (!AcceptKeyword("NULL")) return nullptr;
    } else if (!negated && explicit_left) {
      // A lone literal means the column equals it ("Riz" Or "Aliment");
      // the lone column is its own truth (a Yes/No column).
      if (left.kind == Operand::Kind::kColumn) {
        c = std::make_unique<Condition>();
        c->kind = Condition::Kind::kTruth;
        c->left = left;
      } else {
        if (left.literal.is_null()) return nullptr;
        c = Compare(Column(), Comparison::kEqual, std::move(left));
      }
    } else {
      return nullptr;
    }
    return negated ? Negate(std::move(c)) : std::move(c);
  }

  std::u16string_view column_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int terms_ = 0;
};

}  // namespace

struct ColumnRule::Compiled {
  explicit Compiled(JetVersion v) : collator(v) {}
  JetCollator collator;
  BoundSelect select;
  std::u16string table;
  std::u16string column;
  std::u16string rule;
  std::optional<std::u16string> text;
};

ColumnRule::ColumnRule(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
ColumnRule::ColumnRule(ColumnRule&&) noexcept = default;
ColumnRule& ColumnRule::operator=(ColumnRule&&) noexcept = default;
ColumnRule::~ColumnRule() = default;

std::optional<ColumnRule> ColumnRule::Compile(JetVersion version, const TableDef& table, const ColumnDef& column) {
  if (!column.properties.validation_rule) return std::nullopt;
  const std::u16string& rule = *column.properties.validation_rule;
  if (rule.find_first_not_of(u" \t\r\n") == std::u16string::npos) return std::nullopt;
  Result<std::vector<Token>> tokens = Tokenize(rule);
  if (!tokens.ok()) return std::nullopt;
  std::unique_ptr<Condition> condition = RuleParser(column.name, std::move(tokens).value()).Parse();
  if (!condition) return std::nullopt;
  auto compiled = std::make_unique<Compiled>(version);
  SelectStatement statement;
  statement.all_columns = true;
  statement.table = table.name;
  statement.where = std::move(condition);
  std::vector<ColumnDescription> columns{ColumnDescription{column.name, column.type}};
  Result<BoundSelect> bound = Bind(statement, columns, compiled->collator);
  if (!bound.ok()) return std::nullopt;  // a literal that cannot meet the column's values
  compiled->select = std::move(bound).value();
  compiled->table = table.name;
  compiled->column = column.name;
  compiled->rule = rule;
  compiled->text = column.properties.validation_text;
  return ColumnRule(std::move(compiled));
}

Status ColumnRule::Check(const Value& value) const {
  const Compiled& c = *compiled_;
  std::vector<Value> row{value};
  Result<TriState> verdict = Evaluate(*c.select.where, DecodedRowView(row), c.collator);
  if (!verdict.ok()) return verdict.status();
  if (*verdict != TriState::kFalse) return Status::Ok();
  std::string shown = "« " + DescribeValue(value) + " »";
  if (c.text && c.text->find_first_not_of(u" \t\r\n") != std::u16string::npos)
    return Status::Constraint(Utf16ToUtf8(*c.text) + " (colonne « " + Utf16ToUtf8(c.column) + " », valeur " + shown +
                                  ")",
                              kRuleBroken);
  return Status::Constraint("la valeur " + shown + " est interdite par la règle de validation « " +
                                Utf16ToUtf8(c.rule) + " » de « " + Utf16ToUtf8(c.table) + "." +
                                Utf16ToUtf8(c.column) + " » ; entrez une valeur que cette règle accepte",
                            kRuleBroken);
}

RuleState RuleStateOf(JetVersion version, const TableDef& table, const ColumnDef& column) {
  if (!column.properties.validation_rule ||
      column.properties.validation_rule->find_first_not_of(u" \t\r\n") == std::u16string::npos)
    return RuleState::kNone;
  return ColumnRule::Compile(version, table, column) ? RuleState::kChecked : RuleState::kNotChecked;
}

namespace {

bool Blank(const std::optional<std::u16string>& s) {
  return !s || s->find_first_not_of(u" \t\r\n") == std::u16string::npos;
}

}  // namespace

struct TableRule::Compiled {
  explicit Compiled(JetVersion v) : collator(v) {}
  JetCollator collator;
  BoundSelect select;
  std::u16string table;
  std::u16string rule;
  std::optional<std::u16string> text;
};

TableRule::TableRule(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
TableRule::TableRule(TableRule&&) noexcept = default;
TableRule& TableRule::operator=(TableRule&&) noexcept = default;
TableRule::~TableRule() = default;

std::optional<TableRule> TableRule::Compile(JetVersion version, const TableDef& table) {
  if (Blank(table.validation_rule)) return std::nullopt;
  const std::u16string& rule = *table.validation_rule;
  // The rule read as the WHERE of a query on the table: whatever that
  // grammar does not take (a function, arithmetic, a second statement) makes
  // the whole rule not understood.
  // Nothing may follow the condition (ORDER BY would be taken by the query).
  Result<SelectStatement> statement = ParseSelect(u"SELECT * FROM [ligne] WHERE " + rule);
  if (!statement.ok() || !statement->where || !statement->order_by.empty()) return std::nullopt;
  std::vector<ColumnDescription> columns;
  for (const ColumnDef& c : table.columns) columns.push_back(ColumnDescription{c.name, c.type});
  auto compiled = std::make_unique<Compiled>(version);
  Result<BoundSelect> bound = Bind(*statement, columns, compiled->collator);
  if (!bound.ok() || !bound->where) return std::nullopt;
  compiled->select = std::move(bound).value();
  compiled->table = table.name;
  compiled->rule = rule;
  compiled->text = table.validation_text;
  return TableRule(std::move(compiled));
}

Status TableRule::Check(const std::vector<Value>& row) const {
  const Compiled& c = *compiled_;
  Result<TriState> verdict = Evaluate(*c.select.where, DecodedRowView(row), c.collator);
  if (!verdict.ok()) return verdict.status();
  if (*verdict != TriState::kFalse) return Status::Ok();
  if (!Blank(c.text)) return Status::Constraint(Utf16ToUtf8(*c.text) + " (table « " + Utf16ToUtf8(c.table) + " »)", 3316);
  return Status::Constraint("la ligne est interdite par la règle de validation « " + Utf16ToUtf8(c.rule) +
                                " » de la table « " + Utf16ToUtf8(c.table) + " » ; entrez des valeurs que cette règle accepte",
                            3316);
}

RuleState TableRuleStateOf(JetVersion version, const TableDef& table) {
  if (Blank(table.validation_rule)) return RuleState::kNone;
  return TableRule::Compile(version, table) ? RuleState::kChecked : RuleState::kNotChecked;
}

}  // namespace zorpa::jet
