#include "platform/jet/db/saved_queries.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

SavedQuery Query(std::vector<SavedQueryRow> rows) {
  SavedQuery q;
  q.name = u"q";
  uint32_t order = 0;
  for (SavedQueryRow& r : rows) r.order = ++order;
  q.rows = std::move(rows);
  return q;
}

SavedQueryRow Row(int attribute, std::u16string expression, std::u16string name1 = u"", std::u16string name2 = u"",
                  int flag = 0) {
  SavedQueryRow r;
  r.attribute = attribute;
  r.expression = std::move(expression);
  r.name1 = std::move(name1);
  r.name2 = std::move(name2);
  r.flag = flag;
  return r;
}

// Rows as Access writes them for each form of query, and the text its SQL view shows.
TEST(SavedQueries, SqlIsRebuiltFromTheRows) {
  const struct {
    const char* what;
    SavedQuery query;
    const char* sql;
    const char* kind;
  } cases[] = {
      {"parameters, TOP, DISTINCTROW, names in brackets, order",
       Query({Row(2, u"", u"Date de début", u"", 8), Row(2, u"", u"n", u"", 4), Row(3, u"", u"10", u"", 8),
              Row(5, u"", u"Détails commande", u"d"), Row(6, u"d.[Prix unitaire]", u"Prix"),
              Row(8, u"d.Date >= [Date de début]"), Row(11, u"d.[Prix unitaire]", u"D"), Row(11, u"d.N°")}),
       "PARAMETERS [Date de début] DateTime, n Long;\n"
       "SELECT DISTINCTROW TOP 10 d.[Prix unitaire] AS Prix\nFROM [Détails commande] AS d\n"
       "WHERE d.Date >= [Date de début]\nORDER BY d.[Prix unitaire] DESC, d.N°;",
       "paramétrée"},
      {"joins nested as Access writes them, group by, having",
       Query({Row(3, u"", u"", u"", 1), Row(5, u"", u"a"), Row(5, u"", u"b"), Row(5, u"", u"c"), Row(5, u"", u"e"),
              Row(6, u"Count(*)", u"n"), Row(7, u"a.k = b.k", u"a", u"b", 1), Row(7, u"b.j = c.j", u"b", u"c", 2),
              Row(7, u"b.l = c.l", u"b", u"c", 2), Row(9, u"a.x"), Row(9, u"a.y"), Row(10, u"Count(*) > 1")}),
       "SELECT *, Count(*) AS n\nFROM (a INNER JOIN b ON a.k = b.k) LEFT JOIN c ON b.j = c.j AND b.l = c.l, e\n"
       "GROUP BY a.x, a.y\nHAVING Count(*) > 1;",
       "sélection"},
      {"make-table", Query({Row(1, u"", u"Copie", u"", 2), Row(3, u"", u"", u"", 1), Row(5, u"", u"t")}),
       "SELECT * INTO Copie\nFROM t;", "action"},
      {"append from a select",
       Query({Row(1, u"", u"cible", u"", 3), Row(5, u"", u"t"), Row(6, u"t.a", u"", u"x"), Row(6, u"t.b", u"", u"y"),
              Row(8, u"t.a > 0")}),
       "INSERT INTO cible ( x, y )\nSELECT t.a, t.b\nFROM t\nWHERE t.a > 0;", "action"},
      {"delete of one table's rows", Query({Row(1, u"", u"", u"", 5), Row(5, u"", u"t"), Row(6, u"t.*")}),
       "DELETE t.*\nFROM t;", "action"},
      {"union text kept whole", Query({Row(1, u"SELECT a FROM t UNION SELECT a FROM u;", u"", u"", 9)}),
       "SELECT a FROM t UNION SELECT a FROM u;", "union"},
      {"pass-through", Query({Row(1, u"EXEC p", u"", u"", 8)}), "EXEC p", "SQL direct"},
  };
  for (const auto& c : cases) {
    Result<std::u16string> sql = SavedQuerySql(c.query);
    ASSERT_TRUE(sql.ok()) << c.what << ": " << sql.status().message();
    EXPECT_EQ(Utf16ToUtf8(*sql), c.sql) << c.what;
    EXPECT_EQ(SavedQueryKind(c.query), c.kind) << c.what;
  }
  Result<std::u16string> crosstab = SavedQuerySql(Query({Row(1, u"", u"", u"", 6)}));
  EXPECT_EQ(crosstab.status().code(), Code::kNotSupported);
  Result<std::u16string> empty_union = SavedQuerySql(Query({Row(1, u"", u"", u"", 9)}));
  EXPECT_EQ(empty_union.status().code(), Code::kCorrupt);
}

// The queries Access saved in a sample: every one read, kinds and texts as its rows say.
TEST(SavedQueriesOfAccess, AreReadFromMSysQueries) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  OpenOptions options;
  options.read_only = true;
  Result<std::unique_ptr<Database>> db = Database::Open(dir + "/ace/deleted_overflow2007.accdb", options);
  if (!db.ok() && db.status().code() == Code::kNotSupported) GTEST_SKIP() << "skipped: " << db.status().message();
  ASSERT_TRUE(db.ok()) << db.status().message();
  Result<std::vector<SavedQuery>> queries = ReadSavedQueries(**db);
  ASSERT_TRUE(queries.ok()) << queries.status().message();
  ASSERT_EQ(queries->size(), 16u);
  std::map<std::string, std::string> kinds, texts;
  for (const SavedQuery& q : *queries) {
    Result<std::u16string> sql = SavedQuerySql(q);
    ASSERT_TRUE(sql.ok()) << Utf16ToUtf8(q.name) << ": " << sql.status().message();
    kinds[Utf16ToUtf8(q.name)] = SavedQueryKind(q);
    texts[Utf16ToUtf8(q.name)] = Utf16ToUtf8(*sql);
  }
  EXPECT_EQ(kinds["CreateCustomerTable"], "définition de données");
  EXPECT_EQ(texts["CreateRestaurantItemsTable"],
            "CREATE TABLE RestaurantItems (\r\nID COUNTER(1,1) PRIMARY KEY,\r\nItemName CHAR(30),\r\nPrice CURRENCY);");
  EXPECT_EQ(kinds["UpdatePremium"], "action");
  EXPECT_EQ(texts["UpdatePremium"],
            "UPDATE Customer SET premium = true\n"
            "WHERE numberVisits > 25 OR (numberVisits > 4 AND moneySpent / numberVisits > 100);");
  EXPECT_EQ(texts["Insert Customer 1"],
            "INSERT INTO Customer\nVALUES (6, 'John', 'Smith', '1111111111', '356 W East RD Olympia, WA', '99999', 0, 0, "
            "FALSE);");
  EXPECT_EQ(texts["AssignDeliveryBoysOnline"],
            "UPDATE OnlineOrder AS O, DeliveryBoy AS D SET DeliveryBoyID = D.ID\nWHERE O.zipCode = D.zipCode;");
  EXPECT_EQ(kinds["GetDriversAssignedToOnlineOrders"], "sélection");
  EXPECT_EQ(texts["GetDriversAssignedToOnlineOrders"],
            "SELECT DISTINCT DeliveryBoy.Name\n"
            "FROM OnlineOrder INNER JOIN DeliveryBoy ON OnlineOrder.zipCode = DeliveryBoy.zipCode;");
  EXPECT_EQ(texts["MatchCustomersToPhoneOrders"],
            "SELECT Customer.fname, Customer.ID, PhoneOrder.ID\n"
            "FROM Customer LEFT JOIN PhoneOrder ON Customer.ID = PhoneOrder.CustomerID;");
  EXPECT_EQ(texts["GetItemsWithPeopleWhoOrderedThem"],
            "SELECT O.customerID, I.ItemName\nFROM InStoreOrder AS O RIGHT JOIN RestaurantItems AS I ON O.ItemID = I.ID;");
  EXPECT_EQ(texts["GetOnlineOrderInfo"],
            "SELECT D.Name, D.ID, C.fname, C.ID, O.ID\nFROM DeliveryBoy AS D, Customer AS C, OnlineOrder AS O\n"
            "WHERE O.customerID = C.ID AND O.DeliveryBoyID = D.ID;");
}

TEST(SavedQueries, AFileWithoutAnyHasNone) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  for (const char* file : {"/jet3/types97.mdb", "/jet4/sample2000.mdb"}) {
    OpenOptions options;
    options.read_only = true;
    Result<std::unique_ptr<Database>> db = Database::Open(dir + file, options);
    ASSERT_TRUE(db.ok()) << db.status().message();
    Result<std::vector<SavedQuery>> queries = ReadSavedQueries(**db);
    ASSERT_TRUE(queries.ok()) << queries.status().message();
    EXPECT_TRUE(queries->empty()) << file;
  }
}

}  // namespace
}  // namespace zorpa::jet
