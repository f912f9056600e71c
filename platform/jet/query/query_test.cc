#include "platform/jet/query/query.h"

#include <gtest/gtest.h>

#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_statement_parser.h"

namespace zorpa::jet {
namespace {

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string root = testing::FixturesDir();
    if (root.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
    env_.SetContents("/produits.mdb", testing::ReadWholeFile(root + "/jet4/produits2000.mdb"));
    OpenOptions options;
    options.env = &env_;
    auto db = Database::Open("/produits.mdb", options);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();
  }

  // The "Produit" of every row, in the order the query gives them.
  std::vector<std::string> Products(const std::u16string& source, bool* used_index = nullptr) {
    auto q = Query::Open(*db_, source);
    EXPECT_TRUE(q.ok()) << q.status().message();
    if (!q.ok()) return {};
    std::vector<std::string> names;
    int product = (*q)->table().ColumnPosition(u"Produit");
    while ((*q)->Next()) names.push_back(Utf16ToUtf8((*q)->row()[size_t(product)].text()));
    EXPECT_TRUE((*q)->status().ok()) << (*q)->status().message();
    if (used_index) *used_index = (*q)->uses_index();
    return names;
  }

  testing::MemoryEnv env_;
  std::unique_ptr<Database> db_;
};

TEST_F(QueryTest, TheWindowsFiltersSelectTheirCategoryThroughTheIndex) {
  bool used_index = false;
  std::vector<std::string> riz = Products(u"SELECT * FROM produits WHERE Catégorie='Riz'; ", &used_index);
  EXPECT_TRUE(used_index);
  EXPECT_EQ(riz, (std::vector<std::string>{"Riz basmati", "Riz thaï parfumé", "Riz complet", "Riz rond"}));
  EXPECT_EQ(Products(u"SELECT * FROM produits WHERE Catégorie='Aliment';").size(), 6u);
  EXPECT_EQ(Products(u"SELECT * FROM produits ").size(), 12u);
  EXPECT_EQ(Products(u"produits").size(), 12u);
}

TEST_F(QueryTest, IndexSeekAndScanAgree) {
  // The same condition written so that no index can serve it.
  struct Case { const char16_t* indexed; const char16_t* scanned; };
  const Case cases[] = {
      {u"SELECT * FROM produits WHERE Catégorie = 'riz  '", u"SELECT * FROM produits WHERE NOT (Catégorie <> 'riz  ')"},
      {u"SELECT * FROM produits WHERE Catégorie = 'Boisson' AND [Prix HT] > 4",
       u"SELECT * FROM produits WHERE [Prix HT] > 4 AND NOT (Catégorie <> 'Boisson')"},
      {u"SELECT * FROM produits WHERE [N°] = 8", u"SELECT * FROM produits WHERE [N°] >= 8 AND [N°] <= 8"},
      {u"SELECT * FROM produits WHERE Catégorie = 'Épicerie'", u"SELECT * FROM produits WHERE Catégorie LIKE 'Épicerie'"},
  };
  for (const Case& c : cases) {
    bool indexed = false, scanned = true;
    std::vector<std::string> a = Products(c.indexed, &indexed), b = Products(c.scanned, &scanned);
    EXPECT_TRUE(indexed) << Utf16ToUtf8(c.indexed);
    EXPECT_FALSE(scanned) << Utf16ToUtf8(c.scanned);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << Utf16ToUtf8(c.indexed);
  }
}

TEST_F(QueryTest, OrderByFollowsTheTextOrderOfJet) {
  std::vector<std::string> sorted = Products(u"SELECT * FROM produits WHERE Catégorie <> 'Riz' ORDER BY Produit");
  EXPECT_EQ(sorted, (std::vector<std::string>{"Café moulu", "Crème fraîche", "Farine de blé", "Huile d'olive",
                                              "Œufs (x6)", "Pâtes torsadées", "Sucre en morceaux", "Thé vert"}));
  std::vector<std::string> by_price = Products(u"SELECT * FROM produits WHERE Catégorie='Riz' ORDER BY [Prix HT] DESC");
  EXPECT_EQ(by_price, (std::vector<std::string>{"Riz thaï parfumé", "Riz basmati", "Riz complet", "Riz rond"}));
}

TEST_F(QueryTest, RefusalsSayWhatIsWrong) {
  struct Case { const char16_t* sql; const char* expected; };
  const Case cases[] = {
      {u"SELECT * FROM inconnue", "n'existe pas"},
      {u"SELECT * FROM produits WHERE Couleur = 'rouge'", "Couleur"},
      {u"SELECT * FROM produits GROUP BY Catégorie", "GROUP"},
      {u"SELECT * FROM produits WHERE Catégorie = 3", "types incompatibles"},
  };
  for (const Case& c : cases) {
    auto q = Query::Open(*db_, c.sql);
    ASSERT_FALSE(q.ok()) << Utf16ToUtf8(c.sql);
    EXPECT_NE(q.status().message().find(c.expected), std::string::npos) << q.status().message();
  }
}

// An ORDER BY given a few kilobytes sorts through its temporary file, in
// dozens of runs: the rows come in the order a sort in memory gives them,
// ties in the order read.
TEST(QuerySort, ThroughItsFileGivesWhatInMemoryGives) {
  testing::MemoryEnv env;
  auto db = testing::NewDatabase("/tri.mdb", JetVersion::kJet4, &env);
  ASSERT_TRUE(db);
  Status made = db->Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(ParsedStatement create, ParseStatement(u"CREATE TABLE t (n LONG, a TEXT(20), x DOUBLE)"));
    ZORPA_RETURN_IF_ERROR(RunDefinition(*db, create.statement).status());
    for (int n = 0; n < 3000; ++n) {
      const std::string row = std::to_string(n) + ", '" + (n % 3 ? "v" : "V") + std::to_string(n % 400) + "', " +
                              std::to_string((n * 37) % 101) + ".5";
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement insert, ParseStatement(Utf8ToUtf16("INSERT INTO t VALUES (" + row + ")")));
      ZORPA_RETURN_IF_ERROR(RunChange(*db, insert.statement, ChangeContext{}).status());
    }
    return Status::Ok();
  });
  ASSERT_TRUE(made.ok()) << made.message();
  auto numbers = [&](const char16_t* sql, size_t memory) {
    std::vector<int64_t> out;
    auto q = Query::Open(*db, sql, RowsWanted::kValues, memory);
    EXPECT_TRUE(q.ok()) << q.status().message();
    if (!q.ok()) return out;
    while ((*q)->Next()) out.push_back((*q)->row()[0].integer());
    EXPECT_TRUE((*q)->status().ok()) << (*q)->status().message();
    return out;
  };
  for (const char16_t* sql : {u"SELECT * FROM t ORDER BY a", u"SELECT * FROM t ORDER BY x DESC, a",
                              u"SELECT * FROM t WHERE n > 100 ORDER BY a DESC"}) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    const std::vector<int64_t> in_memory = numbers(sql, kSortMemory);
    EXPECT_GT(in_memory.size(), 2000u);
    EXPECT_EQ(numbers(sql, 2048), in_memory);
  }
}

}  // namespace
}  // namespace zorpa::jet
