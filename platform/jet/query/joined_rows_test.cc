#include "platform/jet/query/joined_rows.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

// Two copies of the categories, one keyed by its name and one with no index
// at all, so that each join runs once by index seeks and once by a hash join.
// 'riz' meets 'Riz' (Jet compares texts without letter case); Pâtes has no
// category, Sucre no rayon and no product, a product has no category at all.
constexpr const char16_t* kFixture[] = {
    u"CREATE TABLE catégories (Nom TEXT(20) PRIMARY KEY, Rayon TEXT(20))",
    u"CREATE TABLE catégories_nues (Nom TEXT(20), Rayon TEXT(20))",
    u"CREATE TABLE produits ([N°] LONG PRIMARY KEY, Catégorie TEXT(20), Produit TEXT(30), Prix CURRENCY)",
    u"CREATE TABLE rayons (Rayon TEXT(20), Allée LONG)",
    u"INSERT INTO produits VALUES (1, 'Riz', 'Basmati', 2.5)",
    u"INSERT INTO produits VALUES (2, 'riz', 'Camargue', 3)",
    u"INSERT INTO produits VALUES (3, 'Café', 'Moulu', 4.25)",
    u"INSERT INTO produits VALUES (4, 'Pâtes', 'Penne', 1)",
    u"INSERT INTO produits VALUES (5, NULL, 'Mystère', 9)",
    u"INSERT INTO rayons VALUES ('Salé', 1)",
    u"INSERT INTO rayons VALUES ('Boissons', 2)",
    u"INSERT INTO rayons VALUES ('Frais', 3)",
};
constexpr const char16_t* kCategories[] = {u"('Riz', 'Salé')", u"('Thé', 'Boissons')", u"('Café', 'Boissons')",
                                           u"('Sucre', NULL)"};

class JoinTest : public ::testing::TestWithParam<JetVersion> {
 protected:
  void SetUp() override {
    db_ = testing::NewDatabase("/j.mdb", GetParam(), &env_);
    ASSERT_TRUE(db_);
    Status made = db_->Write([&]() -> Status {
      std::vector<std::u16string> statements(std::begin(kFixture), std::end(kFixture));
      for (const char16_t* row : kCategories)
        for (const char16_t* table : {u"catégories", u"catégories_nues"})
          statements.push_back(u"INSERT INTO " + std::u16string(table) + u" VALUES " + row);
      for (const std::u16string& text : statements) {
        ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(text));
        if (std::holds_alternative<CreateTableStatement>(parsed.statement)) {
          ZORPA_RETURN_IF_ERROR(RunDefinition(*db_, parsed.statement).status());
        } else {
          ZORPA_RETURN_IF_ERROR(RunChange(*db_, parsed.statement, ChangeContext{}).status());
        }
      }
      return Status::Ok();
    });
    ASSERT_TRUE(made.ok()) << made.message();
  }

  // The column names, then each row as its values' texts (as DescribeValue
  // shows them) joined by bars.
  Result<std::vector<std::string>> Rows(const std::u16string& sql, size_t sort_memory = kSortMemory) {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
    auto* query = std::get_if<QueryStatement>(&parsed.statement);
    if (!query) return Status::InvalidArgument("not a fuller SELECT");
    std::vector<std::string> rows;
    auto line = [](const std::vector<std::string>& texts) {
      std::string joined;
      for (const std::string& t : texts) joined += (joined.empty() ? "" : " | ") + t;
      return joined;
    };
    QueryOutput output;
    output.columns = [&](const std::vector<std::u16string>& names) {
      std::vector<std::string> texts;
      for (const std::u16string& n : names) texts.push_back(Utf16ToUtf8(n));
      rows.push_back(line(texts));
      return Status::Ok();
    };
    output.row = [&](const std::vector<Value>& r) {
      std::vector<std::string> texts;
      for (const Value& v : r) texts.push_back(v.kind() == Value::Kind::kText ? Utf16ToUtf8(v.text()) : DescribeValue(v));
      rows.push_back(line(texts));
      return Status::Ok();
    };
    ZORPA_RETURN_IF_ERROR(RunQuery(*db_, *query, {}, 0, output, sort_memory));
    return rows;
  }

  testing::MemoryEnv env_;
  std::unique_ptr<Database> db_;
};

// `{c}` in a case's text is the categories' table: the one with an index,
// then the one without; both give the rows worked out by hand.
std::u16string WithCategories(std::u16string sql, const char16_t* table) {
  const size_t at = sql.find(u"{c}");
  if (at != std::u16string::npos) sql.replace(at, 3, table);
  return sql;
}

TEST_P(JoinTest, EachFormGivesItsRowsByIndexAndByHash) {
  struct Case {
    const char16_t* sql;
    std::vector<std::string> rows;  // the header first
  };
  const Case cases[] = {
      {u"SELECT p.Produit, c.Rayon FROM produits p INNER JOIN {c} c ON p.Catégorie = c.Nom ORDER BY p.[N°]",
       {"Produit | Rayon", "Basmati | Salé", "Camargue | Salé", "Moulu | Boissons"}},
      {u"SELECT [p].[Produit] FROM produits AS p LEFT JOIN {c} AS c ON c.Nom = p.Catégorie WHERE c.Nom IS NULL "
       u"ORDER BY p.[N°]",
       {"Produit", "Penne", "Mystère"}},
      {u"SELECT c.Nom, p.Produit FROM produits p RIGHT OUTER JOIN {c} c ON p.Catégorie = c.Nom ORDER BY c.Nom, "
       u"p.Produit",
       {"Nom | Produit", "Café | Moulu", "Riz | Basmati", "Riz | Camargue", "Sucre | Null", "Thé | Null"}},
      {u"SELECT p.Produit, r.Allée FROM (produits p INNER JOIN {c} c ON p.Catégorie = c.Nom) LEFT JOIN rayons r "
       u"ON c.Rayon = r.Rayon ORDER BY p.[N°]",
       {"Produit | Allée", "Basmati | 1", "Camargue | 1", "Moulu | 2"}},
      {u"SELECT r.Allée, c.Nom FROM rayons r LEFT JOIN ({c} c LEFT JOIN produits p ON p.Catégorie = c.Nom) "
       u"ON r.Rayon = c.Rayon WHERE p.Produit IS NULL ORDER BY r.Allée, c.Nom",
       {"Allée | Nom", "2 | Thé", "3 | Null"}},
      {u"SELECT p.Produit, c.Rayon FROM produits p, {c} c WHERE p.Catégorie = c.Nom AND p.Prix > 2.75 "
       u"ORDER BY p.Produit",
       {"Produit | Rayon", "Camargue | Salé", "Moulu | Boissons"}},
      {u"SELECT p.Produit FROM produits p INNER JOIN {c} c ON p.Catégorie = c.Nom AND p.Prix < 3",
       {"Produit", "Basmati"}},
      {u"SELECT c.Rayon, COUNT(*), COUNT(p.Produit), SUM(p.Prix) FROM {c} c LEFT JOIN produits p "
       u"ON c.Nom = p.Catégorie GROUP BY c.Rayon",
       {"Rayon | Expr1000 | Expr1001 | Expr1002", "Null | 1 | 0 | Null", "Boissons | 2 | 1 | 4,2500",
        "Salé | 2 | 2 | 5,5000"}},
      {u"SELECT * FROM {c} c INNER JOIN rayons r ON c.Rayon = r.Rayon ORDER BY c.Nom",
       {"Nom | c.Rayon | r.Rayon | Allée", "Café | Boissons | Boissons | 2", "Riz | Salé | Salé | 1",
        "Thé | Boissons | Boissons | 2"}},
      {u"SELECT DISTINCT Rayon FROM {c} INNER JOIN produits ON Nom = produits.Catégorie ORDER BY Rayon",
       {"Rayon", "Boissons", "Salé"}},
      {u"SELECT COUNT(*) FROM produits, rayons, {c}", {"Expr1000", "60"}},
      {u"SELECT c.*, p.Produit FROM produits p INNER JOIN {c} c ON p.Catégorie = c.Nom WHERE p.[N°] = 3",
       {"Nom | Rayon | Produit", "Café | Boissons | Moulu"}},
      {u"SELECT p.Produit, c.Rayon FROM produits p LEFT JOIN {c} c ON p.Catégorie = c.Nom WHERE p.[N°] = 2",
       {"Produit | Rayon", "Camargue | Salé"}},
      {u"SELECT c.Nom, p.Produit FROM {c} c LEFT JOIN produits p ON p.Catégorie = c.Nom WHERE c.Nom = 'riz' "
       u"ORDER BY p.Produit",
       {"Nom | Produit", "Riz | Basmati", "Riz | Camargue"}},
  };
  for (const char16_t* table : {u"catégories", u"catégories_nues"}) {
    for (const Case& c : cases) {
      const std::u16string sql = WithCategories(c.sql, table);
      SCOPED_TRACE(Utf16ToUtf8(sql));
      Result<std::vector<std::string>> rows = Rows(sql);
      ASSERT_TRUE(rows.ok()) << rows.status().message();
      EXPECT_EQ(*rows, c.rows);
      // Through a sort's temporary file, the same rows.
      Result<std::vector<std::string>> small = Rows(sql, 256);
      ASSERT_TRUE(small.ok()) << small.status().message();
      EXPECT_EQ(*small, c.rows);
    }
  }
}

// EXPLAIN names, table by table, the index each is sought by or says it is read whole.
TEST_P(JoinTest, ExplainSaysHowEachTableIsRead) {
  struct Case {
    const char16_t* sql;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {u"EXPLAIN SELECT * FROM produits p INNER JOIN catégories c ON p.Catégorie = c.Nom",
       {"Plan", "« p » : lecture de toute la table", "« c » : par l'index « PrimaryKey »"}},
      {u"EXPLAIN SELECT * FROM produits p INNER JOIN catégories_nues c ON p.Catégorie = c.Nom",
       {"Plan", "« p » : lecture de toute la table", "« c » : lecture de toute la table"}},
      {u"EXPLAIN SELECT * FROM catégories c LEFT JOIN produits p ON c.Nom = p.Produit",
       {"Plan", "« c » : lecture de toute la table", "« p » : lecture de toute la table"}},
      {u"EXPLAIN SELECT * FROM (rayons r LEFT JOIN catégories c ON r.Rayon = c.Rayon) INNER JOIN produits p "
       u"ON p.[N°] = 3",
       {"Plan", "« r » : lecture de toute la table", "« c » : lecture de toute la table",
        "« p » : lecture de toute la table"}},
      {u"EXPLAIN SELECT * FROM rayons, produits WHERE Allée = produits.[N°]",
       {"Plan", "« rayons » : lecture de toute la table", "« produits » : par l'index « PrimaryKey »"}},
      // A WHERE's equality on an indexed column seeks the table that starts the chain.
      {u"EXPLAIN SELECT * FROM produits p INNER JOIN catégories c ON p.Catégorie = c.Nom WHERE p.[N°] = 2",
       {"Plan", "« p » : par l'index « PrimaryKey »", "« c » : par l'index « PrimaryKey »"}},
      {u"EXPLAIN SELECT p.Produit FROM produits AS p WHERE p.[N°] = 2", {"Plan", "« p » : par l'index « PrimaryKey »"}},
      {u"EXPLAIN SELECT Produit FROM produits WHERE [N°] = 2",
       {"Plan", "« produits » : par l'index « PrimaryKey »"}},
      {u"EXPLAIN SELECT Produit FROM produits WHERE Produit = 'Penne'",
       {"Plan", "« produits » : lecture de toute la table"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.sql));
    Result<std::vector<std::string>> rows = Rows(c.sql);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(*rows, c.rows);
  }
}

TEST_P(JoinTest, NamesAreRefusedBeforeARowIsRead) {
  struct Case {
    const char16_t* sql;
    const char* message;
  };
  const Case cases[] = {
      {u"SELECT Rayon FROM catégories c INNER JOIN rayons r ON c.Rayon = r.Rayon",
       "la colonne « Rayon » est dans plusieurs tables de la clause FROM : écrire table.colonne"},
      {u"SELECT c.Nom FROM catégories c INNER JOIN rayons r ON c.Rayon = r.Rayon GROUP BY Rayon",
       "la colonne « Rayon » est dans plusieurs tables de la clause FROM : écrire table.colonne"},
      {u"SELECT x.Nom FROM catégories c, rayons r", "la table « x » de « x.Nom » n'est pas dans la clause FROM"},
      {u"SELECT catégories.Nom FROM catégories c, rayons r",
       "la table « catégories » de « catégories.Nom » n'est pas dans la clause FROM"},
      {u"SELECT c.Nom FROM catégories c INNER JOIN rayons r ON c.Rayon = r.Nom",
       "la colonne « Nom » n'existe pas dans la table « r »"},
      {u"SELECT Allée FROM catégories c INNER JOIN rayons r ON c.Rayon = r.Rayon WHERE Prix > 1",
       "la colonne « Prix » n'existe dans aucune table de la clause FROM"},
      {u"SELECT x.*, r.Allée FROM catégories c, rayons r", "la table « x » de « x.* » n'est pas dans la clause FROM"},
      {u"SELECT * FROM rayons INNER JOIN rayons ON rayons.Rayon = rayons.Rayon",
       "la table « rayons » est nommée deux fois dans la clause FROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.sql));
    EXPECT_EQ(Rows(c.sql).status().message(), c.message);
  }
  for (const char16_t* refused :
       {u"SELECT * FROM a INNER JOIN b", u"SELECT * FROM a JOIN b ON a.x = b.x", u"SELECT * FROM (a, b)",
        u"SELECT * FROM a LEFT JOIN (b ON a.x = b.x)"})
    EXPECT_FALSE(ParseStatement(refused).ok()) << Utf16ToUtf8(refused);
}

TEST_P(JoinTest, AStopAskedEndsAJoin) {
  std::atomic<bool> stop{true};
  db_->StopWhen(&stop);
  for (const char16_t* sql : {u"SELECT p.Produit FROM produits p INNER JOIN catégories c ON p.Catégorie = c.Nom",
                              u"SELECT COUNT(*) FROM produits, rayons"})
    EXPECT_EQ(Rows(sql).status().code(), Code::kCancelled) << Utf16ToUtf8(sql);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, JoinTest, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const ::testing::TestParamInfo<JetVersion>& info) {
                           return info.param == JetVersion::kJet3 ? std::string("Jet3") : std::string("Jet4");
                         });

}  // namespace
}  // namespace zorpa::jet
