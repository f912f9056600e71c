#include "tools/zorpa-db/csv_writer.h"

#include <gtest/gtest.h>

#include "platform/jet/base/format.h"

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
      {Value::Integer(0), "0"},
      {Value::Integer(INT64_MIN), "-9223372036854775808"},
      {Value::Integer(1000000), "1000000"},
      {Value::Currency(26400), "2.6400"},
      {Value::Currency(-5), "-0.0005"},
      {Value::Currency(INT64_MIN), "-922337203685477.5808"},
      {Value::Currency(INT64_MAX), "922337203685477.5807"},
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
      // Off a whole second: the digits that give the number back, not the second rounded.
      {Value::DateTime(44000.123456789), "2020-06-18 02:57:46.6665695"},
      {Value::DateTime(44000.5 + 0.25 / 86400), "2020-06-18 12:00:00.25"},
      {Value::DateTime(0.0003472222222222222), "1899-12-30 00:00:30"},  // a unit from 30 s: that second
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

// A row written from its stored fields is the line its decoded values give,
// for every kind of field and every stored form of text, in both versions.
TEST(CsvWriter, StoredRowsAreTheLinesOfTheirValues) {
  using jet::ColumnType;
  using B = std::vector<uint8_t>;
  struct Field {
    ColumnType type;
    B bytes;
    bool present = true;
  };
  auto text = [](std::string s) { return B(s.begin(), s.end()); };
  auto compressed = [&](std::string s) {
    B b = {0xFF, 0xFE};
    b.insert(b.end(), s.begin(), s.end());
    return b;
  };
  auto utf16 = [](std::u16string s) {
    B b;
    for (char16_t c : s) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    return b;
  };
  const B currency = {0x1C, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // -2.8900
  const B date = {0, 0, 0, 0, 0x20, 0x4B, 0xE6, 0x40};                   // 45657.5
  const B decimal = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30, 0, 0, 0, 0, 0, 0};
  const B guid = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const std::vector<std::vector<Field>> jet4_rows = {
      // One byte a character: ASCII runs longer than eight bytes, with a quote
      // in or after them, and characters past ASCII.
      {{ColumnType::kText, compressed("Riz basmati de l'Inde, \"long\" grain")},
       {ColumnType::kText, compressed("12345678\"")},
       {ColumnType::kText, compressed("Cr\xE8me br\xFBl\xE9e \xFF")},
       {ColumnType::kCurrency, currency},
       {ColumnType::kLong, {0xFF, 0xFF, 0xFF, 0xFF}}},
      // Two bytes a character, with a pair of surrogates, a lone one and an odd last byte.
      {{ColumnType::kText, utf16(u"€ \"ü\" 𝄞 fin")},
       {ColumnType::kText, [&] { B b = utf16(u"a\xD800b"); b.push_back('z'); return b; }()},
       {ColumnType::kText, compressed("")},
       {ColumnType::kText, {}},
       {ColumnType::kText, {}, false}},
      // The compressed form with switches to two-byte runs.
      {{ColumnType::kText, {0xFF, 0xFE, 'a', 0x00, 0xAC, 0x20, 0x00, 'b', '"'}},
       {ColumnType::kDateTime, date},
       {ColumnType::kDecimal, decimal},
       {ColumnType::kGuid, guid},
       {ColumnType::kBinary, {0x00, 0xAB}}},
      {{ColumnType::kBoolean, {}, true},
       {ColumnType::kBoolean, {}, false},
       {ColumnType::kByte, {200}},
       {ColumnType::kInteger, {0x00, 0x80}},
       {ColumnType::kDouble, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}}},
      {{ColumnType::kSingle, {0xCD, 0xCC, 0xCC, 0x3D}},
       {ColumnType::kMemo, {}},
       {ColumnType::kCurrency, {}, false},
       {ColumnType::kDateTime, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},  // NaN
       {ColumnType::kLong, {1, 0, 0, 0}}},
  };
  // A byte a character in the code page: the euro sign, an undefined byte
  // (its C1 control), a quote past eight ASCII bytes.
  const std::vector<std::vector<Field>> jet3_rows = {
      {{ColumnType::kText, text("Prix en \x80 : 12\x81 \"TTC\" \xE9t\xE9")},
       {ColumnType::kText, text("abcdefghijklmnop")},
       {ColumnType::kText, {}},
       {ColumnType::kMemo, {}},
       {ColumnType::kCurrency, currency}},
  };
  const std::vector<int> order = {4, 0, 2, 1, 3};
  for (jet::JetVersion version : {jet::JetVersion::kJet4, jet::JetVersion::kJet3}) {
    const jet::Format& format = jet::Format::For(version);
    for (const std::vector<Field>& row : version == jet::JetVersion::kJet4 ? jet4_rows : jet3_rows) {
      jet::TableDef table;
      std::vector<jet::RawField> fields;
      std::vector<Value> values(row.size()), long_values(row.size());
      for (size_t i = 0; i < row.size(); ++i) {
        jet::ColumnDef c;
        c.type = row[i].type;
        c.number = uint16_t(i);
        c.scale = 2;
        c.precision = 18;
        table.columns.push_back(c);
        fields.push_back(jet::RawField{row[i].present, jet::Bytes(row[i].bytes)});
        if (jet::IsLongValue(c.type)) {
          values[i] = long_values[i] = Value::Text(u"mémo \"long\"");
          continue;
        }
        ASSERT_TRUE(jet::DecodeInlineFieldInto(format, c, fields[i], &values[i]).ok());
      }
      std::string expected = "avant|", line = "avant|";
      AppendCsvRow(values, order, ';', &expected);
      ASSERT_TRUE(AppendCsvStoredRow(format, table, order, fields, long_values, ';', &line).ok());
      EXPECT_EQ(line, expected);
    }
  }
}

// Text a byte a character is copied eight bytes at a time, its last bytes
// read again overlapping the ones before: every length up to past two words,
// plain or with a quote or a character past ASCII at each place, gives the
// line of its value.
TEST(CsvWriter, StoredTextOfEveryLengthGivesTheLineOfItsValue) {
  for (jet::JetVersion version : {jet::JetVersion::kJet4, jet::JetVersion::kJet3}) {
    const jet::Format& format = jet::Format::For(version);
    jet::TableDef table;
    jet::ColumnDef c;
    c.type = jet::ColumnType::kText;
    table.columns.push_back(c);
    for (size_t length = 0; length <= 20; ++length) {
      for (const char mark : {'\0', '"', '\xE9'}) {
        for (size_t at = 0; at < std::max<size_t>(length, 1); ++at) {
          std::string chars;
          for (size_t i = 0; i < length; ++i) chars.push_back(char('a' + i));
          if (mark != '\0' && at < length) chars[at] = mark;
          std::vector<uint8_t> stored;
          if (version == jet::JetVersion::kJet4) stored = {0xFF, 0xFE};
          stored.insert(stored.end(), chars.begin(), chars.end());
          const std::vector<jet::RawField> fields = {jet::RawField{true, jet::Bytes(stored)}};
          std::vector<Value> values(1);
          ASSERT_TRUE(jet::DecodeInlineFieldInto(format, c, fields[0], &values[0]).ok());
          std::string expected, line;
          AppendCsvRow(values, {0}, ',', &expected);
          ASSERT_TRUE(AppendCsvStoredRow(format, table, {0}, fields, {Value()}, ',', &line).ok());
          EXPECT_EQ(line, expected) << "length " << length << ", mark at " << at;
        }
      }
    }
  }
}

// A field too short for its type is refused as the decoder refuses it, and
// the line is left unwritten.
TEST(CsvWriter, AStoredFieldTooShortIsRefused) {
  const jet::Format& format = jet::Format::For(jet::JetVersion::kJet4);
  jet::TableDef table;
  table.columns.resize(2);
  table.columns[0].type = jet::ColumnType::kLong;
  table.columns[1].type = jet::ColumnType::kCurrency;
  table.columns[1].number = 1;
  table.columns[1].name = u"Prix HT";
  const std::vector<uint8_t> one = {1, 0, 0, 0}, short_currency = {1, 2, 3};
  const std::vector<jet::RawField> fields = {{true, jet::Bytes(one)}, {true, jet::Bytes(short_currency)}};
  Value decoded;
  const jet::Status expected = jet::DecodeInlineFieldInto(format, table.columns[1], fields[1], &decoded);
  ASSERT_FALSE(expected.ok());
  std::string line = "avant";
  const jet::Status status = AppendCsvStoredRow(format, table, {0, 1}, fields, {Value(), Value()}, ',', &line);
  EXPECT_EQ(status.message(), expected.message());
  EXPECT_EQ(line, "avant");
}

}  // namespace
}  // namespace zorpa::tool
