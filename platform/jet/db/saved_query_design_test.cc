// The MSysQueries rows made of a query's SQL give that SQL back when the
// query's text is rebuilt from them, clause by clause, joins nested.
#include "platform/jet/db/saved_query_design.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

std::string RoundTrip(const char* sql) {
  Result<SavedQueryDesign> design = DesignOfSql(Utf8ToUtf16(sql));
  if (!design.ok()) return "erreur: " + design.status().message();
  SavedQuery q;
  q.name = u"q";
  q.rows = design->rows;
  Result<std::u16string> text = SavedQuerySql(q);
  if (!text.ok()) return "erreur: " + text.status().message();
  return Utf16ToUtf8(*text);
}

TEST(SavedQueryDesign, RowsGiveTheirSqlBack) {
  const struct {
    const char* sql;
    const char* rebuilt;
  } cases[] = {
      {"SELECT * FROM produits", "SELECT *\nFROM produits;"},
      {"select distinctrow top 10 percent Catégorie, Count(*) as n from produits group by Catégorie, Rayon "
       "having Count(*) > 1 order by Count(*) desc",
       "SELECT DISTINCTROW TOP 10 PERCENT Catégorie, Count(*) AS n\nFROM produits\nGROUP BY Catégorie, Rayon\n"
       "HAVING Count(*) > 1\nORDER BY Count(*) DESC;"},
      {"SELECT p.Produit, IIf(p.[Prix HT] > 3, 'cher', 'doux') AS Genre FROM produits p, [Catégories] AS c "
       "WHERE p.Catégorie = c.Nom AND (c.Rayon = 'Frais' OR c.Rayon IN ('Sec', 'Vrac'))",
       "SELECT p.Produit, IIf(p.[Prix HT] > 3, 'cher', 'doux') AS Genre\nFROM produits AS p, Catégories AS c\n"
       "WHERE p.Catégorie = c.Nom AND (c.Rayon = 'Frais' OR c.Rayon IN ('Sec', 'Vrac'));"},
      {"SELECT * FROM (a INNER JOIN b ON a.k = b.k) LEFT JOIN c ON b.j = c.j AND b.l = c.l, e",
       "SELECT *\nFROM (a INNER JOIN b ON a.k = b.k) LEFT JOIN c ON b.j = c.j AND b.l = c.l, e;"},
      {"SELECT * FROM a RIGHT OUTER JOIN (b INNER JOIN c ON b.x = c.x) ON a.y = c.y",
       "SELECT *\nFROM a RIGHT JOIN (b INNER JOIN c ON b.x = c.x) ON a.y = c.y;"},
      {"PARAMETERS [Date de début] DateTime, n Long; SELECT * FROM t WHERE d >= [Date de début]",
       "PARAMETERS [Date de début] DateTime, n Long;\nSELECT *\nFROM t\nWHERE d >= [Date de début];"},
      {"DELETE * FROM produits WHERE Catégorie IS NULL", "DELETE\nFROM produits\nWHERE Catégorie IS NULL;"},
      {"DELETE produits.* FROM produits", "DELETE produits.*\nFROM produits;"},
      {"UPDATE produits AS p SET p.[Prix HT] = p.[Prix HT] * 1.1, Produit = UCase(Produit) WHERE p.N° < 3",
       "UPDATE produits AS p SET [Prix HT] = p.[Prix HT] * 1.1, Produit = UCase(Produit)\nWHERE p.N° < 3;"},
      {"INSERT INTO copie (a, [b c]) SELECT x, y + 1 FROM t WHERE z", "INSERT INTO copie ( a, [b c] )\nSELECT x, y + 1\n"
       "FROM t\nWHERE z;"},
      {"INSERT INTO t VALUES (1, 'a;b', Null);", "INSERT INTO t\nVALUES (1, 'a;b', Null);"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.sql), c.rebuilt) << c.sql;
  for (const char* wrong : {"SELECT", "SELECT * FROM", "SELECT * FROM a INNER JOIN b", "UPDATE t SET", "DROP TABLE t",
                            "SELECT * FROM (a", "INSERT INTO t VALUES (1"})
    EXPECT_TRUE(RoundTrip(wrong).starts_with("erreur: cette requête ne peut pas être enregistrée")) << wrong;
}

}  // namespace
}  // namespace zorpa::jet
