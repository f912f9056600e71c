// INSERT INTO t (Couleurs.Value) VALUES (…) WHERE … and DELETE
// t.Couleurs.Value FROM t WHERE …, on a copy of the sample Access made,
// whose Table1 has a column of multiple texts « multi-value-data »: row2
// holds value1 and value4, row3 value1 to value4, row1 and row4 nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

// Runs INSERT and DELETE statements against a multi-value column, then reads the table back and
// compares what each row holds. The fixture opens a fresh copy of the sample for each test, so one
// test's changes never reach another. Statements go through Run, which parses and applies them
// inside one write; Values reads the cells with a table scan rather than a SELECT, so the check
// does not rest on the SQL under test. One test covers accepted changes, the other refused ones.
constexpr char16_t kValuesTable[] = u"f_FCC66D28D650455480D923D1BD446BA6_multi-value-data";

class MultiValuesInSql : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = testing::FixturesDir();
    if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
    folder_ = testing::MakeTempDir();
    ASSERT_TRUE(testing::CopyFile(dir + "/ace/complex2010.accdb", folder_ + "/complexe.accdb"));
    db_ = testing::OpenForWriting(folder_ + "/complexe.accdb");
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    // The database is closed before its folder is deleted. After a skip both members are still
    // empty, hence the test on folder_.
    db_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  Result<ChangeCount> Run(const char16_t* sql) {
    // Only a placeholder: a statement that fails to parse leaves the lambda before count is set,
    // which is why the status of the write is looked at first.
    Result<ChangeCount> count = Status::Ok();
    Status written = db_->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
      count = RunChange(*db_, parsed.statement, ChangeContext{});
      // Handing the change's status back makes a refused change a failed write too.
      return count.status();
    });
    if (!written.ok()) return written;
    return count;
  }

  // Each row's values, as a set, by the row's id.
  std::map<std::string, std::set<std::string>> Values() {
    std::map<std::string, std::set<std::string>> cells;
    Result<TableDef> table = db_->OpenTable(u"Table1");
    EXPECT_TRUE(table.ok());
    Result<ComplexCellTexts> texts = ComplexCellTexts::Load(*db_, *table);
    EXPECT_TRUE(texts.ok());
    const size_t at = size_t(table->ColumnPosition(u"multi-value-data"));
    TableScan scan(db_->pager(), *table);
    std::vector<Value> values;
    while (scan.Next()) {
      EXPECT_TRUE(DecodeRowValues(db_->pager(), *table, scan.row(), &values).ok());
      // Taking the reference creates the row's entry before the NULL test below, so a row without
      // values shows as an empty set instead of being absent.
      std::set<std::string>& cell = cells[Utf16ToUtf8(values[0].text())];
      Value text = texts->TextOf(at, values[at]);
      if (text.is_null()) continue;
      // The added separator closes the last value, so the loop needs no special case for it: two
      // values give two separators, hence two pieces.
      std::u16string all = text.text() + kComplexValuesSeparator;
      for (size_t from = 0, to; (to = all.find(kComplexValuesSeparator, from)) != std::u16string::npos; from = to + 1)
        cell.insert(Utf16ToUtf8(all.substr(from, to - from)));
    }
    return cells;
  }

  std::string folder_;
  std::unique_ptr<Database> db_;
};

TEST_F(MultiValuesInSql, ValuesAreAddedToAndRemovedFromTheRowsTheWhereKeeps) {
  Result<ChangeCount> added =
      Run(u"INSERT INTO Table1 ([multi-value-data].Value) VALUES ('rouge') WHERE id IN ('row1', 'row2')");
  ASSERT_TRUE(added.ok()) << added.status().message();
  EXPECT_EQ(added->rows, 2);
  Result<ChangeCount> removed = Run(u"DELETE Table1.[multi-value-data].Value FROM Table1 WHERE id = 'row3'");
  ASSERT_TRUE(removed.ok()) << removed.status().message();
  EXPECT_EQ(removed->kind, ChangeCount::Kind::kDeleted);
  // The count is of values, not rows: the WHERE keeps row3 alone, which held four.
  EXPECT_EQ(removed->rows, 4);
  // A new row gets its own id, and values of its own.
  ASSERT_TRUE(Run(u"INSERT INTO Table1 (id) VALUES ('row5')").ok());
  ASSERT_TRUE(Run(u"INSERT INTO Table1 ([multi-value-data].Value) VALUES ('bleu') WHERE id = 'row5'").ok());
  using Set = std::set<std::string>;
  std::map<std::string, Set> expected = {{"row1", Set{"rouge"}},
                                         {"row2", Set{"value1", "value4", "rouge"}},
                                         {"row3", Set{}},
                                         {"row4", Set{}},
                                         {"row5", Set{"bleu"}}};
  EXPECT_EQ(Values(), expected);
  testing::ExpectCheckClean(*db_);
  // The oracles are given the folder, not db_, so the database is closed before they read the
  // file.
  db_.reset();
  // mdb-reader does not give out Table1's cells, but reads the hidden table as we do.
  testing::OracleVerdict oracles = testing::CompareWithOracles(folder_, Utf16ToUtf8(kValuesTable));
  if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
}

TEST_F(MultiValuesInSql, RefusalsChangeNothing) {
  const std::map<std::string, std::set<std::string>> before = Values();
  struct Case {
    const char16_t* sql;
    // A fragment looked for anywhere in the refusal's message. The first case shows that letter
    // case does not tell values apart: VALUE1 is refused because row2 holds value1.
    const char* message;
  } cases[] = {
      {u"INSERT INTO Table1 ([multi-value-data].Value) VALUES ('VALUE1') WHERE id = 'row2'",
       "« Table1 ».« multi-value-data » de la ligne tient déjà la valeur"},
      {u"INSERT INTO Table1 ([multi-value-data].Value) VALUES (NULL) WHERE id = 'row1'", "une valeur NULL"},
      {u"INSERT INTO Table1 ([attach-data].Value) VALUES ('x') WHERE id = 'row1'",
       "n'a pas de colonne à valeurs multiples « attach-data »"},
      {u"INSERT INTO Table1 (id) VALUES ('row9') WHERE id = 'row1'", "INSERT … WHERE"},
      {u"DELETE Table1.[memo-data].Value FROM Table1", "n'a pas de colonne à valeurs multiples « memo-data »"},
      {u"DELETE Autre.[multi-value-data].Value FROM Table1", "n'est pas de la table « Table1 »"},
  };
  for (const Case& c : cases) {
    Result<ChangeCount> refused = Run(c.sql);
    ASSERT_FALSE(refused.ok()) << Utf16ToUtf8(c.sql);
    EXPECT_NE(refused.status().message().find(c.message), std::string::npos)
        << Utf16ToUtf8(c.sql) << ": " << refused.status().message();
  }
  // Compared once, after all the refusals; a stray row9 would show here as an extra key.
  EXPECT_EQ(Values(), before);
}

}  // namespace
}  // namespace zorpa::jet
