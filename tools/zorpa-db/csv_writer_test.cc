#include "tools/zorpa-db/csv_writer.h"

#include <gtest/gtest.h>

namespace zorpa::tool {
namespace {

using jet::Value;

std::string Field(const Value& v) {
  std::string out;
  AppendCsvField(v, &out);
  return out;
}

TEST(CsvWriter, FieldsOfEveryKind) {
  struct Case { Value value; const char* csv; };
  const Case cases[] = {
      {Value::Null(), ""},
      {Value::Boolean(true), "1"},
      {Value::Boolean(false), "0"},
      {Value::Integer(-42), "-42"},
      {Value::Currency(26400), "2.6400"},
      {Value::Currency(-5), "-0.0005"},
      {Value::Double(0.1), "0.1"},
      {Value::Double(1e21), "1e+21"},
      {Value::Double(123456789012.0), "123456789012"},
      {Value::Double(1.5e-7), "1.5e-7"},
      {Value::Double(0.000001), "0.000001"},
      {Value::Single(-8540981760.0f), "-8540982000"},
      {Value::Single(0.1f), "0.1"},
      {Value::DateTime(45657.5), "2024-12-31 12:00:00"},
      {Value::DateTime(-657434.25), "0100-01-01 06:00:00"},
      {Value::DateTime(2958465.5), "9999-12-31 12:00:00"},
      {Value::DateTime(2958466), "10000-01-01 00:00:00"},
      {Value::DateTime(-700000), "-017-06-18 00:00:00"},
      {Value::Text(u"dit \"oui\", puis\nnon"), "\"dit \"\"oui\"\", puis\nnon\""},
      {Value::Text(u"Crème brûlée"), "\"Crème brûlée\""},
      {Value::Binary({0x00, 0xAB, 0x10}), "00ab10"},
      {Value::Guid({0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
       "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(c.value), c.csv);
}

// A row's line is its fields as AppendCsvField writes them, in the order
// asked, whether the line is written in place, past the buffer at hand, or
// field by field (a kind made as text first).
TEST(CsvWriter, RowLinesAreTheirFieldsInOrder) {
  const std::vector<std::vector<Value>> rows = {
      {Value::Integer(7), Value::Text(u"Riz \"long\""), Value::Currency(-28900), Value::Null(), Value::Boolean(true)},
      {Value::DateTime(45657.5), Value::DateTime(2958466), Value::DateTime(-700000), Value::Text(u""), Value::Integer(0)},
      {Value::Text(std::u16string(1000, u'€')), Value::Integer(-1), Value::Null(), Value::Null(), Value::Null()},
      {Value::Double(0.1), Value::Text(u"é"), Value::Binary({0xAB}), Value::Currency(5), Value::Null()},
  };
  const std::vector<int> order = {4, 0, 2, 1, 3};
  for (const std::vector<Value>& row : rows) {
    std::string expected = "avant|";
    for (size_t i = 0; i < order.size(); ++i) {
      if (i) expected += ';';
      expected += Field(row[size_t(order[i])]);
    }
    expected += "\r\n";
    std::string line = "avant|";
    AppendCsvRow(row, order, ';', &line);
    EXPECT_EQ(line, expected);
  }
}

TEST(CsvWriter, DecimalsKeepTheirScale) {
  EXPECT_EQ(DecimalToString({false, 0, 123400, 4, 18}), "12.3400");
  EXPECT_EQ(DecimalToString({true, 0, 5, 3, 18}), "-0.005");
  EXPECT_EQ(DecimalToString({true, 0, 0, 2, 18}), "0.00");
  EXPECT_EQ(DecimalToString({false, 1, 0, 0, 28}), "18446744073709551616");
}

}  // namespace
}  // namespace zorpa::tool
