/*
 * Turns a Jet SQL statement, already cut into tokens, into a typed statement object by recursive
 * descent over one shared token cursor. An optional PARAMETERS clause is read first, then the
 * leading keyword picks the branch that reads the rest. Expressions and conditions go to the
 * expression parser, which calls back into this one when it meets a subquery, with the token
 * position passed both ways. A second path cuts a script of several statements at its semicolons
 * and gives each piece tokens of its own, ready to be parsed without reading the text again.
 */
#include "platform/jet/sql/sql_statement_parser.h"

#include <algorithm>

#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/sql/sql_token_cursor.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// A type word and what it stands for: the column type, and whether the column numbers itself.
// TypeOf() copies both into the column it fills.
struct TypeName {
  std::string_view word;
  ColumnType type;
  bool autonumber;
};

// Several words lead to one type, so the word as written is lost once matched: INT, INTEGER and
// LONG give kLong. COUNTER and AUTOINCREMENT give kLong too and differ from these only by the
// flag.
constexpr TypeName kTypeNames[] = {
    {"TEXT", ColumnType::kText, false},        {"VARCHAR", ColumnType::kText, false},
    {"CHAR", ColumnType::kText, false},        {"MEMO", ColumnType::kMemo, false},
    {"LONGTEXT", ColumnType::kMemo, false},    {"BYTE", ColumnType::kByte, false},
    {"TINYINT", ColumnType::kByte, false},     {"SHORT", ColumnType::kInteger, false},
    {"SMALLINT", ColumnType::kInteger, false}, {"LONG", ColumnType::kLong, false},
    {"INTEGER", ColumnType::kLong, false},     {"INT", ColumnType::kLong, false},
    {"COUNTER", ColumnType::kLong, true},      {"AUTOINCREMENT", ColumnType::kLong, true},
    {"SINGLE", ColumnType::kSingle, false},    {"REAL", ColumnType::kSingle, false},
    {"DOUBLE", ColumnType::kDouble, false},    {"FLOAT", ColumnType::kDouble, false},
    {"CURRENCY", ColumnType::kCurrency, false}, {"MONEY", ColumnType::kCurrency, false},
    {"DATETIME", ColumnType::kDateTime, false}, {"DATE", ColumnType::kDateTime, false},
    {"YESNO", ColumnType::kBoolean, false},    {"BIT", ColumnType::kBoolean, false},
    {"LOGICAL", ColumnType::kBoolean, false},  {"DECIMAL", ColumnType::kDecimal, false},
    {"NUMERIC", ColumnType::kDecimal, false},  {"GUID", ColumnType::kGuid, false},
    {"OLEOBJECT", ColumnType::kOle, false},    {"LONGBINARY", ColumnType::kOle, false},
    {"BINARY", ColumnType::kBinary, false},    {"VARBINARY", ColumnType::kBinary, false},
    // Large Number and extended date/time (.accdb files only), as SQL Server names them.
    {"BIGINT", ColumnType::kBigInt, false},    {"DATETIME2", ColumnType::kExtendedDate, false},
};

// Reads one statement. Its methods share the cursor in_: one starts where the last stopped, and
// what it cannot read is left for the next check, so a branch that reads a statement through in_
// must close with End(). Declarations() has to run before Run().
class StatementParser {
 public:
  StatementParser(std::u16string_view sql, const std::vector<Token>& tokens) : in_(sql, tokens) {}

  // CREATE VIEW name AS SELECT …, CREATE PROCEDURE name AS an action query:
  // the text after AS is kept as written, once it is seen to be one.
  Result<Statement> CreateQuery(bool procedure) {
    CreateQueryStatement s;
    s.procedure = procedure;
    ZORPA_RETURN_IF_ERROR(TableName(&s.name, &s.name_offset));
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("AS"));
    const Token& first = in_.Peek();
    if (first.kind == TokenKind::kEnd) return in_.Unexpected();
    // Up to its last token: the semicolons that may end the statement are not its.
    size_t last = in_.tokens().size() - 1;
    // For `CREATE VIEW v AS SELECT 1;;` this steps back over the end and both semicolons to the 1,
    // so the text kept is `SELECT 1`. The bound on pos() stops it at the first token when only
    // semicolons follow AS; the verb check below then refuses the statement.
    while (last > in_.pos() && (in_.tokens()[last].kind == TokenKind::kEnd ||
                                in_.tokens()[last].kind == TokenKind::kSemicolon))
      --last;
    const Token& final_token = in_.tokens()[last];
    s.sql = std::u16string(in_.sql().substr(first.offset, final_token.offset + final_token.length - first.offset));
    // After its PARAMETERS, if it has some.
    const Token* verb = &first;
    // A PARAMETERS clause ends with a semicolon, so the verb is the token after the first one:
    // UPDATE in `PARAMETERS p LONG; UPDATE t …`. With no semicolon, verb stays on PARAMETERS and
    // is refused below.
    if (IsKeyword(first, "PARAMETERS"))
      for (size_t i = in_.pos(); i + 1 < in_.tokens().size(); ++i)
        if (in_.tokens()[i].kind == TokenKind::kSemicolon) {
          verb = &in_.tokens()[i + 1];
          break;
        }
    const bool select = IsKeyword(*verb, "SELECT");
    const bool action = IsKeyword(*verb, "UPDATE") || IsKeyword(*verb, "DELETE") || IsKeyword(*verb, "INSERT");
    if (procedure ? !action : !select)
      return Status::InvalidArgument(std::string("erreur de syntaxe SQL : ") +
                                     (procedure ? "CREATE PROCEDURE attend une requête action (INSERT, UPDATE ou DELETE)"
                                                : "CREATE VIEW attend un SELECT") +
                                     in_.Place(*verb));
    // The body is parsed only to refuse a bad query now; the statement keeps the text. The copied
    // tokens still carry offsets into the whole statement, which is why in_.sql() goes with them
    // and not s.sql.
    std::vector<Token> body(in_.tokens().begin() + std::ptrdiff_t(in_.pos()), in_.tokens().end());
    Result<ParsedStatement> parsed = ParseStatementTokens(in_.sql(), body);
    if (!parsed.ok()) return parsed.status();
    if (parsed->parameter_count > 0)
      return Status::InvalidArgument("erreur de syntaxe SQL : une requête enregistrée ne prend pas de « ? » : "
                                     "déclarez ses paramètres par PARAMETERS" + in_.Place(first));
    return Statement(std::move(s));
  }

  // PARAMETERS name type [, name type]… ; before the statement, if written.
  Status Declarations(std::vector<ParameterDeclaration>* declared) {
    // Without the keyword nothing is taken and the list stays empty, so this can be called ahead
    // of any statement.
    if (!in_.AcceptKeyword("PARAMETERS")) return Status::Ok();
    do {
      // Only VALUE leaves d.type empty, which tells a parameter of any type from a typed one.
      // IEEEDOUBLE and IEEESINGLE are tested by hand because kTypeNames does not hold them.
      ParameterDeclaration d;
      d.offset = in_.Peek().offset;
      ZORPA_ASSIGN_OR_RETURN(d.name, Name());
      // Case is ignored, so `PARAMETERS p LONG, P TEXT;` is refused.
      for (const ParameterDeclaration& earlier : *declared)
        if (SameNameIgnoringCase(earlier.name, d.name))
          return Status::InvalidArgument("erreur de syntaxe SQL : le paramètre " + Quoted(d.name) +
                                         " est déclaré deux fois");
      // Access writes a real's parameter as IEEEDouble or IEEESingle, and
      // Value for one of any type.
      if (in_.AcceptKeyword("VALUE")) {
      } else if (in_.AcceptKeyword("IEEEDOUBLE")) {
        d.type = ColumnDefinition{};
        d.type->type = ColumnType::kDouble;
      } else if (in_.AcceptKeyword("IEEESINGLE")) {
        d.type = ColumnDefinition{};
        d.type->type = ColumnType::kSingle;
      } else {
        d.type = ColumnDefinition{};
        ZORPA_RETURN_IF_ERROR(TypeOf(&*d.type));
          // TypeOf() also accepts COUNTER and AUTOINCREMENT, which suit a column that fills itself
          // but not a value given from outside.
          if (d.type->autonumber)
          return Status::InvalidArgument("erreur de syntaxe SQL : le paramètre " + Quoted(d.name) +
                                         " ne peut pas être un NuméroAuto");
        d.type->name = d.name;
      }
      declared->push_back(std::move(d));
    } while (in_.Accept(TokenKind::kComma));
    return in_.Expect(TokenKind::kSemicolon);
  }

  Result<Statement> Run() {
    // A failed AcceptKeyword takes nothing, so `first` is still the current token when SELECT is
    // tested after TRANSFORM.
    const Token& first = in_.Peek();
    if (IsKeyword(first, "EXPLAIN")) {
      in_.Take();
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("SELECT"));
      // EXPLAIN goes straight to the fuller parser, because the flag it sets is a field of
      // QueryStatement.
      return Query(true);
    }
    if (in_.AcceptKeyword("TRANSFORM")) return Transform();
    if (IsKeyword(first, "SELECT")) {
      // The record source's SELECT when it is one (it streams, sorted by an
      // index when one fits), else the fuller one of zorpa-db sql.
      Result<SelectStatement> plain = ParseSelectAt(in_.sql(), in_.tokens(), in_.pos());
      // The attempt does not move in_, so when it fails SELECT is still there to be taken. Its
      // error is dropped: the one reported comes from the fuller parser.
      if (plain.ok()) return Statement(std::move(*plain));
      in_.Take();
      return Query();
    }
    if (in_.AcceptKeyword("INSERT")) return Insert();
    if (in_.AcceptKeyword("UPDATE")) return Update();
    if (in_.AcceptKeyword("DELETE")) return Delete();
    if (in_.AcceptKeyword("EXECUTE") || in_.AcceptKeyword("EXEC")) {
      ExecuteStatement s;
      // Only a name is read after EXECUTE; End() refuses arguments that follow it.
      ZORPA_RETURN_IF_ERROR(TableName(&s.query, &s.offset));
      ZORPA_RETURN_IF_ERROR(in_.End());
      return Statement(std::move(s));
    }
    if (in_.AcceptKeyword("CREATE")) {
      if (in_.AcceptKeyword("TABLE")) return CreateTable();
      if (in_.AcceptKeyword("VIEW")) return CreateQuery(false);
      if (in_.AcceptKeyword("PROCEDURE") || in_.AcceptKeyword("PROC")) return CreateQuery(true);
      bool unique = in_.AcceptKeyword("UNIQUE");
      // What is not a table, a view or a procedure has to be an index, so this is also where
      // `CREATE` before an unknown word is reported.
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("INDEX"));
      return CreateIndex(unique);
    }
    if (in_.AcceptKeyword("ALTER")) return AlterTable();
    if (in_.AcceptKeyword("DROP")) {
      const bool view = in_.AcceptKeyword("VIEW");
      // `view` is tested first so that no second keyword is taken once VIEW has been.
      if (view || in_.AcceptKeyword("PROCEDURE") || in_.AcceptKeyword("PROC")) {
        DropQueryStatement s;
        s.procedure = !view;
        ZORPA_RETURN_IF_ERROR(TableName(&s.name, &s.name_offset));
        ZORPA_RETURN_IF_ERROR(in_.End());
        return Statement(std::move(s));
      }
      if (in_.AcceptKeyword("TABLE")) {
        DropTableStatement s;
        ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
        ZORPA_RETURN_IF_ERROR(in_.End());
        return Statement(std::move(s));
      }
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("INDEX"));
      DropIndexStatement s;
      ZORPA_ASSIGN_OR_RETURN(s.index, Name());
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("ON"));
      ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
      ZORPA_RETURN_IF_ERROR(in_.End());
      return Statement(std::move(s));
    }
    return in_.Unexpected();
  }

 private:
  Result<std::u16string> Name() {
    if (!IsSqlName(in_.Peek())) return in_.Unexpected();
    return in_.Take().text;
  }

  // The offset is noted before the name is taken, while the cursor still stands on it. This also
  // reads the names of the queries to create, run or drop, not just those of tables.
  Status TableName(std::u16string* name, size_t* offset) {
    *offset = in_.Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(*name, Name());
    return Status::Ok();
  }

  // The first name counts as the column until a dot shows that it was the table: `a` gives name a
  // and no table, `t.a` gives table t and name a. A third part is not read and is left to the
  // caller's next check.
  Result<ColumnName> Column() {
    ColumnName c;
    c.offset = in_.Peek().offset;
    ZORPA_ASSIGN_OR_RETURN(c.name, Name());
    if (in_.Accept(TokenKind::kDot)) {
      c.table = std::move(c.name);
      ZORPA_ASSIGN_OR_RETURN(c.name, Name());
    }
    return c;
  }

  // [t.]Couleurs.Value: a multiple-values column's values, as Access names
  // them; the column comes back with its table, if given, as qualifier.
  Result<ColumnName> ValuesColumn() {
    ColumnName c;
    c.offset = in_.Peek().offset;
    std::vector<std::u16string> parts;
    // `Couleurs.Value` gives two parts and `t.Couleurs.Value` three; in both, the column is the
    // part before Value. The size is tested before Accept, so a dot after the third part is not
    // taken and the FROM expected next refuses it.
    do {
      ZORPA_ASSIGN_OR_RETURN(std::u16string part, Name());
      parts.push_back(std::move(part));
    } while (parts.size() < 3 && in_.Accept(TokenKind::kDot));
    if (parts.size() < 2 || !SameNameIgnoringCase(parts.back(), u"Value"))
      return Status::InvalidArgument("DELETE … FROM attend « * », « table.* » ou « colonne.Value »");
    c.name = parts[parts.size() - 2];
    if (parts.size() == 3) c.table = parts[0];
    return c;
  }

  // The WHERE of UPDATE and DELETE, which may hold subqueries.
  Result<std::unique_ptr<Condition>> OptionalWhere() {
    // A null pointer means that no WHERE was written.
    if (!in_.AcceptKeyword("WHERE")) return std::unique_ptr<Condition>();
    return ParseConditionAt(in_.sql(), in_.tokens(), &in_.pos(), &subqueries_);
  }

  Result<Statement> Insert() {
    InsertStatement s;
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("INTO"));
    ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
    if (in_.Accept(TokenKind::kLeftParen)) {
      do {
        ZORPA_ASSIGN_OR_RETURN(ColumnName c, Column());
        s.columns.push_back(std::move(c));
      } while (in_.Accept(TokenKind::kComma));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    }
    if (IsKeyword(in_.Peek(), "SELECT")) {
      // Only the simpler SELECT parser is tried here, with no second attempt as in Run(). It works
      // from a position of its own and leaves in_ on SELECT, so a call to End() would fail at this
      // point.
      ZORPA_ASSIGN_OR_RETURN(s.select, ParseSelectAt(in_.sql(), in_.tokens(), in_.pos()));
      return Statement(std::move(s));
    }
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("VALUES"));
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kLeftParen));
    do {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> e, ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos()));
      s.values.push_back(std::move(e));
    } while (in_.Accept(TokenKind::kComma));
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    // A WHERE may follow VALUES as well. It is given the subquery callback, while the values above
    // are parsed without it.
    ZORPA_ASSIGN_OR_RETURN(s.where, OptionalWhere());
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  // UPDATE a AS x, b … and UPDATE a INNER JOIN b …: Access changes the rows
  // of the join; we change one table at a time, and say so.
  Status RefuseUpdateOfSeveralTables(const std::u16string& table) {
    // Looks at the token after the table name and takes nothing. It picks out just the shapes that
    // deserve their own message; another unexpected word passes here and fails in Update(), where
    // SET is expected next.
    const Token& next = in_.Peek();
    if (IsKeyword(next, "SET")) return Status::Ok();
    const bool several = next.kind == TokenKind::kComma || IsKeyword(next, "INNER") || IsKeyword(next, "LEFT") ||
                         IsKeyword(next, "RIGHT") || IsKeyword(next, "AS");
    if (!several) return Status::Ok();
    return Status::NotSupported("UPDATE de " + Quoted(table) +
                                " : la mise à jour d'une jointure ou d'une table sous un alias n'est pas prise en "
                                "charge ; changez les lignes d'une seule table, nommée sans alias");
  }

  Result<Statement> Update() {
    UpdateStatement s;
    ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
    ZORPA_RETURN_IF_ERROR(RefuseUpdateOfSeveralTables(s.table));
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("SET"));
    do {
      Assignment a;
      ZORPA_ASSIGN_OR_RETURN(a.column, Column());
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kEqual));
      ZORPA_ASSIGN_OR_RETURN(a.value, ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos()));
      s.assignments.push_back(std::move(a));
    } while (in_.Accept(TokenKind::kComma));
    ZORPA_ASSIGN_OR_RETURN(s.where, OptionalWhere());
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  Result<Statement> Delete() {
    DeleteStatement s;
    // DELETE * FROM t and DELETE t.* FROM t, as Access writes them.
    if (!in_.Accept(TokenKind::kStar) && IsSqlName(in_.Peek()) && in_.PeekAt(1).kind == TokenKind::kDot &&
        in_.PeekAt(2).kind == TokenKind::kStar) {
      in_.Take();
      in_.Take();
      in_.Take();
    } else if (IsSqlName(in_.Peek()) && in_.PeekAt(1).kind == TokenKind::kDot) {
      // The lookahead above has ruled out `t.*`, which begins with the same two tokens. values_of
      // is filled in this branch alone, which tells deleting a column's values from deleting rows.
      ZORPA_ASSIGN_OR_RETURN(s.values_of, ValuesColumn());
    }
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("FROM"));
    ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
    ZORPA_ASSIGN_OR_RETURN(s.where, OptionalWhere());
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  // A FROM's tables: joins separated by commas.
  Result<std::unique_ptr<FromSource>> FromList() {
    // `a, b, c` becomes ((a, b), c): at a comma, what was read so far turns into the left side of
    // a new node. Joined() reads the operands, so a join binds tighter than a comma: `a, b INNER
    // JOIN c ON …` pairs a with the join of b and c.
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<FromSource> left, Joined());
    while (in_.Accept(TokenKind::kComma)) {
      auto both = std::make_unique<FromSource>();
      both->kind = FromSource::Kind::kComma;
      // Copied before `left` is moved away on the next line, after which it is null. A node thus
      // carries the offset of its leftmost term.
      both->offset = left->offset;
      both->left = std::move(left);
      ZORPA_ASSIGN_OR_RETURN(both->right, Joined());
      left = std::move(both);
    }
    return left;
  }

  // a [INNER|LEFT [OUTER]|RIGHT [OUTER]] JOIN b ON condition …, from left to right.
  Result<std::unique_ptr<FromSource>> Joined() {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<FromSource> left, FromTerm());
    for (;;) {
      FromSource::Kind kind;
      if (in_.AcceptKeyword("INNER")) {
        kind = FromSource::Kind::kInner;
      } else if (in_.AcceptKeyword("LEFT")) {
        // The result is ignored because OUTER changes nothing: LEFT JOIN and LEFT OUTER JOIN give
        // the same node. INNER has no such step, so INNER OUTER JOIN is refused.
        in_.AcceptKeyword("OUTER");
        kind = FromSource::Kind::kLeft;
      } else if (in_.AcceptKeyword("RIGHT")) {
        in_.AcceptKeyword("OUTER");
        kind = FromSource::Kind::kRight;
      } else {
        return left;
      }
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("JOIN"));
      auto join = std::make_unique<FromSource>();
      join->kind = kind;
      join->offset = left->offset;
      join->left = std::move(left);
      ZORPA_ASSIGN_OR_RETURN(join->right, FromTerm());
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("ON"));
      ZORPA_ASSIGN_OR_RETURN(join->on, ParseConditionAt(in_.sql(), in_.tokens(), &in_.pos()));
      left = std::move(join);
    }
  }

  // A table and its alias, a join between parentheses, or (SELECT …) [AS] alias.
  Result<std::unique_ptr<FromSource>> FromTerm() {
    // `(SELECT …)` and `(a INNER JOIN b ON …)` open alike, so the token after the parenthesis
    // decides before anything is taken.
    if (in_.Peek().kind == TokenKind::kLeftParen && IsKeyword(in_.PeekAt(1), "SELECT")) {
      auto derived = std::make_unique<FromSource>();
      derived->kind = FromSource::Kind::kDerived;
      derived->offset = in_.Take().offset;
      // Subquery() works on this same cursor and leaves it on the closing parenthesis, so `pos`
      // serves only its signature and need not be copied back.
      size_t pos = in_.pos();
      ZORPA_ASSIGN_OR_RETURN(std::shared_ptr<QueryStatement> inner, Subquery(&pos));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
      derived->parts.push_back(std::move(inner));
      // parts and union_all go in step, one flag for one part, as in Select().
      derived->union_all.push_back(false);
      if (in_.AcceptKeyword("AS") || IsSqlName(in_.Peek())) {
        ZORPA_ASSIGN_OR_RETURN(derived->alias, Name());
      }
      return derived;
    }
    if (in_.Accept(TokenKind::kLeftParen)) {
      ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<FromSource> inner, Joined());
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
      return inner;
    }
    auto t = std::make_unique<FromSource>();
    ZORPA_RETURN_IF_ERROR(TableName(&t->table, &t->offset));
    // After AS a name is required; without AS, a name found here is taken as the alias. This holds
    // only as long as IsSqlName refuses the words that may come next, such as INNER, WHERE or
    // ORDER.
    if (in_.AcceptKeyword("AS") || IsSqlName(in_.Peek())) {
      ZORPA_ASSIGN_OR_RETURN(t->alias, Name());
    }
    return t;
  }

  // Expects SELECT to be taken already. End() is checked here and not in Select(), which
  // subqueries and TRANSFORM also use and which must be able to stop before a closing parenthesis
  // or PIVOT.
  Result<Statement> Query(bool explain = false) {
    ZORPA_ASSIGN_OR_RETURN(QueryStatement s, Select());
    s.explain = explain;
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  // The text of the expression from here, read to know where it ends.
  Result<std::u16string_view> ExpressionText() {
    const size_t start = in_.Peek().offset;
    ZORPA_RETURN_IF_ERROR(ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos()).status());
    return in_.WrittenFrom(start);
  }

  // After TRANSFORM: value [AS name] SELECT … PIVOT pivot [IN (value, …)].
  Result<Statement> Transform() {
    auto crosstab = std::make_shared<Crosstab>();
    ZORPA_ASSIGN_OR_RETURN(crosstab->value, ExpressionText());
    if (in_.AcceptKeyword("AS")) ZORPA_RETURN_IF_ERROR(Name().status());  // Access names it; nothing shows the name
    const size_t select = in_.Peek().offset;
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("SELECT"));
    // Checks the inner SELECT and brings the cursor to PIVOT. The parsed query is dropped and its
    // text kept instead, cut at the end of its last token.
    ZORPA_RETURN_IF_ERROR(Select().status());
    crosstab->select = in_.sql().substr(select, in_.LastEnd() - select);
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("PIVOT"));
    ZORPA_ASSIGN_OR_RETURN(crosstab->pivot, ExpressionText());
    if (in_.AcceptKeyword("IN")) {
      crosstab->fixed_columns = true;
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kLeftParen));
      do {
        // Kept before the value is parsed, so that the error points at its start and not at the
        // token after it.
        const Token& at = in_.Peek();
        ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Expr> e, ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos()));
        if (e->kind != Expr::Kind::kLiteral)
          return Status::InvalidArgument("erreur de syntaxe SQL : PIVOT … IN ne prend que des valeurs" + in_.Place(at));
        crosstab->columns.push_back(e->literal);
      } while (in_.Accept(TokenKind::kComma));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    }
    ZORPA_RETURN_IF_ERROR(in_.End());
    // A crosstab travels as a QueryStatement whose other fields keep their defaults; code that
    // receives one has to look at `crosstab` first.
    QueryStatement s;
    s.crosstab = std::move(crosstab);
    return Statement(std::move(s));
  }

  // A whole SELECT after its keyword: its first part, those UNION adds, and
  // the ORDER BY, which orders them all.
  Result<QueryStatement> Select() {
    ZORPA_ASSIGN_OR_RETURN(QueryStatement s, SelectPart());
    if (IsKeyword(in_.Peek(), "UNION")) {
      // `A UNION ALL B UNION C` gives the parts A, B, C and the flags false, true, false. A flag
      // says how its part joins those before it; the first has none before it and only keeps the
      // two lists in step.
      auto parts = std::make_unique<FromSource>();
      parts->kind = FromSource::Kind::kDerived;
      parts->parts.push_back(std::make_shared<QueryStatement>(std::move(s)));
      parts->union_all.push_back(false);
      while (in_.AcceptKeyword("UNION")) {
        parts->union_all.push_back(in_.AcceptKeyword("ALL"));
        ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("SELECT"));
        ZORPA_ASSIGN_OR_RETURN(QueryStatement part, SelectPart());
        parts->parts.push_back(std::make_shared<QueryStatement>(std::move(part)));
      }
      // s was moved into the first part, so it is made anew as a `SELECT *` over the union.
      // SelectPart() stops before ORDER, so the ORDER BY read next lands on this outer statement
      // and not on the last part.
      s = QueryStatement();
      s.all_columns = true;
      s.from = std::move(parts);
    }
    if (in_.AcceptKeyword("ORDER")) {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("BY"));
      do {
        QueryOrderTerm term;
        ZORPA_ASSIGN_OR_RETURN(term.value, ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos(), &subqueries_));
        if (in_.AcceptKeyword("DESC")) term.descending = true;
        else in_.AcceptKeyword("ASC");
        s.order_by.push_back(std::move(term));
      } while (in_.Accept(TokenKind::kComma));
    }
    return s;
  }

  // SELECT's list, FROM, WHERE and GROUP BY.
  Result<QueryStatement> SelectPart() {
    QueryStatement s;
    if (in_.AcceptKeyword("DISTINCT")) s.distinct = true;
    else if (in_.AcceptKeyword("DISTINCTROW")) s.distinct_row = true;
    if (in_.AcceptKeyword("TOP")) {
      const Token& n = in_.Peek();
      // Checked before the token is taken, so the error falls on what stands after TOP. A number
      // that is not an integer is refused too.
      if (n.kind != TokenKind::kNumber || n.value.kind() != Value::Kind::kInteger) return in_.Unexpected();
      s.top = in_.Take().value.integer();
    }
    if (in_.Accept(TokenKind::kStar)) {
      s.all_columns = true;
    } else {
      do {
        SelectItem item;
        if (IsSqlName(in_.Peek()) && in_.PeekAt(1).kind == TokenKind::kDot && in_.PeekAt(2).kind == TokenKind::kStar) {
          item.all_of = in_.Take().text;
          in_.Take();
          in_.Take();
          s.items.push_back(std::move(item));
          // In a do-while, continue jumps to the test at the bottom, so the comma after `t.*` is
          // still taken there.
          continue;
        }
        ZORPA_ASSIGN_OR_RETURN(item.value, ParseExpressionAt(in_.sql(), in_.tokens(), &in_.pos(), &subqueries_));
        if (in_.AcceptKeyword("AS")) {
          ZORPA_ASSIGN_OR_RETURN(item.alias, Name());
        }
        s.items.push_back(std::move(item));
      } while (in_.Accept(TokenKind::kComma));
    }
    // Without FROM, the list is worked out once, as one row of no table (SELECT 1, SELECT Date()).
    if (!s.all_columns && !in_.AcceptKeyword("FROM")) return s;
    if (s.all_columns) ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("FROM"));
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<FromSource> from, FromList());
    // A lone table without an alias goes into `table`; an alias, a join, a comma list or a derived
    // table goes into `from`. `FROM t` fills the first and `FROM t AS x` the second, so code that
    // reads the statement must handle both.
    if (from->kind == FromSource::Kind::kTable && from->alias.empty()) {
      s.table = std::move(from->table);
      s.table_offset = from->offset;
    } else {
      s.from = std::move(from);
    }
    if (in_.AcceptKeyword("WHERE")) {
      ZORPA_ASSIGN_OR_RETURN(s.where, ParseConditionAt(in_.sql(), in_.tokens(), &in_.pos(), &subqueries_));
    }
    if (in_.AcceptKeyword("GROUP")) {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("BY"));
      do {
        // Groups are columns, not expressions: in `GROUP BY a + 1` reading stops at the plus sign
        // and the caller refuses it.
        ZORPA_ASSIGN_OR_RETURN(ColumnName c, Column());
        s.group_by.push_back(std::move(c));
      } while (in_.Accept(TokenKind::kComma));
    }
    return s;
  }

  // A subquery from its SELECT to its closing parenthesis, not taken. Each
  // is read by parsers of its own, whose bounds start again from zero: their
  // nesting is bounded here, so that no text can exhaust the stack.
  Result<std::shared_ptr<QueryStatement>> Subquery(size_t* pos) {
    // The expression parsers move a position of their own, so it is copied into in_ here and back
    // out once the subquery is read. On an error *pos is left as it was.
    in_.pos() = *pos;
    // The outermost subquery is met at depth 0, so 40 levels are accepted and the 41st is refused.
    if (subquery_depth_ >= kDeepestSubqueries)
      return Status::InvalidArgument("erreur de syntaxe SQL : les sous-requêtes sont imbriquées trop profondément" +
                                     in_.Place(in_.Peek()));
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("SELECT"));
    ++subquery_depth_;
    Result<QueryStatement> s = Select();
    // Lowered before the status is looked at, so that a failed subquery leaves the count balanced.
    --subquery_depth_;
    ZORPA_RETURN_IF_ERROR(s.status());
    *pos = in_.pos();
    return std::make_shared<QueryStatement>(std::move(*s));
  }

  Result<int> SmallNumber() {
    const Token& t = in_.Peek();
    // The bound is tested before the value is narrowed to int: 100000 passes, 100001 is reported
    // as unexpected.
    if (t.kind != TokenKind::kNumber || t.value.kind() != Value::Kind::kInteger || t.value.integer() > 100000)
      return in_.Unexpected();
    return int(in_.Take().value.integer());
  }

  // Serves CREATE INDEX and table constraints alike, so `PRIMARY KEY (a DESC)` can be read too. A
  // name is required at each turn, which refuses an empty list.
  Status IndexColumns(std::vector<IndexColumn>* columns) {
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kLeftParen));
    do {
      IndexColumn c;
      c.offset = in_.Peek().offset;
      ZORPA_ASSIGN_OR_RETURN(c.name, Name());
      if (in_.AcceptKeyword("DESC")) c.descending = true;
      else in_.AcceptKeyword("ASC");
      columns->push_back(std::move(c));
    } while (in_.Accept(TokenKind::kComma));
    return in_.Expect(TokenKind::kRightParen);
  }

  Status TypeOf(ColumnDefinition* c) {
    const Token& t = in_.Peek();
    for (const TypeName& n : kTypeNames) {
      if (!IsKeyword(t, n.word)) continue;
      c->type = n.type;
      c->autonumber = n.autonumber;
      in_.Take();
      // A size is read for these three types only: `VARCHAR(50)` sets size to 50, `DECIMAL(10)`
      // precision to 10 and scale to 0, `DECIMAL(10, 2)` scale to 2. Without parentheses the
      // fields keep the defaults of the column. After another type, as in `BYTE(3)`, the
      // parenthesis is left there and the caller refuses it.
      const bool sized = c->type == ColumnType::kDecimal || c->type == ColumnType::kText || c->type == ColumnType::kBinary;
      if (sized && in_.Accept(TokenKind::kLeftParen)) {
        if (c->type == ColumnType::kDecimal) {
          ZORPA_ASSIGN_OR_RETURN(c->precision, SmallNumber());
          c->scale = 0;
          if (in_.Accept(TokenKind::kComma)) {
            ZORPA_ASSIGN_OR_RETURN(c->scale, SmallNumber());
          }
        } else {
          ZORPA_ASSIGN_OR_RETURN(c->size, SmallNumber());
        }
        ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
      }
      return Status::Ok();
    }
    return in_.Unexpected();
  }

  // Reads what column and table constraints have in common: the optional name and the kind. When
  // neither primary_key nor references is set afterwards, the constraint is a UNIQUE one.
  Status Constraint(TableConstraint* c) {
    c->offset = in_.Peek().offset;
    if (in_.AcceptKeyword("CONSTRAINT")) {
      ZORPA_ASSIGN_OR_RETURN(c->name, Name());
    }
    if (in_.AcceptKeyword("PRIMARY")) {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("KEY"));
      c->primary_key = true;
    } else if (IsKeyword(in_.Peek(), "FOREIGN") || IsKeyword(in_.Peek(), "REFERENCES")) {
      // The keyword is looked at but not taken, since the two callers expect different words here:
      // FOREIGN KEY for a constraint of the table, REFERENCES for one written on a column.
      c->references.emplace();
    } else {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("UNIQUE"));
    }
    return Status::Ok();
  }

  // A table constraint after its CONSTRAINT name: PRIMARY KEY (…), UNIQUE (…)
  // or FOREIGN KEY (…) REFERENCES …
  Status TableConstraintBody(TableConstraint* c) {
    ZORPA_RETURN_IF_ERROR(Constraint(c));
    if (c->references) {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("FOREIGN"));
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("KEY"));
    }
    ZORPA_RETURN_IF_ERROR(IndexColumns(&c->columns));
    return c->references ? References(&*c->references) : Status::Ok();
  }

  // REFERENCES table [(columns)] then ON UPDATE / ON DELETE, each CASCADE or
  // NO ACTION (the default: the change is refused while children point to it).
  Status References(ForeignKeyReference* r) {
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("REFERENCES"));
    ZORPA_RETURN_IF_ERROR(TableName(&r->table, &r->table_offset));
    // A written list holds at least one name, so empty `columns` means that none was given.
    if (in_.Accept(TokenKind::kLeftParen)) {
      do {
        ZORPA_ASSIGN_OR_RETURN(std::u16string name, Name());
        r->columns.push_back(std::move(name));
      } while (in_.Accept(TokenKind::kComma));
      ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    }
    while (in_.AcceptKeyword("ON")) {
      // Points at the flag that the clause names, so that CASCADE is handled once for both. NO
      // ACTION writes nothing, and the two clauses may come in either order or be left out.
      bool* cascade = nullptr;
      if (in_.AcceptKeyword("UPDATE")) cascade = &r->cascade_updates;
      else if (in_.AcceptKeyword("DELETE")) cascade = &r->cascade_deletes;
      else return in_.Unexpected();
      if (in_.AcceptKeyword("CASCADE")) {
        *cascade = true;
      } else {
        ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("NO"));
        ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("ACTION"));
      }
    }
    return Status::Ok();
  }

  Result<Statement> AlterTable() {
    AlterTableStatement s;
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("TABLE"));
    ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
    if (in_.AcceptKeyword("DROP")) {
      ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("CONSTRAINT"));
      ZORPA_ASSIGN_OR_RETURN(s.dropped, Name());
      ZORPA_RETURN_IF_ERROR(in_.End());
      return Statement(std::move(s));
    }
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("ADD"));
    // TableConstraintBody() could read a constraint without a name, but here the name is required:
    // `ALTER TABLE t ADD PRIMARY KEY (a)` is refused.
    if (!IsKeyword(in_.Peek(), "CONSTRAINT")) return in_.Unexpected();
    ZORPA_RETURN_IF_ERROR(TableConstraintBody(&s.constraint));
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  Result<Statement> CreateTable() {
    CreateTableStatement s;
    ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kLeftParen));
    do {
      // These words are tested before a column name is tried, so an item that starts with one of
      // them is read as a constraint of the table.
      if (IsKeyword(in_.Peek(), "CONSTRAINT") || IsKeyword(in_.Peek(), "PRIMARY") ||
          IsKeyword(in_.Peek(), "UNIQUE") || IsKeyword(in_.Peek(), "FOREIGN")) {
        TableConstraint c;
        ZORPA_RETURN_IF_ERROR(TableConstraintBody(&c));
        s.constraints.push_back(std::move(c));
        continue;
      }
      ColumnDefinition c;
      c.offset = in_.Peek().offset;
      ZORPA_ASSIGN_OR_RETURN(c.name, Name());
      ZORPA_RETURN_IF_ERROR(TypeOf(&c));
      // A formula is looked for right after the type only; written after NOT NULL or a constraint,
      // AS is refused.
      if (in_.AcceptKeyword("AS")) ZORPA_RETURN_IF_ERROR(Formula(&c));
      for (;;) {
        if (in_.AcceptKeyword("NOT")) {
          ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("NULL"));
          c.not_null = true;
        } else if (IsKeyword(in_.Peek(), "CONSTRAINT") || IsKeyword(in_.Peek(), "PRIMARY") ||
                   IsKeyword(in_.Peek(), "UNIQUE") || IsKeyword(in_.Peek(), "REFERENCES")) {
          TableConstraint k;
          ZORPA_RETURN_IF_ERROR(Constraint(&k));
          // A constraint written on a column becomes one of the table over that single column: `id
          // LONG PRIMARY KEY` gives a primary key on id, ascending. The name is copied, not moved,
          // because c is still being filled and goes into s.columns after the loop.
          k.columns.push_back(IndexColumn{c.name, c.offset, false});
          if (k.references) ZORPA_RETURN_IF_ERROR(References(&*k.references));
          s.constraints.push_back(std::move(k));
        } else {
          break;
        }
      }
      s.columns.push_back(std::move(c));
    } while (in_.Accept(TokenKind::kComma));
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kRightParen));
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  // (formula) after AS: its text as written, up to the parenthesis that
  // closes the first; what it means is for the table's writer to read.
  Status Formula(ColumnDefinition* c) {
    const Token& open = in_.Peek();
    ZORPA_RETURN_IF_ERROR(in_.Expect(TokenKind::kLeftParen));
    int depth = 1;
    // Follows the last token inside, not the closing parenthesis. For `((a+b)*c)` depth goes 1, 2,
    // 1, 0 and the text is `(a+b)*c`. For `( )` no token moves it, so it still equals `start` and
    // the formula is refused as empty.
    size_t end = open.offset + open.length;
    while (depth > 0) {
      const Token& t = in_.Peek();
      // When a parenthesis is never closed, depth cannot come down to 0; this is what stops the
      // loop.
      if (t.kind == TokenKind::kEnd) return in_.Unexpected();
      if (t.kind == TokenKind::kLeftParen) ++depth;
      if (t.kind == TokenKind::kRightParen && --depth == 0) break;
      end = t.offset + t.length;
      in_.Take();
    }
    const size_t start = open.offset + open.length;
    if (end <= start)
      return Status::InvalidArgument("erreur de syntaxe SQL : la colonne calculée " + Quoted(c->name) +
                                     " n'a pas de formule" + in_.Place(open));
    in_.Take();  // the closing parenthesis
    c->formula = std::u16string(in_.sql().substr(start, end - start));
    return Status::Ok();
  }

  Result<Statement> CreateIndex(bool unique) {
    CreateIndexStatement s;
    s.unique = unique;
    ZORPA_ASSIGN_OR_RETURN(s.index, Name());
    ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("ON"));
    ZORPA_RETURN_IF_ERROR(TableName(&s.table, &s.table_offset));
    ZORPA_RETURN_IF_ERROR(IndexColumns(&s.columns));
    if (in_.AcceptKeyword("WITH")) {
      // The options follow one another without commas, as in `WITH PRIMARY DISALLOW NULL`. The
      // body runs before the test, so WITH needs at least one of them.
      do {
        if (in_.AcceptKeyword("PRIMARY")) {
          s.primary = true;
        } else if (in_.AcceptKeyword("DISALLOW")) {
          ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("NULL"));
          s.disallow_null = true;
        } else if (in_.AcceptKeyword("IGNORE")) {
          ZORPA_RETURN_IF_ERROR(in_.ExpectKeyword("NULL"));
          s.ignore_null = true;
        } else {
          return in_.Unexpected();
        }
      } while (IsKeyword(in_.Peek(), "PRIMARY") || IsKeyword(in_.Peek(), "DISALLOW") ||
               IsKeyword(in_.Peek(), "IGNORE"));
    }
    ZORPA_RETURN_IF_ERROR(in_.End());
    return Statement(std::move(s));
  }

  // Deeper than this, subqueries are no query a person writes.
  static constexpr int kDeepestSubqueries = 40;

  TokenCursor in_;
  int subquery_depth_ = 0;
  // Holds `this`, so a copy of the parser would still read through the cursor of the first one.
  // Build a parser where it is used and do not copy or move it.
  const SubqueryParser subqueries_ = [this](size_t* pos) { return Subquery(pos); };
};

}  // namespace

// An error from the lexer is returned before any grammar is read. When the tokens exist already,
// as in a ForEachStatement() callback, call ParseStatementTokens() instead.
Result<ParsedStatement> ParseStatement(std::u16string_view sql) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(sql));
  return ParseStatementTokens(sql, tokens);
}

// Offsets in the tokens must count from the start of `sql`, but the tokens may begin further on,
// as when CreateQuery() passes those after AS. The `?` are counted over the whole list before
// parsing, so the count does not depend on the branch taken. Declarations() goes first because
// Run() expects the verb as the current token.
Result<ParsedStatement> ParseStatementTokens(std::u16string_view sql, const std::vector<Token>& tokens) {
  ParsedStatement parsed;
  for (const Token& t : tokens)
    if (t.kind == TokenKind::kQuestion) ++parsed.parameter_count;
  StatementParser parser(sql, tokens);
  ZORPA_RETURN_IF_ERROR(parser.Declarations(&parsed.declared));
  ZORPA_ASSIGN_OR_RETURN(parsed.statement, parser.Run());
  return parsed;
}

// Reads the script in one pass and calls `take` when the end of a statement is seen. The vector it
// passes is cleared and used again for the next one, so `take` must not hold references into it
// after it returns. After a first refusal `take` is not called again.
Status ForEachStatement(std::u16string_view script,
                        const std::function<Status(ScriptPiece&& piece, std::vector<Token>& tokens)>& take) {
  std::vector<Token> tokens;
  size_t start = 0, end = 0;
  // The first refusal of `take`; the script is still read to its end, since
  // a string or a name left open further on is what to say first.
  Status refused;
  bool declaring = false;  // inside PARAMETERS …; whose semicolon ends no statement
  ZORPA_RETURN_IF_ERROR(ForEachToken(script, [&](Token&& t) {
    // `PARAMETERS p LONG; SELECT 1;;` is one statement. The first semicolon comes while declaring
    // is true and is kept as a token, the second ends the statement, and the third finds no tokens
    // and is passed over.
    const bool ends = t.kind == TokenKind::kEnd || (t.kind == TokenKind::kSemicolon && !declaring);
    if (!ends) {
      if (tokens.empty()) {
        start = t.offset;
        declaring = IsKeyword(t, "PARAMETERS");
      } else if (t.kind == TokenKind::kSemicolon) {
        declaring = false;
      } else if (IsKeyword(t, "PARAMETERS") && IsKeyword(tokens.front(), "CREATE") && IsKeyword(tokens.back(), "AS")) {
        declaring = true;  // CREATE PROCEDURE p AS PARAMETERS …; UPDATE …
      }
      // Moves with the statement's tokens only, so the semicolon that closes it stays out of the
      // piece. Read here because t may be moved away on the next line.
      end = t.offset + t.length;
      if (refused.ok()) tokens.push_back(std::move(t));
      else tokens.resize(1);  // only whether the statement holds anything matters now
      return;
    }
    declaring = false;
    if (tokens.empty()) return;
    if (refused.ok()) {
      // The tokens as the statement's own text gives them: offsets from its
      // start, its `?` numbered from 0.
      // The end is on the line where the last token ends.
      const Token& final_token = tokens.back();
      const std::u16string_view final_text = script.substr(final_token.offset, final_token.length);
      const size_t end_line = final_token.line + size_t(std::count(final_text.begin(), final_text.end(), u'\n'));
      int64_t parameters = 0;
      for (Token& k : tokens) {
        // In `DELETE FROM t; SELECT ?` the second statement starts at 15, so its SELECT moves to 0
        // and its `?` from 22 to 7. Line numbers are not shifted and still count from the top of
        // the script.
        k.offset -= start;
        if (k.kind == TokenKind::kQuestion) k.value = Value::Integer(parameters++);
      }
      Token last;
      // The closing token sits just past the piece's text. Its kind is left at Token's default,
      // which must therefore be the one that marks the end.
      last.offset = end - start;
      last.line = end_line;
      tokens.push_back(std::move(last));
      refused = take(ScriptPiece{script.substr(start, end - start), start}, tokens);
    }
    tokens.clear();  // its room kept for the next statement
  }));
  // Reached only when the lexer has read the whole script; its own error would have been returned
  // above, ahead of this refusal.
  return refused;
}

// Cuts without parsing, so a piece may still hold a syntax error. What the lexer refuses, wherever
// it stands in the script, fails the whole call and no piece is returned.
Result<std::vector<ScriptPiece>> SplitScript(std::u16string_view script) {
  std::vector<ScriptPiece> pieces;
  ZORPA_RETURN_IF_ERROR(ForEachStatement(script, [&](ScriptPiece&& piece, std::vector<Token>&) {
    pieces.push_back(std::move(piece));
    return Status::Ok();
  }));
  return pieces;
}

}  // namespace zorpa::jet
