#include "platform/jet/query/sql_select_query.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/sales_file.h"

namespace zorpa::jet {
namespace {

constexpr int kRows = 3000, kValues = 500;

// The text of row n: one of kValues values, in capitals in the even rows.
std::string TextOf(int n) { return (n % 2 ? "v" : "V") + std::to_string(n % kValues); }

// The rows of the SELECT `sql` on `db`, each as its values' texts joined by `separator`.
Result<std::vector<std::string>> RowsOf(Database& db, const char16_t* sql, const char* separator, double now,
                                        size_t sort_memory) {
  ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
  auto* query = std::get_if<QueryStatement>(&parsed.statement);
  if (!query) return Status::InvalidArgument("not a fuller SELECT");
  std::vector<std::string> rows;
  QueryOutput output;
  output.columns = [](const std::vector<std::u16string>&) { return Status::Ok(); };
  output.row = [&](const std::vector<Value>& r) {
    std::string line;
    for (const Value& v : r)
      line += (line.empty() ? "" : separator) + (v.kind() == Value::Kind::kText ? Utf16ToUtf8(v.text()) : DescribeValue(v));
    rows.push_back(line);
    return Status::Ok();
  };
  ZORPA_RETURN_IF_ERROR(RunQuery(db, *query, {}, now, output, sort_memory));
  return rows;
}

class RunQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::NewDatabase("/q.mdb", JetVersion::kJet4, &env_);
    ASSERT_TRUE(db_);
    Status made = db_->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement create, ParseStatement(u"CREATE TABLE t (n LONG, a TEXT(20))"));
      ZORPA_RETURN_IF_ERROR(RunDefinition(*db_, create.statement).status());
      for (int n = 0; n < kRows; ++n) {
        ZORPA_ASSIGN_OR_RETURN(ParsedStatement insert,
                               ParseStatement(Utf8ToUtf16("INSERT INTO t VALUES (" + std::to_string(n) + ", '" +
                                                          TextOf(n) + "')")));
        ZORPA_RETURN_IF_ERROR(RunChange(*db_, insert.statement, ChangeContext{}).status());
      }
      return Status::Ok();
    });
    ASSERT_TRUE(made.ok()) << made.message();
  }

  // The rows of `sql`, each as its values' texts joined by commas.
  Result<std::vector<std::string>> Rows(const char16_t* sql, size_t sort_memory = kSortMemory) {
    return RowsOf(*db_, sql, ",", 0, sort_memory);
  }

  testing::MemoryEnv env_;
  std::unique_ptr<Database> db_;
};

// Texts equal but for letter case are one value: DISTINCT keeps the first
// row of each in the order read, GROUP BY orders its groups by value and
// shows each as its first row has it.
TEST_F(RunQueryTest, ManyRowsFoldIntoTheirValues) {
  Result<std::vector<std::string>> distinct = Rows(u"SELECT DISTINCT a FROM t");
  ASSERT_TRUE(distinct.ok()) << distinct.status().message();
  ASSERT_EQ(distinct->size(), size_t(kValues));
  for (int k = 0; k < kValues; ++k) EXPECT_EQ((*distinct)[size_t(k)], TextOf(k));

  Result<std::vector<std::string>> groups = Rows(u"SELECT a, COUNT(*), MIN(n), MAX(a) FROM t GROUP BY a");
  ASSERT_TRUE(groups.ok()) << groups.status().message();
  ASSERT_EQ(groups->size(), size_t(kValues));
  // By value: V0, v1, v10, v100, v101 ... as the text order has them.
  EXPECT_EQ(groups->front(), "V0,6,0,V0");
  EXPECT_EQ((*groups)[1], "v1,6,1,v1");
  EXPECT_EQ((*groups)[2], "V10,6,10,V10");
  EXPECT_EQ((*groups)[3], "V100,6,100,V100");

  Result<std::vector<std::string>> down = Rows(u"SELECT DISTINCT TOP 3 a FROM t ORDER BY a DESC");
  ASSERT_TRUE(down.ok()) << down.status().message();
  EXPECT_EQ(*down, (std::vector<std::string>{"v99", "V98", "v97"}));
}

// With a sort's memory of a few kilobytes, its rows go through a temporary
// file in dozens of runs, and all but the first groups are worked out from
// it: the result is the one made in memory.
TEST_F(RunQueryTest, ASortThroughItsFileGivesWhatOneInMemoryGives) {
  for (const char16_t* sql :
       {u"SELECT DISTINCT a FROM t", u"SELECT DISTINCT a, Len(a) FROM t ORDER BY Len(a) DESC",
        u"SELECT n, a & '' FROM t ORDER BY a, n DESC", u"SELECT TOP 10 a & '' FROM t ORDER BY a",
        u"SELECT DISTINCT TOP 7 a FROM t", u"SELECT a, COUNT(*) AS k FROM t GROUP BY a ORDER BY COUNT(*), a DESC",
        u"SELECT a, COUNT(*), MIN(n), MAX(a), SUM(n), AVG(n) FROM t GROUP BY a",
        u"SELECT n, COUNT(a) FROM t GROUP BY n", u"SELECT a, IIf(n > 200, 'tard', 'tôt') FROM t GROUP BY a",
        u"SELECT COUNT(*), MIN(a) FROM t"}) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    Result<std::vector<std::string>> in_memory = Rows(sql), through_file = Rows(sql, 2048);
    ASSERT_TRUE(in_memory.ok()) << in_memory.status().message();
    ASSERT_TRUE(through_file.ok()) << through_file.status().message();
    EXPECT_FALSE(in_memory->empty());
    EXPECT_EQ(*through_file, *in_memory);
  }
}

// A stop asked ends the query with Interrupted(), whether it was reading,
// grouping, sorting or handing its rows on.
TEST_F(RunQueryTest, AStopAskedEndsTheQuery) {
  std::atomic<bool> stop{true};
  db_->StopWhen(&stop);
  for (const char16_t* sql : {u"SELECT DISTINCT a FROM t", u"SELECT a, COUNT(*) FROM t GROUP BY a",
                              u"SELECT n * 2 FROM t ORDER BY a", u"SELECT n * 2 FROM t"}) {
    Result<std::vector<std::string>> rows = Rows(sql);
    EXPECT_EQ(rows.status().code(), Code::kCancelled) << Utf16ToUtf8(sql);
  }
  stop = false;
  Result<ParsedStatement> parsed = ParseStatement(u"SELECT DISTINCT n * 2 FROM t ORDER BY n DESC");
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  size_t given = 0;
  QueryOutput output;
  output.columns = [](const std::vector<std::u16string>&) { return Status::Ok(); };
  output.row = [&](const std::vector<Value>&) {
    if (++given == 10) stop = true;
    return Status::Ok();
  };
  Status run = RunQuery(*db_, std::get<QueryStatement>(parsed->statement), {}, 0, output);
  EXPECT_EQ(run.code(), Code::kCancelled);
  EXPECT_EQ(given, 10u);
}


// The rows of `sql` over a small table of Currency prices, on a Jet 3 and a
// Jet 4 file, each row as its values' texts joined by commas.
Result<std::vector<std::string>> PriceRows(JetVersion version, const char16_t* sql) {
  testing::MemoryEnv env;
  std::unique_ptr<Database> db = testing::NewDatabase("/p.mdb", version, &env);
  if (!db) return Status::IoError("no database");
  ZORPA_RETURN_IF_ERROR(db->Write([&]() -> Status {
    for (const char16_t* statement :
         {u"CREATE TABLE p (g TEXT(10), prix CURRENCY)", u"INSERT INTO p VALUES ('a', 497.4501)",
          u"INSERT INTO p VALUES ('a', 497.4501)", u"INSERT INTO p VALUES ('a', 497.4501)",
          u"INSERT INTO p VALUES ('b', 0.0001)", u"INSERT INTO p VALUES ('b', 0.0002)",
          u"INSERT INTO p VALUES ('c', 0.0001)", u"INSERT INTO p VALUES ('c', 0.0004)",
          u"INSERT INTO p VALUES ('d', -0.0001)", u"INSERT INTO p VALUES ('d', -0.0002)",
          u"INSERT INTO p VALUES ('e', 1)", u"INSERT INTO p VALUES ('e', 2)", u"INSERT INTO p VALUES ('e', 2)",
          u"INSERT INTO p VALUES ('f', NULL)"}) {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(statement));
      if (std::holds_alternative<CreateTableStatement>(parsed.statement)) {
        ZORPA_RETURN_IF_ERROR(RunDefinition(*db, parsed.statement).status());
      } else {
        ZORPA_RETURN_IF_ERROR(RunChange(*db, parsed.statement, ChangeContext{}).status());
      }
    }
    return Status::Ok();
  }));
  // 45658.5 is 2025-01-01 at noon.
  return RowsOf(*db, sql, " | ", 45658.5, kSortMemory);
}

struct PriceCase {
  const char16_t* sql;
  std::vector<std::string> rows;
};

// Each case's rows over the prices, on a Jet 3 and a Jet 4 file.
template <size_t N>
void ExpectPriceRows(const PriceCase (&cases)[N]) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (const PriceCase& c : cases) {
      SCOPED_TRACE(Utf16ToUtf8(c.sql));
      Result<std::vector<std::string>> rows = PriceRows(version, c.sql);
      ASSERT_TRUE(rows.ok()) << rows.status().message();
      EXPECT_EQ(*rows, c.rows);
    }
  }
}

// The average of a Currency is a Currency, its half rounded to even as Jet
// rounds a Currency, not a Double; a Long's average stays a Double, and a
// SELECT without FROM works its list out once.
TEST(RunQueryForms, AveragesAndListsWithoutTable) {
  const PriceCase cases[] = {
      {u"SELECT g, AVG(prix), SUM(prix) FROM p GROUP BY g",
       {"a | 497,4501 | 1492,3503", "b | 0,0002 | 0,0003", "c | 0,0002 | 0,0005", "d | -0,0002 | -0,0003",
        "e | 1,6667 | 5,0000", "f | Null | Null"}},
      {u"SELECT AVG(prix) FROM p WHERE g = 'a'", {"497,4501"}},
      {u"SELECT AVG(Len(g)), COUNT(prix) FROM p", {"1 | 12"}},
      {u"SELECT 1", {"1"}},
      {u"SELECT 1 + 2 AS trois, 'a' & 'b', Date(), Now()", {"3 | ab | 01/01/2025 00:00:00 | 01/01/2025 12:00:00"}},
      {u"SELECT COUNT(*)", {"1"}},
  };
  ExpectPriceRows(cases);
  Result<std::vector<std::string>> named = PriceRows(JetVersion::kJet4, u"SELECT prix + 1");
  EXPECT_EQ(named.status().message(), "« prix » : un SELECT sans FROM ne peut pas nommer de colonne");
  for (const char16_t* refused : {u"SELECT *", u"SELECT 1 WHERE 1 = 1"})
    EXPECT_FALSE(ParseStatement(refused).ok()) << Utf16ToUtf8(refused);
}

// A condition's operands may be any expression, on either side of each
// predicate, with Jet's precedence; a NULL inside one leaves the comparison
// unknown, so that NOT does not take the row either.
TEST(RunQueryForms, ConditionsOverExpressions) {
  const PriceCase cases[] = {
      {u"SELECT COUNT(*) FROM p WHERE prix * 2 > 4", {"3"}},
      {u"SELECT DISTINCT g FROM p WHERE UCase(g) & 'x' = 'Ex' AND prix = 1", {"e"}},
      {u"SELECT DISTINCT g FROM p WHERE prix + 1 BETWEEN 2 AND 1 + 1 + 1", {"e"}},
      {u"SELECT DISTINCT g FROM p WHERE Len(g) + prix IN (2, 3)", {"e"}},
      {u"SELECT DISTINCT g FROM p WHERE g & 'z' LIKE 'f*'", {"f"}},
      {u"SELECT DISTINCT g FROM p WHERE prix * 2 IS NULL", {"f"}},
      {u"SELECT COUNT(*) FROM p WHERE NOT (prix - 1 > 0)", {"7"}},
      {u"SELECT COUNT(*) FROM p WHERE prix = (1 + 1)", {"2"}},
      {u"SELECT COUNT(*) FROM p WHERE prix = 1 + 1 * 1 AND g = 'e'", {"2"}},
      {u"SELECT COUNT(*) FROM p WHERE Date() > #2000-01-01#", {"13"}},
      {u"SELECT DISTINCT x.g, y.g FROM p AS x, p AS y WHERE x.prix = y.prix * 2 ORDER BY x.g, y.g",
       {"b | b", "b | c", "c | b", "d | d", "e | e"}},
      {u"SELECT x.g FROM p AS x INNER JOIN p AS y ON x.prix = y.prix / 2 WHERE x.g = 'e'", {"e", "e"}},
  };
  ExpectPriceRows(cases);
  Result<std::vector<std::string>> mismatch = PriceRows(JetVersion::kJet4, u"SELECT DISTINCT g FROM p WHERE g & 'x' > 1");
  EXPECT_FALSE(mismatch.ok());
}

using DistinctRowTest = testing::SalesFileTest;

// DISTINCTROW keeps one row per row of the tables the list reads: both Anas,
// each once however many orders she has; with one table, it changes nothing.
TEST_P(DistinctRowTest, RowsAreToldApartByTheirTables) {
  ExpectRows(std::vector<testing::SelectCase>{
      {u"SELECT DISTINCTROW c.nom FROM clients c INNER JOIN commandes o ON o.client = c.id ORDER BY c.nom",
       {"nom", "Ana", "Ana", "Bob"}},
      {u"SELECT DISTINCT c.nom FROM clients c INNER JOIN commandes o ON o.client = c.id ORDER BY c.nom",
       {"nom", "Ana", "Bob"}},
      {u"SELECT DISTINCTROW c.nom, o.n FROM clients c INNER JOIN commandes o ON o.client = c.id WHERE c.id = 1 "
       u"ORDER BY o.n",
       {"nom | n", "Ana | 10", "Ana | 11"}},
      {u"SELECT DISTINCTROW ville FROM clients ORDER BY ville", {"ville", "Null", "Lyon", "Lyon", "Nice", "Paris"}},
  });
}

INSTANTIATE_TEST_SUITE_P(EachFormat, DistinctRowTest, testing::kEachFileKind, testing::FileKindParamName);

}  // namespace
}  // namespace zorpa::jet
