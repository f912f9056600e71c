#include "platform/jet/db/saved_query_design.h"

#include <map>
#include <string>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_parser.h"

namespace zorpa::jet {
namespace {

using namespace saved_query;

// The Flag of a value of INSERT … VALUES, as Access writes it.
constexpr int kInsertedValue = -32768;

// The type codes of PARAMETERS, as saved_queries.cc reads them back.
int ParameterTypeCode(const Token& t) {
  static const std::pair<std::string_view, int> kCodes[] = {
      {"BIT", 1},        {"YESNO", 1},     {"LOGICAL", 1},     {"BYTE", 2},      {"TINYINT", 2},
      {"SHORT", 3},      {"SMALLINT", 3},  {"LONG", 4},        {"INTEGER", 4},   {"INT", 4},
      {"CURRENCY", 5},   {"MONEY", 5},     {"IEEESINGLE", 6},  {"SINGLE", 6},    {"REAL", 6},
      {"IEEEDOUBLE", 7}, {"DOUBLE", 7},    {"FLOAT", 7},       {"DATETIME", 8},  {"DATE", 8},
      {"BINARY", 9},     {"VARBINARY", 9}, {"TEXT", 10},       {"CHAR", 10},     {"VARCHAR", 10},
      {"LONGBINARY", 11}, {"OLEOBJECT", 11}, {"LONGTEXT", 12}, {"MEMO", 12},     {"GUID", 15},
      {"DECIMAL", 16},   {"NUMERIC", 16},  {"VALUE", 0},
  };
  for (const auto& [word, code] : kCodes)
    if (IsKeyword(t, word)) return code;
  return -1;
}

class Designer {
 public:
  Designer(std::u16string_view sql, const std::vector<Token>& tokens) : sql_(sql), t_(tokens) {}

  Result<SavedQueryDesign> Run() {
    Add(kStart, {}, {}, {}, 0);
    ZORPA_RETURN_IF_ERROR(Parameters());
    if (Accept("SELECT")) {
      ZORPA_RETURN_IF_ERROR(Select({}));
    } else if (Accept("INSERT")) {
      ZORPA_RETURN_IF_ERROR(Insert());
    } else if (Accept("UPDATE")) {
      ZORPA_RETURN_IF_ERROR(Update());
    } else if (Accept("DELETE")) {
      ZORPA_RETURN_IF_ERROR(Delete());
    } else {
      return Unexpected();
    }
    while (Peek().kind == TokenKind::kSemicolon) ++pos_;
    if (Peek().kind != TokenKind::kEnd) return Unexpected();
    Add(kEnd, {}, {}, {}, 0);
    return std::move(design_);
  }

 private:
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  bool Is(std::string_view keyword, size_t ahead = 0) const { return IsKeyword(Peek(ahead), keyword); }
  bool Accept(std::string_view keyword) {
    if (!Is(keyword)) return false;
    ++pos_;
    return true;
  }
  Status Expect(std::string_view keyword) { return Accept(keyword) ? Status::Ok() : Unexpected(); }
  Status Expect(TokenKind kind) {
    if (Peek().kind != kind) return Unexpected();
    ++pos_;
    return Status::Ok();
  }
  Status Unexpected() const {
    return Status::InvalidArgument("cette requête ne peut pas être enregistrée : elle n'est pas comprise près du caractère " +
                                   std::to_string(Peek().offset + 1));
  }

  void Add(int attribute, std::u16string expression, std::u16string name1, std::u16string name2, int flag) {
    SavedQueryRow r;
    r.attribute = attribute;
    r.order = ++orders_[attribute];
    r.expression = std::move(expression);
    r.name1 = std::move(name1);
    r.name2 = std::move(name2);
    r.flag = flag;
    design_.rows.push_back(std::move(r));
  }

  // The text of tokens [from, to), as written.
  std::u16string Text(size_t from, size_t to) const {
    if (from >= to) return {};
    const Token& last = t_[to - 1];
    return std::u16string(sql_.substr(t_[from].offset, last.offset + last.length - t_[from].offset));
  }

  bool IsStop(const Token& t, const std::vector<std::string_view>& stops) const {
    if (t.kind == TokenKind::kEnd || t.kind == TokenKind::kSemicolon) return true;
    for (std::string_view s : stops) {
      if (s == "," && t.kind == TokenKind::kComma) return true;
      if (IsKeyword(t, s)) return true;
    }
    return false;
  }

  // From the current token to the first of `stops` outside parentheses (or
  // to a parenthesis that closes one opened before), the position left there.
  std::pair<size_t, size_t> Span(const std::vector<std::string_view>& stops) {
    const size_t from = pos_;
    int depth = 0;
    for (; pos_ < t_.size(); ++pos_) {
      const Token& t = t_[pos_];
      if (t.kind == TokenKind::kLeftParen) ++depth;
      else if (t.kind == TokenKind::kRightParen && --depth < 0) break;
      else if (depth == 0 && IsStop(t, stops)) break;
    }
    pos_ = std::min(pos_, t_.size() - 1);
    return {from, pos_};
  }

  Status Parameters() {
    if (!Accept("PARAMETERS")) return Status::Ok();
    do {
      if (!IsSqlName(Peek())) return Unexpected();
      std::u16string name = t_[pos_++].text;
      const int code = ParameterTypeCode(Peek());
      if (code < 0) return Unexpected();
      ++pos_;
      if (Peek().kind == TokenKind::kLeftParen) Span({","});  // Text(50): its size is not kept
      if (Peek().kind == TokenKind::kRightParen) ++pos_;
      Add(kParameter, {}, std::move(name), {}, code);
    } while (Peek().kind == TokenKind::kComma && ++pos_);
    return Expect(TokenKind::kSemicolon);
  }

  // The list of a SELECT and what follows it; `targets`, the columns an
  // INSERT … SELECT writes them to.
  Status Select(const std::vector<std::u16string>& targets) {
    int options = 0;
    std::u16string top;
    if (Accept("DISTINCT")) options |= kDistinct;
    else if (Accept("DISTINCTROW")) options |= kDistinctRow;
    if (Accept("TOP")) {
      if (Peek().kind != TokenKind::kNumber) return Unexpected();
      top = Text(pos_, pos_ + 1);
      ++pos_;
      if (Accept("PERCENT")) top += u" PERCENT";
    }
    size_t item = 0;
    for (;;) {
      auto [from, to] = Span({",", "FROM", "INTO"});
      if (from == to) return Unexpected();
      if (to - from == 1 && t_[from].kind == TokenKind::kStar) {
        options |= kAllColumns;
      } else {
        std::u16string alias;
        size_t end = to;
        if (to - from >= 3 && IsKeyword(t_[to - 2], "AS") && IsSqlName(t_[to - 1])) {
          alias = t_[to - 1].text;
          end = to - 2;
        }
        Add(kColumn, Text(from, end), std::move(alias), item < targets.size() ? targets[item] : u"", 0);
      }
      ++item;
      if (Peek().kind != TokenKind::kComma) break;
      ++pos_;
    }
    if (options || !top.empty()) Add(kOptions, {}, std::move(top), {}, options);
    if (Accept("FROM")) ZORPA_RETURN_IF_ERROR(From({"WHERE", "GROUP", "HAVING", "ORDER"}));
    return Tail();
  }

  // WHERE, GROUP BY, HAVING, ORDER BY.
  Status Tail() {
    if (Accept("WHERE")) {
      auto [from, to] = Span({"GROUP", "HAVING", "ORDER"});
      if (from == to) return Unexpected();
      Add(kWhere, Text(from, to), {}, {}, 0);
    }
    if (Accept("GROUP")) {
      ZORPA_RETURN_IF_ERROR(Expect("BY"));
      do {
        auto [from, to] = Span({",", "HAVING", "ORDER"});
        if (from == to) return Unexpected();
        Add(kGroupBy, Text(from, to), {}, {}, 0);
      } while (Peek().kind == TokenKind::kComma && ++pos_);
    }
    if (Accept("HAVING")) {
      auto [from, to] = Span({"ORDER"});
      if (from == to) return Unexpected();
      Add(kHaving, Text(from, to), {}, {}, 0);
    }
    if (Accept("ORDER")) {
      ZORPA_RETURN_IF_ERROR(Expect("BY"));
      do {
        auto [from, to] = Span({","});
        if (from == to) return Unexpected();
        std::u16string descending;
        if (IsKeyword(t_[to - 1], "DESC")) {
          descending = u"D";
          --to;
        } else if (IsKeyword(t_[to - 1], "ASC")) {
          --to;
        }
        Add(kOrderBy, Text(from, to), std::move(descending), {}, 0);
      } while (Peek().kind == TokenKind::kComma && ++pos_);
    }
    return Status::Ok();
  }

  // The tables of a FROM (or of an UPDATE), with their joins.
  Status From(const std::vector<std::string_view>& after) {
    stops_ = after;
    do {
      ZORPA_RETURN_IF_ERROR(Joined().status());
    } while (Peek().kind == TokenKind::kComma && ++pos_);
    return Status::Ok();
  }

  // One part of a FROM: its tables' names (their aliases, when they have one).
  Result<std::vector<std::u16string>> Joined() {
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> left, Term());
    for (;;) {
      int how = 0;
      if (Accept("INNER")) how = 1;
      else if (Accept("LEFT")) how = 2;
      else if (Accept("RIGHT")) how = 3;
      else return left;
      if (how != 1) Accept("OUTER");
      ZORPA_RETURN_IF_ERROR(Expect("JOIN"));
      ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> right, Term());
      ZORPA_RETURN_IF_ERROR(Expect("ON"));
      std::vector<std::string_view> stops = stops_;
      for (std::string_view s : {",", "INNER", "LEFT", "RIGHT"}) stops.push_back(s);
      auto [from, to] = Span(stops);
      if (from == to) return Unexpected();
      std::u16string on = Text(from, to);
      Add(kJoin, on, NamedIn(left, on), NamedIn(right, on), how);
      left.insert(left.end(), right.begin(), right.end());
    }
  }

  // The table of a part that its join's condition names, else its first.
  static std::u16string NamedIn(const std::vector<std::u16string>& names, std::u16string_view on) {
    std::u16string lower_on;
    for (char16_t c : on) lower_on.push_back(c < 0x80 && c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    for (const std::u16string& n : names) {
      std::u16string lower;
      for (char16_t c : n) lower.push_back(c < 0x80 && c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
      if (lower_on.find(lower + u".") != std::u16string::npos || lower_on.find(u"[" + lower + u"].") != std::u16string::npos)
        return n;
    }
    return names.front();
  }

  Result<std::vector<std::u16string>> Term() {
    if (Peek().kind == TokenKind::kLeftParen) {
      ++pos_;
      ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> inner, Joined());
      ZORPA_RETURN_IF_ERROR(Expect(TokenKind::kRightParen));
      return inner;
    }
    if (!IsSqlName(Peek())) return Unexpected();
    std::u16string table = t_[pos_++].text, alias;
    const bool as = Accept("AS");
    static const std::string_view kNotAlias[] = {"INNER", "LEFT", "RIGHT", "JOIN", "ON", "WHERE", "GROUP",
                                                 "HAVING", "ORDER", "SET"};
    bool alias_next = IsSqlName(Peek());
    for (std::string_view k : kNotAlias) alias_next = alias_next && !Is(k);
    if (alias_next) alias = t_[pos_++].text;
    else if (as) return Unexpected();
    Add(kTable, {}, table, alias, 0);
    return std::vector<std::u16string>{alias.empty() ? table : alias};
  }

  Status Insert() {
    design_.kind = 3;
    ZORPA_RETURN_IF_ERROR(Expect("INTO"));
    if (!IsSqlName(Peek())) return Unexpected();
    Add(kKind, {}, t_[pos_++].text, {}, 3);
    std::vector<std::u16string> targets;
    if (Peek().kind == TokenKind::kLeftParen) {
      ++pos_;
      do {
        if (!IsSqlName(Peek())) return Unexpected();
        targets.push_back(t_[pos_++].text);
      } while (Peek().kind == TokenKind::kComma && ++pos_);
      ZORPA_RETURN_IF_ERROR(Expect(TokenKind::kRightParen));
    }
    if (Accept("SELECT")) return Select(targets);
    ZORPA_RETURN_IF_ERROR(Expect("VALUES"));
    ZORPA_RETURN_IF_ERROR(Expect(TokenKind::kLeftParen));
    size_t item = 0;
    do {
      auto [from, to] = Span({","});
      if (from == to) return Unexpected();
      Add(kColumn, Text(from, to), {}, item < targets.size() ? targets[item] : u"", kInsertedValue);
      ++item;
    } while (Peek().kind == TokenKind::kComma && ++pos_);
    return Expect(TokenKind::kRightParen);
  }

  Status Update() {
    design_.kind = 4;
    Add(kKind, {}, {}, {}, 4);
    ZORPA_RETURN_IF_ERROR(From({"SET"}));
    ZORPA_RETURN_IF_ERROR(Expect("SET"));
    do {
      // The column: its name, without the table a qualified one is written with.
      size_t equal = pos_;
      while (equal < t_.size() && t_[equal].kind != TokenKind::kEqual && t_[equal].kind != TokenKind::kEnd) ++equal;
      if (equal == pos_ || equal >= t_.size() || t_[equal].kind != TokenKind::kEqual || !IsSqlName(t_[equal - 1]))
        return Unexpected();
      std::u16string column = t_[equal - 1].text;
      pos_ = equal + 1;
      auto [from, to] = Span({",", "WHERE"});
      if (from == to) return Unexpected();
      Add(kColumn, Text(from, to), {}, std::move(column), 0);
    } while (Peek().kind == TokenKind::kComma && ++pos_);
    return Tail();
  }

  Status Delete() {
    design_.kind = 5;
    Add(kKind, {}, {}, {}, 5);
    auto [from, to] = Span({"FROM"});
    if (!(to - from == 1 && t_[from].kind == TokenKind::kStar) && from != to) Add(kColumn, Text(from, to), {}, {}, 0);
    ZORPA_RETURN_IF_ERROR(Expect("FROM"));
    ZORPA_RETURN_IF_ERROR(From({"WHERE"}));
    return Tail();
  }

  std::u16string_view sql_;
  const std::vector<Token>& t_;
  size_t pos_ = 0;
  std::vector<std::string_view> stops_;
  std::map<int, uint32_t> orders_;
  SavedQueryDesign design_;
};

}  // namespace

int SavedQueryDesign::object_flags() const {
  switch (kind) {
    case 3: return 64;
    case 4: return 48;
    case 5: return 32;
    default: return 0;
  }
}

Result<SavedQueryDesign> DesignOfSql(std::u16string_view sql) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(sql));
  return Designer(sql, tokens).Run();
}

}  // namespace zorpa::jet
