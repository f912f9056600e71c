/*
 * Runs the CSV parser on literals in memory, with no file or database. Two tests check how text is
 * split into records and which line an error names; two go through tables of cases that convert
 * one field for a column, first to an expected value, then to a refusal that names the column.
 */
#include "tools/zorpa-db/csv_reader.h"

#include <gtest/gtest.h>

#include "platform/jet/base/ole_date.h"

namespace zorpa::tool {
namespace {

using jet::ColumnType;
using jet::Value;

TEST(CsvReader, SplitsRecordsAsTheExportWritesThem) {
  auto records = ParseCsv(
      "\xEF\xBB\xBF\"N°\",\"Produit\",\"Prix\"\r\n"
      "1,\"Riz \"\"long\"\"\",2.5000\r\n"
      "\n"
      "2,\"sur\ndeux lignes\",\r\n"
      "3,\"\",");
  ASSERT_TRUE(records.ok()) << records.status().message();
  ASSERT_EQ(records->size(), 4u);
  EXPECT_EQ((*records)[0].fields[0].text, "N°");
  EXPECT_EQ((*records)[1].fields[1].text, "Riz \"long\"");
  EXPECT_EQ((*records)[2].line, 4) << "the blank line still counts";
  EXPECT_EQ((*records)[2].fields[1].text, "sur\ndeux lignes");
  EXPECT_FALSE((*records)[2].fields[2].quoted);
  EXPECT_EQ((*records)[3].line, 6);
  EXPECT_TRUE((*records)[3].fields[1].quoted);
  // The text ends right after a comma, without a line break, and still yields a third, empty
  // field.
  EXPECT_EQ((*records)[3].fields[2].text, "");
}

TEST(CsvReader, NamesTheLineOfAMalformedRecord) {
  auto open = ParseCsv("a,b\n1,\"jamais\nfermé\n");
  ASSERT_FALSE(open.ok());
  EXPECT_NE(open.status().message().find("ligne 2"), std::string::npos) << open.status().message();
  auto trailing = ParseCsv("a\n\"x\"y\n");
  ASSERT_FALSE(trailing.ok());
  EXPECT_NE(trailing.status().message().find("ligne 2"), std::string::npos) << trailing.status().message();
}

TEST(CsvReader, ReadsEachTypeAsExported) {
  struct Case {
    ColumnType type;
    const char* text;
    bool quoted;
    Value want;
  };
  // Currency counts ten-thousandths: 2.5000 is 25000, and -0,05, with a decimal comma, is -500.
  // Dates count days from 1899-12-30, with the time as a fraction, so noon adds 0.5.
  const Case cases[] = {
      {ColumnType::kText, "", false, Value::Null()},
      {ColumnType::kText, "", true, Value::Text(u"")},
      {ColumnType::kText, "Épicerie", true, Value::Text(u"Épicerie")},
      {ColumnType::kLong, "-42", false, Value::Integer(-42)},
      {ColumnType::kLong, "", false, Value::Null()},
      {ColumnType::kCurrency, "2.5000", false, Value::Currency(25000)},
      {ColumnType::kCurrency, "-0,05", false, Value::Currency(-500)},
      {ColumnType::kCurrency, "12", false, Value::Currency(120000)},
      {ColumnType::kDouble, "1.25", false, Value::Double(1.25)},
      {ColumnType::kBoolean, "1", false, Value::Boolean(true)},
      {ColumnType::kBoolean, "0", false, Value::Boolean(false)},
      {ColumnType::kDateTime, "2023-03-15 12:00:00", false, Value::DateTime(45000.5)},
      {ColumnType::kDateTime, "1899-12-30", false, Value::DateTime(0)},
      {ColumnType::kBinary, "01ff", false, Value::Binary({0x01, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    jet::ColumnTarget column{.name = u"col", .type = c.type};
    auto v = ParseCsvValue(column, CsvField{c.text, c.quoted});
    ASSERT_TRUE(v.ok()) << v.status().message();
    EXPECT_EQ(*v, c.want);
  }
}

TEST(CsvReader, RefusesValuesOfTheWrongShape) {
  struct Case {
    ColumnType type;
    const char* text;
  };
  // Some look almost right: 1.5 is no whole number, 1e400 exceeds a double, and February has no
  // 30th.
  const Case cases[] = {
      {ColumnType::kLong, "12a"},        {ColumnType::kLong, "1.5"},
      {ColumnType::kCurrency, "0x10"},    {ColumnType::kCurrency, "douze"},
      {ColumnType::kDouble, "1e400"},     {ColumnType::kBoolean, "peut-être"},
      {ColumnType::kDateTime, "2023-02-30"}, {ColumnType::kDateTime, "15/03/2023"},
      {ColumnType::kBinary, "0g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    jet::ColumnTarget column{.name = u"Prix HT", .type = c.type};
    // Unquoted and not blank, so each text reaches the conversion instead of becoming NULL.
    auto v = ParseCsvValue(column, CsvField{c.text, false});
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.status().message().find("« Prix HT »"), std::string::npos) << v.status().message();
  }
}

}  // namespace
}  // namespace zorpa::tool
