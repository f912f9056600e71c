// Statements that share a shape: each, bound from its shape, is exactly what
// parsing it alone gives (values, written texts, places), and statements that
// differ in more than their literals, or whose literals the parser does not
// keep as they are, do not share one.
#include "platform/jet/sql/sql_statement_shapes.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_statement_parser.h"

namespace zorpa::jet {
namespace {

// Everything a run or a message reads of an expression.
void ShowExpr(const Expr& e, std::string* out) {
  *out += "{" + std::to_string(int(e.kind)) + "@" + std::to_string(e.offset) + " «" + Utf16ToUtf8(e.written) + "»";
  if (e.kind == Expr::Kind::kLiteral) {
    *out += " " + std::to_string(int(e.literal.kind()));
    if (e.literal.kind() == Value::Kind::kText) *out += "'" + Utf16ToUtf8(e.literal.text()) + "'";
    else if (e.literal.kind() == Value::Kind::kInteger) *out += "=" + std::to_string(e.literal.integer());
    else if (e.literal.kind() == Value::Kind::kDecimal)
      *out += "=" + std::to_string(e.literal.decimal().low) + "e-" + std::to_string(e.literal.decimal().scale) +
              (e.literal.decimal().negative ? "-" : "");
    else if (e.literal.kind() == Value::Kind::kDateTime) *out += "=" + std::to_string(e.literal.real());
  }
  if (e.kind == Expr::Kind::kColumn) *out += " " + Utf16ToUtf8(e.column.name) + "@" + std::to_string(e.column.offset);
  if (e.kind == Expr::Kind::kParameter) *out += " ?" + std::to_string(e.parameter);
  if (!e.function.empty()) *out += " " + e.function;
  for (const auto& a : e.args) ShowExpr(*a, out);
  *out += "}";
}

std::string Show(const ParsedStatement& p) {
  const auto& s = std::get<InsertStatement>(p.statement);
  std::string out = Utf16ToUtf8(s.table) + "@" + std::to_string(s.table_offset) + " ?" +
                    std::to_string(p.parameter_count) + " (";
  for (const ColumnName& c : s.columns) out += Utf16ToUtf8(c.name) + "@" + std::to_string(c.offset) + ",";
  out += ")";
  for (const auto& v : s.values) ShowExpr(*v, &out);
  return out;
}

TEST(StatementShapesTest, EachStatementOfAShapeIsWhatItsOwnParseGives) {
  // Groups of statements that share one shape, each group with other
  // spacing, literals of other lengths, minus signs and parameters.
  const std::vector<std::vector<std::u16string>> groups = {
      {u"INSERT INTO produits (Catégorie, Produit, [Prix HT]) VALUES ('Riz', 'Produit 1', 1.5)",
       u"INSERT INTO produits (Catégorie, Produit, [Prix HT]) VALUES ('Aliment', 'Produit 10000', 100.25)",
       u"INSERT  INTO produits(Catégorie,Produit,[Prix HT])VALUES('', 'it''s', 0.5)"},
      {u"INSERT INTO t VALUES (-3, - 12, 'a' & UCase('b'), #1/31/2024#, NULL, ?)",
       u"INSERT INTO t VALUES (-300000, -1, 'long text here' & UCase(''), #12/31/1999 10:30:00#, NULL, ?)"},
      {u"INSERT INTO t (a, b) VALUES (1 + 2 * 3, (4))", u"INSERT INTO t (a, b) VALUES (10 + 20 * 30, (40))"},
  };
  for (const auto& group : groups) {
    StatementShapes shapes;
    std::vector<int> numbers;
    std::vector<StatementShapes::Values> values(group.size());
    for (size_t i = 0; i < group.size(); ++i) {
      ParsedStatement unused;
      Result<int> shape = shapes.Parse(group[i], &unused, &values[i]);
      ASSERT_TRUE(shape.ok()) << shape.status().message();
      numbers.push_back(*shape);
    }
    ASSERT_NE(numbers[0], StatementShapes::kNone) << Utf16ToUtf8(group[0]);
    EXPECT_EQ(shapes.size(), 1u) << Utf16ToUtf8(group[0]);
    // Bound last first: nothing of one statement stays in the next.
    for (size_t i = group.size(); i-- > 0;) {
      EXPECT_EQ(numbers[i], numbers[0]);
      Result<ParsedStatement*> bound = shapes.Bind(numbers[i], group[i], &values[i]);
      ASSERT_TRUE(bound.ok()) << bound.status().message();
      Result<ParsedStatement> alone = ParseStatement(group[i]);
      ASSERT_TRUE(alone.ok());
      EXPECT_EQ(Show(**bound), Show(*alone)) << Utf16ToUtf8(group[i]);
    }
    // Its values are taken: a second Bind is refused, not guessed at.
    EXPECT_FALSE(shapes.Bind(numbers[0], group[0], &values[0]).ok());
  }
}

TEST(StatementShapesTest, StatementsThatDifferInMoreThanLiteralsOrHoldOnesTheParserReadsAreParsedAlone) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  const Case cases[] = {
      // Other words, names or signs: another shape.
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO u VALUES (1)", false},
      {u"INSERT INTO t (a) VALUES (1)", u"INSERT INTO t ([a]) VALUES (1)", false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES (?)", false},
      {u"INSERT INTO t VALUES (1, 2)", u"INSERT INTO t VALUES (1 + 2)", false},
      // A literal of another kind where the other has a number, or a whole
      // number where the other has a decimal one.
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES ('1')", false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES (1.5)", false},
      // The same shape.
      {u"INSERT INTO t VALUES ('x', 1)", u"insert into t values ('yy', 22)", false},
      {u"INSERT INTO t VALUES ('x', 1)", u"INSERT INTO t VALUES ('yy', 22)", true},
  };
  for (const Case& c : cases) {
    StatementShapes shapes;
    ParsedStatement unused;
    StatementShapes::Values values;
    Result<int> a = shapes.Parse(c.a, &unused, &values), b = shapes.Parse(c.b, &unused, &values);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a == *b, c.same) << Utf16ToUtf8(c.a) << " / " << Utf16ToUtf8(c.b);
  }
  // Statements whose literals are not all values as they are, or that are no
  // INSERT ... VALUES, get no shape: their own parse each time.
  for (std::u16string sql : {u"INSERT INTO t VALUES (IIf(a > 3, 1, 2))", u"INSERT INTO t SELECT * FROM u WHERE a = 1",
                             u"UPDATE t SET a = 1", u"SELECT TOP 3 * FROM t", u"CREATE TABLE t (a TEXT(10))"}) {
    StatementShapes shapes;
    ParsedStatement parsed;
    StatementShapes::Values values;
    Result<int> shape = shapes.Parse(sql, &parsed, &values);
    ASSERT_TRUE(shape.ok()) << shape.status().message();
    EXPECT_EQ(*shape, StatementShapes::kNone) << Utf16ToUtf8(sql);
    EXPECT_EQ(shapes.size(), 0u);
  }
  // A mistake is refused as ParseStatement refuses it, shape or not.
  StatementShapes shapes;
  ParsedStatement parsed;
  StatementShapes::Values values;
  ASSERT_TRUE(shapes.Parse(u"INSERT INTO t VALUES (1, 2)", &parsed, &values).ok());
  for (std::u16string sql : {u"INSERT INTO t VALUES (1, 2", u"INSERT INTO t VALUES (1, 'x)"}) {
    Result<int> shape = shapes.Parse(sql, &parsed, &values);
    ASSERT_FALSE(shape.ok());
    EXPECT_EQ(shape.status().message(), ParseStatement(sql).status().message());
  }
}

}  // namespace
}  // namespace zorpa::jet
