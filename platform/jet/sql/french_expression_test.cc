#include "platform/jet/sql/french_expression.h"

#include <gtest/gtest.h>

namespace zorpa::jet {
namespace {

TEST(FrenchExpressionTest, ShowsNumbersAndListsAsAccessDoesInFrench) {
  const struct {
    const char16_t* stored;
    const char16_t* shown;
  } cases[] = {
      {u"[Prix HT]*1.055", u"[Prix HT]*1,055"},
      {u"IIf([Salary]>1000.5,\"riche, très\",\"non\")", u"IIf([Salary]>1000,5;\"riche, très\";\"non\")"},
      {u"[Tarif 1.5]+.5", u"[Tarif 1.5]+,5"},
      {u"[Table1].[Prix]*2", u"[Table1].[Prix]*2"},
      {u"#2021-06-14 12:45:00.5# + 1", u"#2021-06-14 12:45:00.5# + 1"},
      {u"\"a \"\"1.5\"\" b\" & [x]", u"\"a \"\"1.5\"\" b\" & [x]"},
      {u"[LastName] & \", \" & [FirstName]", u"[LastName] & \", \" & [FirstName]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrenchExpression(c.stored), c.shown);
}

}  // namespace
}  // namespace zorpa::jet
