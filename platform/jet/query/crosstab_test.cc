#include "platform/jet/query/crosstab.h"

#include <gtest/gtest.h>

#include "platform/jet/testing/sales_file.h"

namespace zorpa::jet {
namespace {

using testing::SelectCase;
using CrosstabTest = testing::SalesFileTest;

TEST_P(CrosstabTest, EachFormGivesItsRows) {
  ExpectRows(std::vector<SelectCase>{
      // A column per value met, in order, NULL first as « <> »; a row per group.
      {u"TRANSFORM SUM(montant) SELECT client FROM commandes WHERE n < 14 GROUP BY client PIVOT n",
       {"client | 10 | 11 | 12 | 13", "Null | Null | Null | Null | 1,0000", "1 | 5,0000 | 7,0000 | Null | Null",
        "2 | Null | Null | 3,0000 | Null"}},
      {u"TRANSFORM COUNT(*) SELECT ville FROM clients GROUP BY ville PIVOT nom",
       {"ville | Ana | Bob | Cy | Dé", "Null | Null | Null | Null | 1", "Lyon | 1 | Null | 1 | Null",
        "Nice | 1 | Null | Null | Null", "Paris | Null | 1 | Null | Null"}},
      // The SELECT's own aggregates count every row of the group; IN fixes
      // the columns and their order, a value it leaves out has none.
      {u"TRANSFORM SUM(o.montant) AS Somme SELECT c.nom, COUNT(*) AS commandes FROM clients c INNER JOIN commandes o "
       u"ON o.client = c.id GROUP BY c.nom ORDER BY c.nom DESC PIVOT IIf(o.montant > 4, 'gros', 'petit') IN "
       u"('petit', 'moyen', 'gros')",
       {"nom | commandes | petit | moyen | gros", "Bob | 2 | 7,0000 | Null | Null",
        "Ana | 3 | 2,0000 | Null | 12,0000"}},
      // Any expression of aggregates in the cells; the pivot's values sort as
      // numbers (7 before 10), not as their texts.
      {u"TRANSFORM MAX(n) - MIN(n) SELECT client FROM commandes WHERE client IS NOT NULL GROUP BY client PIVOT "
       u"12 - client",
       {"client | 7 | 10 | 11", "1 | Null | Null | 1", "2 | Null | 2 | Null", "5 | 0 | Null | Null"}},
  });
}

TEST_P(CrosstabTest, AGroupBYIsRequired) {
  Result<std::vector<std::string>> got =
      testing::SelectRows(*db_, u"TRANSFORM SUM(montant) SELECT client FROM commandes PIVOT n");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.status().message().find("TRANSFORM demande un GROUP BY"), std::string::npos) << got.status().message();
}

INSTANTIATE_TEST_SUITE_P(EachFormat, CrosstabTest, testing::kEachFileKind, testing::FileKindParamName);

}  // namespace
}  // namespace zorpa::jet
