#include "platform/jet/sql/sql_parser.h"

#include <gtest/gtest.h>

#include "platform/jet/sql/sql_date_literal.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// The parse written back in a fixed, fully bracketed form, so that one line
// of a table shows both what was accepted and how it was grouped.
std::string Show(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "NULL";
    case Value::Kind::kBoolean: return v.boolean() ? "TRUE" : "FALSE";
    case Value::Kind::kInteger: return std::to_string(v.integer());
    case Value::Kind::kText: return "'" + Utf16ToUtf8(v.text()) + "'";
    case Value::Kind::kDateTime: {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "#%.6f#", v.real());
      return buffer;
    }
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      std::string digits = std::to_string(d.low);
      while (digits.size() <= d.scale) digits.insert(0, "0");
      if (d.scale) digits.insert(digits.size() - d.scale, ".");
      return (d.negative ? "-" : "") + digits + "m";  // m: kept exact, as a Decimal
    }
    case Value::Kind::kDouble: {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.17gd", v.real());  // d: a Double
      return buffer;
    }
    default: return "?";
  }
}

std::string Show(const ColumnName& c) {
  return (c.table.empty() ? "" : Utf16ToUtf8(c.table) + ".") + "{" + Utf16ToUtf8(c.name) + "}";
}

std::string Show(const Operand& o) { return o.kind == Operand::Kind::kColumn ? Show(o.column) : Show(o.literal); }

std::string Show(const Condition& c) {
  static const char* const kSigns[] = {"=", "<>", "<", "<=", ">", ">="};
  switch (c.kind) {
    case Condition::Kind::kCompare:
      return "(" + std::string(kSigns[int(c.comparison)]) + " " + Show(c.left) + " " + Show(c.right) + ")";
    case Condition::Kind::kLike:
      return std::string(c.negated ? "(NOT LIKE " : "(LIKE ") + Show(c.left) + " '" + Utf16ToUtf8(c.pattern) + "')";
    case Condition::Kind::kIsNull: return std::string(c.negated ? "(NOTNULL " : "(ISNULL ") + Show(c.left) + ")";
    case Condition::Kind::kTruth: return Show(c.left);
    case Condition::Kind::kNot: return "(NOT " + Show(*c.first) + ")";
    case Condition::Kind::kAnd: return "(AND " + Show(*c.first) + " " + Show(*c.second) + ")";
    case Condition::Kind::kOr: return "(OR " + Show(*c.first) + " " + Show(*c.second) + ")";
    case Condition::Kind::kInSubquery:
    case Condition::Kind::kExists:
    case Condition::Kind::kQuantified: return "(SUBQUERY)";  // a record source has none
  }
  return "?";
}

std::string Show(const SelectStatement& s) {
  std::string out = "SELECT ";
  if (s.all_columns) out += "*";
  for (size_t i = 0; i < s.columns.size(); ++i) out += (i ? "," : "") + Show(s.columns[i]);
  out += " FROM {" + Utf16ToUtf8(s.table) + "}";
  if (s.where) out += " WHERE " + Show(*s.where);
  for (size_t i = 0; i < s.order_by.size(); ++i)
    out += (i ? "," : " ORDER BY ") + Show(s.order_by[i].column) + (s.order_by[i].descending ? " DESC" : "");
  return out;
}

struct Accepted {
  const char* sql;
  const char* parsed;
};

const Accepted kAccepted[] = {
    // The three filter texts of the window, character for character.
    {"SELECT * FROM produits ", "SELECT * FROM {produits}"},
    {"SELECT * FROM produits WHERE Catégorie='Riz'; ", "SELECT * FROM {produits} WHERE (= {Catégorie} 'Riz')"},
    {"SELECT * FROM produits WHERE Catégorie='Aliment';", "SELECT * FROM {produits} WHERE (= {Catégorie} 'Aliment')"},
    // Keywords in any case, any trail of blanks and semicolons.
    {"select * from produits where catégorie = 'Riz'", "SELECT * FROM {produits} WHERE (= {catégorie} 'Riz')"},
    {"SeLeCt *\r\n\tFROM produits ;; ;\t\n", "SELECT * FROM {produits}"},
    {"SELECT*FROM[produits]", "SELECT * FROM {produits}"},
    {"SELECT produits.* FROM produits", "SELECT * FROM {produits}"},
    // Names: brackets hold anything but ], accents need none.
    {"SELECT [Prix HT], [N°], Produit FROM [Mes produits]", "SELECT {Prix HT},{N°},{Produit} FROM {Mes produits}"},
    {"SELECT [a-b (c)!] FROM t", "SELECT {a-b (c)!} FROM {t}"},
    {"SELECT Prix_2, Öl, été FROM t", "SELECT {Prix_2},{Öl},{été} FROM {t}"},
    {"SELECT produits.[Prix HT] FROM produits WHERE [produits].Produit = 'x'",
     "SELECT produits.{Prix HT} FROM {produits} WHERE (= produits.{Produit} 'x')"},
    {"SELECT [select] FROM [from]", "SELECT {select} FROM {from}"},
    // Literals.
    {"SELECT * FROM t WHERE a = 'l''été' OR b = \"dit \"\"oui\"\"\" OR c = \"l'an\" OR d = ''",
     "SELECT * FROM {t} WHERE (OR (OR (OR (= {a} 'l'été') (= {b} 'dit \"oui\"')) (= {c} 'l'an')) (= {d} ''))"},
    {"SELECT * FROM t WHERE a = 12 AND b = 12.5 AND c = -3 AND d = - 0.25",
     "SELECT * FROM {t} WHERE (AND (AND (AND (= {a} 12) (= {b} 12.5m)) (= {c} -3)) (= {d} -0.25m))"},
    // An exponent makes a Double, as in Jet.
    {"SELECT * FROM t WHERE a = 1E3 OR b = 1.5e-3 OR c = -2E+10 OR d = 0e0",
     "SELECT * FROM {t} WHERE (OR (OR (OR (= {a} 1000d) (= {b} 0.0015d)) (= {c} -20000000000d)) (= {d} 0d))"},
    {"SELECT * FROM t WHERE a = 9223372036854775807 OR a = 9223372036854775808",
     "SELECT * FROM {t} WHERE (OR (= {a} 9223372036854775807) (= {a} 9223372036854775808m))"},
    {"SELECT * FROM t WHERE a = TRUE OR b = false OR c = Null",
     "SELECT * FROM {t} WHERE (OR (OR (= {a} TRUE) (= {b} FALSE)) (= {c} NULL))"},
    {"SELECT * FROM t WHERE d >= #12/31/2024# AND d < #2025-01-01 13:45:00#",
     "SELECT * FROM {t} WHERE (AND (>= {d} #45657.000000#) (< {d} #45658.572917#))"},
    // Operators and LIKE.
    {"SELECT * FROM t WHERE a<>1 OR a<1 OR a<=1 OR a>1 OR a>=1",
     "SELECT * FROM {t} WHERE (OR (OR (OR (OR (<> {a} 1) (< {a} 1)) (<= {a} 1)) (> {a} 1)) (>= {a} 1))"},
    {"SELECT * FROM t WHERE Produit LIKE 'Riz*' AND Produit NOT LIKE \"[!a-c]?#\"",
     "SELECT * FROM {t} WHERE (AND (LIKE {Produit} 'Riz*') (NOT LIKE {Produit} '[!a-c]?#'))"},
    {"SELECT * FROM t WHERE a IS NULL OR b IS NOT NULL", "SELECT * FROM {t} WHERE (OR (ISNULL {a}) (NOTNULL {b}))"},
    {"SELECT * FROM t WHERE 'Riz' = Catégorie", "SELECT * FROM {t} WHERE (= 'Riz' {Catégorie})"},
    {"SELECT * FROM t WHERE Actif", "SELECT * FROM {t} WHERE {Actif}"},
    // IN and BETWEEN, read as the comparisons they stand for.
    {"SELECT * FROM t WHERE a IN (1, 'x', NULL) AND b NOT IN (2)",
     "SELECT * FROM {t} WHERE (AND (OR (OR (= {a} 1) (= {a} 'x')) (= {a} NULL)) (NOT (= {b} 2)))"},
    {"SELECT * FROM t WHERE a BETWEEN 1 AND b AND a NOT BETWEEN #1/1/2024# AND 3",
     "SELECT * FROM {t} WHERE (AND (AND (>= {a} 1) (<= {a} {b})) (NOT (AND (>= {a} #45292.000000#) (<= {a} 3))))"},
    // Precedence: NOT over AND over OR; parentheses regroup.
    {"SELECT * FROM t WHERE a=1 OR b=2 AND c=3", "SELECT * FROM {t} WHERE (OR (= {a} 1) (AND (= {b} 2) (= {c} 3)))"},
    {"SELECT * FROM t WHERE (a=1 OR b=2) AND c=3", "SELECT * FROM {t} WHERE (AND (OR (= {a} 1) (= {b} 2)) (= {c} 3))"},
    {"SELECT * FROM t WHERE NOT a=1 AND b=2", "SELECT * FROM {t} WHERE (AND (NOT (= {a} 1)) (= {b} 2))"},
    {"SELECT * FROM t WHERE NOT NOT (a IS NULL)", "SELECT * FROM {t} WHERE (NOT (NOT (ISNULL {a})))"},
    // ORDER BY.
    {"SELECT Produit FROM produits ORDER BY [Prix HT] DESC, Produit ASC, N;",
     "SELECT {Produit} FROM {produits} ORDER BY {Prix HT} DESC,{Produit},{N}"},
    {"SELECT * FROM produits WHERE a=1 ORDER BY a", "SELECT * FROM {produits} WHERE (= {a} 1) ORDER BY {a}"},
};

TEST(SqlParser, AcceptsTheSubset) {
  for (const Accepted& c : kAccepted) {
    Result<SelectStatement> parsed = ParseSelect(Utf8ToUtf16(c.sql));
    ASSERT_TRUE(parsed.ok()) << c.sql << "\n" << parsed.status().message();
    EXPECT_EQ(Show(*parsed), c.parsed) << c.sql;
  }
}

struct Rejected {
  const char* sql;
  const char* message;
};

const Rejected kRejected[] = {
    {"SELECT * FROM produits GROUP BY Catégorie", "erreur de syntaxe SQL près de « GROUP » (caractère 24)"},
    {"SELECT * FROM produits; SELECT * FROM t", "erreur de syntaxe SQL près de « SELECT » (caractère 25)"},
    {"SELECT * FROM a, b", "erreur de syntaxe SQL près de « , » (caractère 16)"},
    {"SELECT * FROM a INNER JOIN b ON a.x = b.x", "erreur de syntaxe SQL près de « INNER » (caractère 17)"},
    {"SELECT DISTINCT Produit FROM t", "erreur de syntaxe SQL près de « DISTINCT » (caractère 8)"},
    {"SELECT Produit AS P FROM t", "erreur de syntaxe SQL près de « AS » (caractère 16)"},
    {"SELECT * FROM t WHERE UCase(a) = 'X'", "erreur de syntaxe SQL près de « ( » (caractère 28)"},
    {"SELECT * FROM t WHERE a IN (1, 2", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 33)"},
    {"SELECT * FROM t WHERE a BETWEEN 1 OR 2", "erreur de syntaxe SQL près de « OR » (caractère 35)"},
    {"SELECT * FROM t WHERE a = 1 + 2", "erreur de syntaxe SQL près de « + » (caractère 29)"},
    {"SELECT * FROM t WHERE a = -b", "erreur de syntaxe SQL près de « b » (caractère 28)"},
    {"SELECT * FROM t WHERE a == 1", "erreur de syntaxe SQL près de « = » (caractère 26)"},
    {"SELECT * FROM t WHERE a LIKE b", "erreur de syntaxe SQL près de « b » (caractère 30)"},
    {"SELECT * FROM t WHERE a IS 1", "erreur de syntaxe SQL près de « 1 » (caractère 28)"},
    {"SELECT * FROM t WHERE (a = 1", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 29)"},
    {"SELECT * FROM t WHERE Catégorie 'Riz'", "erreur de syntaxe SQL près de « 'Riz' » (caractère 33)"},
    {"SELECT * FROM", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 14)"},
    {"SELECT * FROM t WHERE", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 22)"},
    {"SELECT * FROM t ORDER Produit", "erreur de syntaxe SQL près de « Produit » (caractère 23)"},
    {"SELECT * FROM t ORDER BY a DESC DESC", "erreur de syntaxe SQL près de « DESC » (caractère 33)"},
    {"SELECT FROM t", "erreur de syntaxe SQL près de « FROM » (caractère 8)"},
    {"SELECT *, a FROM t", "erreur de syntaxe SQL près de « , » (caractère 9)"},
    {"SELECT a, FROM t", "erreur de syntaxe SQL près de « FROM » (caractère 11)"},
    {"UPDATE t SET a = 1", "erreur de syntaxe SQL près de « UPDATE » (caractère 1)"},
    {"", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 1)"},
    // The lexer's own stops.
    {"SELECT * FROM t WHERE a = 'Riz", "erreur de syntaxe SQL : la chaîne « 'Riz » n'est jamais fermée (caractère 27)"},
    {"SELECT * FROM t WHERE a = \"l''an", "erreur de syntaxe SQL : la chaîne « \"l''an » n'est jamais fermée (caractère 27)"},
    {"SELECT [Prix HT FROM t", "erreur de syntaxe SQL : le crochet de « [Prix HT FROM t » n'est jamais fermé (caractère 8)"},
    {"SELECT [] FROM t", "erreur de syntaxe SQL : nom vide « [] » (caractère 8)"},
    {"SELECT * FROM t WHERE a = @x", "erreur de syntaxe SQL près de « @ » (caractère 27)"},
    {"SELECT * FROM t WHERE é = ?", "erreur de syntaxe SQL près de « ? » (caractère 27)"},
    {"SELECT * FROM t WHERE a != 1", "erreur de syntaxe SQL près de « ! » (caractère 25)"},
    {"SELECT * FROM t WHERE d = #2024-12-31", "erreur de syntaxe SQL : la date « #2024-12-31 » n'est jamais fermée par # (caractère 27)"},
    {"SELECT * FROM t WHERE d = #31/12/2024#", "erreur de syntaxe SQL : date « #31/12/2024# » invalide, le mois 31 n'existe pas (caractère 27)"},
    {"SELECT * FROM t WHERE d = #2023-02-29#", "erreur de syntaxe SQL : date « #2023-02-29# » invalide, le jour 29 n'existe pas dans ce mois (caractère 27)"},
    {"SELECT * FROM t WHERE d = #12/31#", "erreur de syntaxe SQL : date « #12/31# » invalide, il faut le mois, le jour et l'année de « 12/31 » (caractère 27)"},
    {"SELECT * FROM t WHERE d = #2024-01-01 25:00#", "erreur de syntaxe SQL : date « #2024-01-01 25:00# » invalide, l'heure « 25:00 » n'existe pas (caractère 27)"},
    {"SELECT * FROM t WHERE g = {guid {12345678-1234-1234-1234-12345678901}}", "erreur de syntaxe SQL : « {guid {12345678-1234-1234-1234… » n'est pas un GUID écrit {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}} (caractère 27)"},
    {"SELECT * FROM t WHERE g = {12345678-1234-1234-1234-123456789012}", "erreur de syntaxe SQL : « {12345678-1234-1234-1234-12345… » n'est pas un GUID écrit {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}} (caractère 27)"},
    {"SELECT * FROM t WHERE g = {guid {12345678-1234-1234-1234-123456789012}", "erreur de syntaxe SQL : « {guid {12345678-1234-1234-1234… » n'est pas un GUID écrit {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}} (caractère 27)"},
    {"SELECT * FROM t WHERE b = 0x0A0", "erreur de syntaxe SQL : « 0x0A0 » n'est pas une suite d'octets écrite 0x et deux chiffres hexadécimaux par octet (caractère 27)"},
    {"SELECT * FROM t WHERE b = 0x0G", "erreur de syntaxe SQL : « 0x0G » n'est pas une suite d'octets écrite 0x et deux chiffres hexadécimaux par octet (caractère 27)"},
    {"SELECT * FROM t WHERE a = 1E309", "erreur de syntaxe SQL : le nombre « 1E309 » dépasse les limites d'un Réel double (caractère 27)"},
    {"SELECT * FROM t WHERE a = 1E", "erreur de syntaxe SQL près de « E » (caractère 28)"},
    {"SELECT * FROM t WHERE a = 1E+", "erreur de syntaxe SQL près de « E » (caractère 28)"},
    {"SELECT * FROM t WHERE a = 123456789012345678901234567890123456789",
     "erreur de syntaxe SQL : le nombre « 123456789012345678901234567890… » a trop de chiffres (caractère 27)"},
};

TEST(SqlParser, RefusesEverythingElseSayingWhere) {
  for (const Rejected& c : kRejected) {
    Result<SelectStatement> parsed = ParseSelect(Utf8ToUtf16(c.sql));
    ASSERT_FALSE(parsed.ok()) << c.sql << " → " << Show(*parsed);
    EXPECT_EQ(parsed.status().code(), Code::kInvalidArgument) << c.sql;
    EXPECT_EQ(parsed.status().message(), c.message) << c.sql;
  }
}

TEST(SqlParser, CountsCharactersNotUtf16Units) {
  // 𝄞 is two UTF-16 units but one character for the reader of the message.
  Result<SelectStatement> parsed = ParseSelect(u"SELECT [𝄞] FROM t GROUP");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.status().message(), "erreur de syntaxe SQL près de « GROUP » (caractère 19)");
}

TEST(SqlParser, RefusesConditionsNoOneWritesInsteadOfOverflowingTheStack) {
  std::u16string deep = u"SELECT * FROM t WHERE " + std::u16string(5000, u'(') + u"a = 1";
  EXPECT_FALSE(ParseSelect(deep).ok());
  std::u16string nots = u"SELECT * FROM t WHERE ";
  for (int i = 0; i < 5000; ++i) nots += u"NOT ";
  EXPECT_FALSE(ParseSelect(nots + u"a").ok());
  std::u16string longest = u"SELECT * FROM t WHERE a = 1";
  for (int i = 0; i < 100000; ++i) longest += u" OR a = 1";
  Result<SelectStatement> parsed = ParseSelect(longest);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.status().message().find("plus de 1000 termes"), std::string::npos);
  // A long but sensible condition still reads.
  std::u16string fine = u"SELECT * FROM t WHERE a = 1";
  for (int i = 0; i < 300; ++i) fine += u" OR (a = 1 AND NOT b = 2)";
  EXPECT_TRUE(ParseSelect(fine).ok());
}

TEST(SqlParser, RecordSourceIsATableNameOrASelect) {
  struct Case {
    const char* source;
    const char* parsed;
  } cases[] = {
      {"produits", "SELECT * FROM {produits}"},
      {"produits \t\r\n", "SELECT * FROM {produits}"},
      {"[Mes produits]", "SELECT * FROM {Mes produits}"},
      {"Catégories", "SELECT * FROM {Catégories}"},
      {"SELECT * FROM produits WHERE Catégorie='Riz'; ", "SELECT * FROM {produits} WHERE (= {Catégorie} 'Riz')"},
      {"select Produit from produits", "SELECT {Produit} FROM {produits}"},
  };
  for (const Case& c : cases) {
    Result<SelectStatement> parsed = ParseRecordSource(Utf8ToUtf16(c.source));
    ASSERT_TRUE(parsed.ok()) << c.source << "\n" << parsed.status().message();
    EXPECT_EQ(Show(*parsed), c.parsed) << c.source;
  }
  const Rejected rejected[] = {
      {"Mes produits", "erreur de syntaxe SQL près de « produits » (caractère 5)"},
      {"produits;", "erreur de syntaxe SQL près de « ; » (caractère 9)"},
      {"  ", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 3)"},
      {"SELECT * FROM", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 14)"},
  };
  for (const Rejected& c : rejected) {
    Result<SelectStatement> parsed = ParseRecordSource(Utf8ToUtf16(c.sql));
    ASSERT_FALSE(parsed.ok()) << c.sql;
    EXPECT_EQ(parsed.status().message(), c.message) << c.sql;
  }
}

}  // namespace
}  // namespace zorpa::jet
