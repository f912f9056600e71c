#include "platform/jet/query/derived_table.h"

#include <gtest/gtest.h>

#include "platform/jet/testing/sales_file.h"

namespace zorpa::jet {
namespace {

using testing::SelectCase;
using DerivedTableTest = testing::SalesFileTest;

// SQLite's SQL too: SQLite gives the same rows.
const SelectCase kCases[] = {
    {u"SELECT c.nom, t.total FROM clients c INNER JOIN (SELECT client, SUM(montant) AS total FROM commandes "
     u"GROUP BY client) AS t ON t.client = c.id ORDER BY c.nom, t.total",
     {"nom | total", "Ana | 2,0000", "Ana | 12,0000", "Bob | 7,0000"}},
    {u"SELECT COUNT(*) AS villes FROM (SELECT DISTINCT ville FROM clients) AS v", {"villes", "4"}},
    {u"SELECT nom FROM clients WHERE ville = 'Lyon' UNION SELECT nom FROM clients WHERE id < 3 ORDER BY nom",
     {"nom", "Ana", "Bob", "Cy"}},
    {u"SELECT nom FROM clients WHERE ville = 'Lyon' UNION ALL SELECT nom FROM clients WHERE id < 3 ORDER BY nom",
     {"nom", "Ana", "Ana", "Bob", "Cy"}},
    // The names are the first SELECT's; ORDER BY orders the whole.
    {u"SELECT id AS k FROM clients UNION SELECT client FROM commandes ORDER BY k DESC",
     {"k", "5", "4", "3", "2", "1", "Null"}},
};

TEST_P(DerivedTableTest, EachFormGivesItsRows) {
  ExpectRows(kCases);
  // UNION drops what the parts before it gave too; texts equal but for
  // letter case are one (not in SQLite), the first met kept.
  ExpectRows(std::vector<SelectCase>{
      {u"SELECT ville FROM clients UNION ALL SELECT 'Paris' FROM clients WHERE id = 1 UNION SELECT 'LYON' FROM "
       u"clients ORDER BY ville",
       {"ville", "Null", "Lyon", "Nice", "Paris"}},
      // Numbers met by texts in one column become texts, as Jet makes them.
      {u"SELECT id FROM clients WHERE id < 3 UNION SELECT nom FROM clients WHERE id < 3 UNION SELECT '1' FROM clients "
       u"ORDER BY id",
       {"id", "1", "2", "Ana", "Bob"}},
      {u"SELECT x FROM (SELECT id AS x FROM clients UNION ALL SELECT ville FROM clients) AS u WHERE x >= 'N' ORDER BY x",
       {"x", "Nice", "Paris"}}});
}

TEST_P(DerivedTableTest, AgreesWithSqlite) { ExpectSqliteAgrees(kCases); }

TEST_P(DerivedTableTest, UnequalUnionPartsAreRefused) {
  Result<std::vector<std::string>> got = testing::SelectRows(*db_, u"SELECT nom FROM clients UNION SELECT nom, id FROM clients");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.status().message().find("les SELECT de l'UNION donnent 1 et 2 colonnes"), std::string::npos)
      << got.status().message();
}

INSTANTIATE_TEST_SUITE_P(EachFormat, DerivedTableTest, testing::kEachFileKind, testing::FileKindParamName);

}  // namespace
}  // namespace zorpa::jet
