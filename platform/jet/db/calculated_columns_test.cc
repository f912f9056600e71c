// Calculated columns of .accdb files: their results written as Access writes
// them, and worked out again from the formulas when their inputs change.
#include "platform/jet/db/calculated_columns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/rows/long_value.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/hex.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

// Every calculated result of Access's samples, decoded and encoded again,
// gives back the bytes Access stored: the wrapping, the result's type (not
// the descriptor's), a Yes/No's one byte, a Decimal's sixteen, a text's
// compression.
TEST(CalculatedResults, EncodeBackToTheBytesAccessStored) {
  if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  int compared = 0;
  for (const char* file : {"calculated2010.accdb", "extdate2019.accdb"}) {
    SCOPED_TRACE(file);
    auto db = Database::Open(testing::FixturesDir() + "/ace/" + file);
    ASSERT_TRUE(db.ok()) << db.status().message();
    Pager& pager = (*db)->pager();
    auto table = (*db)->OpenTable(u"Table1");
    ASSERT_TRUE(table.ok()) << table.status().message();
    TableScan scan(pager, *table);
    while (scan.Next()) {
      auto fields = SplitRow(pager.format(), *table, scan.row());
      ASSERT_TRUE(fields.ok()) << fields.status().message();
      std::vector<Value> values;
      ASSERT_TRUE(DecodeRowValues(pager, *table, scan.row(), &values).ok());
      for (size_t i = 0; i < table->columns.size(); ++i) {
        const ColumnDef& c = table->columns[i];
        const RawField& raw = (*fields)[i];
        if (!c.calculated() || !raw.present) continue;
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        if (IsLongValue(c.type)) {
          auto stored = ReadLongValueBytes(pager, raw.bytes);
          ASSERT_TRUE(stored.ok()) << stored.status().message();
          auto text = EncodeStoredText(pager.format().version, c.compressed_unicode(), values[i].text());
          ASSERT_TRUE(text.ok()) << text.status().message();
          EXPECT_EQ(testing::ToHex(WrapCalculatedResult(*text)), testing::ToHex(std::vector<uint8_t>(stored->begin(), stored->end())));
        } else {
          auto encoded = EncodeInlineField(pager.format(), c, values[i]);
          ASSERT_TRUE(encoded.ok()) << encoded.status().message();
          std::vector<uint8_t> stored(raw.bytes.begin(), raw.bytes.end());
          // A Decimal's first two bytes, 0 or 14 in these files, tell nothing known: 0 is written.
          if (c.value_type() == ColumnType::kDecimal && stored.size() > kCalculatedHeaderSize + 1)
            stored[kCalculatedHeaderSize] = stored[kCalculatedHeaderSize + 1] = 0;
          EXPECT_EQ(testing::ToHex(encoded->bytes), testing::ToHex(stored));
        }
        ++compared;
      }
    }
    ASSERT_TRUE(scan.status().ok()) << scan.status().message();
  }
  EXPECT_GT(compared, 40);
}

// A copy of the sample, writable, at <folder>/ace/ so that the readers'
// comparison knows its columns.
std::unique_ptr<Database> CopyOfSample(const std::string& folder, const char* name) {
  std::filesystem::create_directories(folder + "/ace");
  const std::string path = folder + "/ace/" + name;
  EXPECT_TRUE(testing::CopyFile(testing::FixturesDir() + "/ace/" + name, path));
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return testing::OpenForWriting(path);
}

// The row of `id`, shown column by column as messages show values.
std::map<std::string, std::string> RowShown(Database& db, TableDef& table, int64_t id) {
  std::map<std::string, std::string> shown;
  TableScan scan(db.pager(), table);
  while (scan.Next()) {
    std::vector<Value> values;
    EXPECT_TRUE(DecodeRowValues(db.pager(), table, scan.row(), &values).ok());
    if (values[0].kind() != Value::Kind::kInteger || values[0].integer() != id) continue;
    for (size_t i = 0; i < values.size(); ++i)
      shown[Utf16ToUtf8(table.columns[i].name)] = values[i].is_null() ? "NULL" : DescribeValue(values[i]);
  }
  EXPECT_TRUE(scan.status().ok()) << scan.status().message();
  return shown;
}

// Sets `column` of `values` (the table's row) to `value`.
void Set(const TableDef& table, std::vector<Value>* values, std::u16string_view column, Value value) {
  const int at = table.ColumnPosition(column);
  ASSERT_GE(at, 0) << Utf16ToUtf8(column);
  (*values)[size_t(at)] = std::move(value);
}

Value Decimal6(int64_t millionths) {
  Decimal d;
  d.negative = millionths < 0;
  d.low = uint64_t(millionths < 0 ? -millionths : millionths);
  d.scale = 6;
  return Value::Dec(d);
}

// Inserts and updates of the inputs give the formulas' results, as the
// engine's evaluator works them out, each typed by its ResultType; a result
// whose inputs did not change keeps the bytes Access wrote (the update of
// City in table_writer_on_files_test shows it too); the file checks clean
// and the readers read every other column as we do.
// A writable copy of the sample of calculated columns, its Table1 open.
class CalculatedColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
    folder = testing::MakeTempDir();
    ASSERT_FALSE(folder.empty());
    db = CopyOfSample(folder, "calculated2010.accdb");
    ASSERT_TRUE(db);
    auto opened = db->OpenTable(u"Table1");
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    table = std::move(opened).value();
  }
  void TearDown() override {
    db.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::string folder;
  std::unique_ptr<Database> db;
  std::optional<TableDef> table;
};

TEST_F(CalculatedColumns, WorkedOutAgainWhenTheirInputsChange) {
  const auto kept = RowShown(*db, *table, 3);
  testing::InOneCommit(*db, [&] {
    TableWriter writer(*db, *table);
    std::vector<RowLocation> rows;
    TableScan scan(db->pager(), *table);
    while (scan.Next()) rows.push_back(scan.location());
    for (RowLocation where : rows) {
      auto values = writer.Read(where);
      ASSERT_TRUE(values.ok()) << values.status().message();
      if ((*values)[0].integer() == 2) {
        Set(*table, &*values, u"Salary", Value::Currency(24000000));
        Set(*table, &*values, u"Popularity", Decimal6(3000000));
      } else if ((*values)[0].integer() == 3) {
        Set(*table, &*values, u"FirstName", Value::Text(u"Jane"));
        Set(*table, &*values, u"LastName", Value::Null());
      } else {
        continue;
      }
      Status s = writer.Update(where, *values);
      ASSERT_TRUE(s.ok()) << s.message();
    }
    for (auto [first, salary] : {std::pair{u"Ada", Value::Currency(1500000000)}, std::pair{u"Nul", Value::Null()}}) {
      std::vector<Value> values(table->columns.size());
      Set(*table, &values, u"FirstName", Value::Text(first));
      Set(*table, &values, u"LastName", Value::Text(u"Lovelace"));
      Set(*table, &values, u"Salary", salary);
      Set(*table, &values, u"Popularity", Decimal6(2500000));
      // What a caller gives a calculated column is no matter: the formula decides.
      Set(*table, &values, u"LastFirst", Value::Text(u"ignoré"));
      auto added = writer.Insert(values);
      ASSERT_TRUE(added.ok()) << added.status().message();
    }
  });
  using Row = std::map<std::string, std::string>;
  const struct {
    int64_t id;
    Row calculated;
  } cases[] = {
      {2, Row{{"LastFirst", "Simpson, Bart"}, {"MonthlySalary", "200,0000"}, {"IsRich", "Faux"},
              {"WeeklySalary", "46,1538461538462"}, {"SalaryTest", "2400,0000"}, {"DecimalTest", "3,000000"},
              {"FloatTest", "104"}, {"BigNumTest", "5459747,4144"}}},
      {3, Row{{"LastFirst", ", Jane"}, {"LastFirstLen", "6"}, {"AllNames", ", Jane=, Jane"},
              {"BigNumTest", kept.at("BigNumTest")}, {"WeeklySalary", kept.at("WeeklySalary")}}},
      {5, Row{{"LastFirst", "Lovelace, Ada"}, {"LastFirstLen", "13"}, {"MonthlySalary", "12500,0000"},
              {"IsRich", "Vrai"}, {"AllNames", "Lovelace, Ada=Lovelace, Ada"}, {"WeeklySalary", "2884,61538461538"},
              {"SalaryTest", "150000,0000"}, {"BoolTest", "Vrai"}, {"DecimalTest", "2,500000"},
              {"FloatTest", "7800"}, {"BigNumTest", "25592566005"}}},
      // NULL spreads through arithmetic and comparisons; & takes it as empty.
      {6, Row{{"LastFirst", "Lovelace, Nul"}, {"MonthlySalary", "NULL"}, {"IsRich", "NULL"},
              {"WeeklySalary", "NULL"}, {"BoolTest", "Vrai"}, {"FloatTest", "NULL"}, {"BigNumTest", "NULL"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ID " + std::to_string(c.id));
    const Row got = RowShown(*db, *table, c.id);
    for (const auto& [column, value] : c.calculated) EXPECT_EQ(got.at(column), value) << column;
  }
  testing::ExpectCheckClean(*db);
  db.reset();
  testing::OracleVerdict readers = testing::CompareWithOracles(folder);
  if (readers.ran) EXPECT_TRUE(readers.agreed) << readers.output;
}

// A formula the evaluator does not read refuses the write, naming it, and
// leaves the file as it was.
TEST_F(CalculatedColumns, AFormulaNotUnderstoodRefusesTheWrite) {
  for (const char16_t* formula : {u"DateSerial([Salary], 1, 1)", u"[Salary] +", u"[Inconnue] * 2"}) {
    SCOPED_TRACE(Utf16ToUtf8(formula));
    TableDef changed = *table;
    changed.columns[size_t(changed.ColumnPosition(u"MonthlySalary"))].properties.expression = formula;
    TableWriter writer(*db, changed);
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    std::vector<Value> values(changed.columns.size());
    Set(changed, &values, u"Salary", Value::Currency(10000));
    auto added = writer.Insert(values);
    db->pager().Rollback();
    ASSERT_FALSE(added.ok());
    EXPECT_NE(added.status().message().find("« " + Utf16ToUtf8(formula) + " »"), std::string::npos)
        << added.status().message();
    EXPECT_NE(added.status().message().find("MonthlySalary"), std::string::npos) << added.status().message();
  }
  testing::ExpectCheckClean(*db);
}

}  // namespace
}  // namespace zorpa::jet
