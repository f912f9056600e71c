#include "platform/jet/query/subquery.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/sales_file.h"

namespace zorpa::jet {
namespace {

using testing::SelectCase;
using SubqueryTest = testing::SalesFileTest;

// SQLite's SQL too: SQLite gives the same rows.
const SelectCase kCases[] = {
    {u"SELECT nom FROM clients WHERE id IN (SELECT client FROM commandes) ORDER BY id", {"nom", "Ana", "Bob", "Ana"}},
    // A NULL among the values: x NOT IN (…) is never true.
    {u"SELECT nom FROM clients WHERE id NOT IN (SELECT client FROM commandes)", {"nom"}},
    {u"SELECT nom FROM clients WHERE NOT id IN (SELECT client FROM commandes WHERE client IS NOT NULL) ORDER BY id",
     {"nom", "Cy", "Dé"}},
    {u"SELECT c.nom FROM clients AS c WHERE EXISTS (SELECT * FROM commandes WHERE client = c.id) ORDER BY c.nom, c.id",
     {"nom", "Ana", "Ana", "Bob"}},
    {u"SELECT nom FROM clients WHERE NOT EXISTS (SELECT 1 FROM commandes WHERE commandes.client = clients.id) "
     u"ORDER BY id",
     {"nom", "Cy", "Dé"}},
    {u"SELECT nom, (SELECT SUM(montant) FROM commandes WHERE client = clients.id) AS total FROM clients ORDER BY id",
     {"nom | total", "Ana | 12,0000", "Bob | 7,0000", "Cy | Null", "Dé | Null", "Ana | 2,0000"}},
    {u"SELECT n FROM commandes WHERE montant > (SELECT AVG(montant) FROM commandes) ORDER BY n",
     {"n", "10", "11", "14"}},
    // The order with no client meets no row of its own: MAX is NULL there.
    {u"SELECT n FROM commandes AS o WHERE montant = (SELECT MAX(montant) FROM commandes WHERE client = o.client) "
     u"ORDER BY n",
     {"n", "11", "14", "15"}},
    {u"SELECT (SELECT COUNT(*) FROM clients) AS clients, (SELECT MAX(n) FROM commandes) AS dernière",
     {"clients | dernière", "5 | 15"}},
    {u"SELECT nom FROM clients ORDER BY (SELECT COUNT(*) FROM commandes WHERE commandes.client = clients.id) DESC, id",
     {"nom", "Ana", "Bob", "Ana", "Cy", "Dé"}},
    {u"SELECT nom FROM clients WHERE id IN (SELECT client FROM commandes WHERE n = 12 UNION SELECT 3 FROM clients) "
     u"ORDER BY nom",
     {"nom", "Bob", "Cy"}},
};

TEST_P(SubqueryTest, EachFormGivesItsRows) {
  ExpectRows(kCases);
  // Texts equal but for letter case meet, as everywhere in Jet (not in SQLite).
  ExpectRows(std::vector<SelectCase>{
      {u"SELECT n FROM commandes WHERE client IN (SELECT id FROM clients WHERE ville = 'LYON') ORDER BY n",
       {"n", "10", "11"}},
      {u"SELECT nom, IIf(id IN (SELECT client FROM commandes), 'oui', 'non') AS acheteur FROM clients ORDER BY id",
       {"nom | acheteur", "Ana | oui", "Bob | oui", "Cy | non", "Dé | non", "Ana | oui"}}});
}

// Comparisons with ANY, SOME and ALL, which SQLite does not have: over no
// value, ALL holds and ANY does not; a NULL leaves <> ALL unknown.
TEST_P(SubqueryTest, QuantifiedComparisonsHoldForOneOrEachValue) {
  ExpectRows(std::vector<SelectCase>{
      {u"SELECT n FROM commandes WHERE montant > ALL (SELECT montant FROM commandes WHERE client = 2) ORDER BY n",
       {"n", "10", "11"}},
      {u"SELECT nom FROM clients WHERE id = ANY (SELECT client FROM commandes) ORDER BY id",
       {"nom", "Ana", "Bob", "Ana"}},
      {u"SELECT nom FROM clients WHERE id <> ALL (SELECT client FROM commandes)", {"nom"}},
      {u"SELECT nom FROM clients WHERE id <> ALL (SELECT client FROM commandes WHERE client IS NOT NULL) ORDER BY id",
       {"nom", "Cy", "Dé"}},
      {u"SELECT COUNT(*) AS n FROM clients WHERE id > SOME (SELECT client FROM commandes WHERE n > 99)", {"n", "0"}},
      {u"SELECT COUNT(*) AS n FROM clients WHERE id > ALL (SELECT client FROM commandes WHERE n > 99)", {"n", "5"}},
  });
}

TEST_P(SubqueryTest, AgreesWithSqlite) { ExpectSqliteAgrees(kCases); }

TEST_P(SubqueryTest, ExplainShowsTheSubqueryIndexSeek) {
  ExpectRows(std::vector<SelectCase>{
      {u"EXPLAIN SELECT nom FROM clients AS c WHERE EXISTS (SELECT * FROM commandes WHERE client = c.id)",
       {"Plan", "« c » : lecture de toute la table",
        "sous-requête « (SELECT * FROM commandes WHERE client = c.id) » : « commandes » : par l'index "
        "« commandes_client »"}}});
}

TEST_P(SubqueryTest, WrongShapesAreRefusedByName) {
  const struct {
    const char16_t* sql;
    const char* message;  // a part of it
  } cases[] = {
      {u"SELECT nom FROM clients WHERE id = (SELECT client FROM commandes)",
       "cette sous-requête peut retourner au plus un enregistrement : « (SELECT client FROM commandes) »"},
      {u"SELECT nom FROM clients WHERE id IN (SELECT client, n FROM commandes)", "donne 2 colonnes"},
      {u"SELECT nom FROM clients WHERE EXISTS (SELECT * FROM absente)", "absente"},
  };
  for (const auto& c : cases) {
    Result<std::vector<std::string>> got = testing::SelectRows(*db_, c.sql);
    ASSERT_FALSE(got.ok()) << Utf16ToUtf8(c.sql);
    EXPECT_NE(got.status().message().find(c.message), std::string::npos) << got.status().message();
  }
}

// UPDATE and DELETE find every row before they change one: their subqueries
// read the tables as they were, even the table being changed.
TEST_P(SubqueryTest, ChangesTakeThemInTheirWhere) {
  const struct {
    const char16_t* change;
    SelectCase after;
  } cases[] = {
      {u"DELETE FROM commandes WHERE montant < (SELECT MAX(montant) FROM commandes WHERE client = 1)",
       {u"SELECT n FROM commandes ORDER BY n", {"n", "11"}}},
      {u"UPDATE clients SET nom = nom & '+' WHERE EXISTS (SELECT * FROM commandes WHERE client = clients.id AND "
       u"montant > 3)",
       {u"SELECT nom FROM clients ORDER BY id", {"nom", "Ana+", "Bob+", "Cy", "Dé", "Ana"}}},
      {u"DELETE FROM clients WHERE id NOT IN (SELECT client FROM commandes WHERE client IS NOT NULL)",
       {u"SELECT id FROM clients ORDER BY id", {"id", "1", "2", "5"}}},
  };
  for (const auto& c : cases) {
    db_.reset();  // a new file for each change
    ASSERT_TRUE(env_.Remove("/ventes").ok());
    db_ = testing::NewSalesFile(GetParam(), &env_);
    ASSERT_TRUE(db_);
    Status changed = db_->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(c.change));
      return RunChange(*db_, parsed.statement, ChangeContext{}).status();
    });
    ASSERT_TRUE(changed.ok()) << Utf16ToUtf8(c.change) << ": " << changed.message();
    ExpectRows(std::vector<SelectCase>{c.after});
    testing::ExpectCheckClean(*db_);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, SubqueryTest, testing::kEachFileKind, testing::FileKindParamName);

}  // namespace
}  // namespace zorpa::jet
