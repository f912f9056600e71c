#include "platform/jet/rows/row_codec.h"

#include <gtest/gtest.h>

#include "platform/jet/db/table_creator.h"

namespace zorpa::jet {
namespace {

class RowCodec : public ::testing::TestWithParam<JetVersion> {
 protected:
  const Format& f() const { return Format::For(GetParam()); }

  TableDef Table(size_t column_count) const {
    NewTable design{u"t", {}, {}};
    const NewColumn all[] = {{u"n", ColumnType::kLong},       {u"nom", ColumnType::kText, 100},
                             {u"prix", ColumnType::kCurrency}, {u"octets", ColumnType::kBinary, 255},
                             {u"note", ColumnType::kText, 60}, {u"vu", ColumnType::kBoolean},
                             {u"ajout", ColumnType::kText, 20}};
    design.columns.assign(all, all + column_count);
    Result<TableDef> t = PlanTableDef(f(), design);
    EXPECT_TRUE(t.ok()) << t.status().message();
    return std::move(t).value();
  }

  std::vector<uint8_t> Encode(const TableDef& t, const std::vector<Value>& values) const {
    std::vector<FieldBytes> fields;
    for (size_t i = 0; i < values.size(); ++i) {
      Result<FieldBytes> field = EncodeInlineField(f(), t.columns[i], values[i]);
      EXPECT_TRUE(field.ok()) << field.status().message();
      fields.push_back(std::move(field).value());
    }
    Result<std::vector<uint8_t>> row = EncodeRow(f(), t, fields);
    EXPECT_TRUE(row.ok()) << row.status().message();
    return std::move(row).value();
  }

  std::vector<Value> Decode(const TableDef& t, const std::vector<uint8_t>& row) const {
    std::vector<RawField> fields{RawField{true, Bytes(row)}};  // left over from an earlier row
    Status split = SplitRowInto(f(), t, Bytes(row), &fields);
    EXPECT_TRUE(split.ok()) << split.message();
    std::vector<Value> values(t.columns.size());
    for (size_t i = 0; i < t.columns.size() && split.ok(); ++i)
      EXPECT_TRUE(DecodeInlineFieldInto(f(), t.columns[i], fields[i], &values[i]).ok());
    return values;
  }
};

// Rows of every shape read back as written: NULLs among the variable
// columns, empty texts, and a row past 256 bytes (Jet 3 then adds jumps to
// its offsets); the values decoded into buffers that held the row before.
TEST_P(RowCodec, RowsReadBackAsWritten) {
  const TableDef t = Table(6);
  const std::vector<uint8_t> bytes(255, 0xA5);
  const std::vector<std::vector<Value>> rows = {
      {Value::Integer(1), Value::Text(u"Riz basmati"), Value::Currency(28900), Value::Binary({1, 2}),
       Value::Text(u"Crème brûlée"), Value::Boolean(true)},
      {Value::Integer(-7), Value::Null(), Value::Null(), Value::Null(), Value::Text(u"seule"), Value::Boolean(false)},
      {Value::Null(), Value::Text(u""), Value::Currency(-5), Value::Binary(bytes), Value::Null(), Value::Boolean(true)},
      {Value::Integer(3), Value::Text(std::u16string(100, u'é')), Value::Currency(0), Value::Binary(bytes),
       Value::Text(u"œuvre à 20 €"), Value::Boolean(false)},
  };
  for (const std::vector<Value>& row : rows) {
    std::vector<Value> read = Decode(t, Encode(t, row));
    ASSERT_EQ(read.size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) EXPECT_TRUE(read[i] == row[i]) << "column " << i;
  }
}

// A row written before columns were added has them NULL.
TEST_P(RowCodec, ColumnsAddedAfterTheRowAreNull) {
  const TableDef before = Table(5), after = Table(7);
  std::vector<Value> read = Decode(after, Encode(before, {Value::Integer(1), Value::Text(u"a"), Value::Currency(1),
                                                          Value::Null(), Value::Text(u"b")}));
  EXPECT_TRUE(read[4] == Value::Text(u"b"));
  EXPECT_TRUE(read[5] == Value::Boolean(false));
  EXPECT_TRUE(read[6].is_null());
}

// Offsets that point outside the row are refused, not read.
TEST_P(RowCodec, OffsetsOutsideTheRowAreRefused) {
  const TableDef t = Table(5);
  std::vector<uint8_t> row = Encode(t, {Value::Integer(1), Value::Text(u"abc"), Value::Currency(1), Value::Null(),
                                        Value::Text(u"de")});
  // The first offset entry sits just below the variable count, before the null mask.
  const size_t mask = 1, count = f().jet3() ? 1 : 2;
  row[row.size() - mask - count - 1] = 0xF0;
  std::vector<RawField> fields;
  EXPECT_EQ(SplitRowInto(f(), t, Bytes(row), &fields).code(), Code::kCorrupt);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, RowCodec, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// Jet 4's compressed text: one byte a character, a zero byte switching to
// two-byte characters and back.
TEST(StoredText, CompressedFormsAndPlainUcs2) {
  struct Case {
    std::vector<uint8_t> stored;
    std::u16string text;
  };
  const Case cases[] = {
      {{0xFF, 0xFE, 'R', 'i', 'z'}, u"Riz"},
      {{0xFF, 0xFE, 0xE9, 't', 0xE9}, u"été"},
      {{0xFF, 0xFE}, u"\uFEFF"},  // the mark alone: U+FEFF stored as is, not a compressed ""
      {{}, u""},
      {{0xFF, 0xFE, 'a', 0x00, 0xAC, 0x20, 0x00, 'b'}, u"a€b"},
      {{0xFF, 0xFE, 0x00, 0x53, 0x01}, u"œ"},
      {{'R', 0, 'i', 0, 'z', 0}, u"Riz"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeStoredText(JetVersion::kJet4, Bytes(c.stored)), c.text);
}

// U+FEFF is stored as FF FE, the mark of the compressed form: alone it reads
// back as itself; followed by other characters it would read as another
// text, and is refused, compressible or not.
TEST(StoredText, TheCompressionMarkAsACharacter) {
  for (bool may_compress : {false, true}) {
    for (const char16_t* text : {u"", u"\uFEFF", u"a\uFEFF", u"Riz\uFEFF"}) {
      auto stored = EncodeStoredText(JetVersion::kJet4, may_compress, text);
      ASSERT_TRUE(stored.ok()) << stored.status().message();
      EXPECT_EQ(DecodeStoredText(JetVersion::kJet4, Bytes(*stored)), text);
    }
    for (const char16_t* text : {u"\uFEFFRiz", u"\uFEFF\uFEFF", u"\uFEFF€"}) {
      auto stored = EncodeStoredText(JetVersion::kJet4, may_compress, text);
      EXPECT_EQ(stored.status().code(), Code::kInvalidArgument);
      EXPECT_NE(stored.status().message().find("U+FEFF"), std::string::npos) << stored.status().message();
    }
  }
}

}  // namespace
}  // namespace zorpa::jet
