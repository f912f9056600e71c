#include "platform/jet/index/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/database.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/index_page.h"
#include "platform/jet/testing/hex.h"

namespace zorpa::jet {
namespace {

using testing::Hex;
using testing::ToHex;

std::vector<uint8_t> Segment(JetVersion version, ColumnType type, bool ascending, const Value& value) {
  std::vector<uint8_t> key;
  Status s = AppendKeySegment(version, type, ascending, value, &key);
  EXPECT_TRUE(s.ok()) << s.message();
  return key;
}

struct TextCase {
  const char* utf8;
  const char* key;  // ascending segment, flag included
};

// Keys written by Access, or worked out by hand from the character tables.
const TextCase kJet4TextCases[] = {
    {"epicerie", "7F 51 66 59 4D 51 69 59 51 01 00"},
    {"Épicerie", "7F 51 66 59 4D 51 69 59 51 01 0E 00"},
    {"ÉTÉ", "7F 51 6D 51 01 0E 02 0E 00"},
    {"l'été", "7F 5E 51 6D 51 01 02 0E 02 0E 01 01 01 80 0B 06 80 00"},
    {"a-b", "7F 4A 4C 01 01 01 01 80 0B 06 82 00"},
    {"crème brûlée", "7F 4D 69 51 60 51 07 4C 69 6F 5E 51 51 01 02 02 0F 02 02 02 02 02 12 02 0E 00"},
    {"ääkkösiä", "7F 4A 4A 5C 5C 64 6B 59 4A 01 13 13 02 02 13 02 02 13 00"},
    {"ümlaut", "7F 6F 60 5E 4A 6F 6D 01 13 00"},
    {"", "7F 01 00"},
    {"Riz   ", "7F 69 59 78 01 00"},
    {"Œuf", "7F 64 51 6F 53 01 00"},
    {"1\t2", "7F 38 08 03 3A 01 00"},
};

const TextCase kJet3TextCases[] = {
    {"AA", "7F 60 60 00"},
    {"-ÁA-Á", "7F 1E 60 60 1E 60 04 24 00"},
    {"crème brûlée", "7F 62 75 66 6F 66 11 61 75 78 6D 66 66 02 32 54 00"},
    {"", "7F 00"},
    {"Riz  ", "7F 75 6A 7E 00"},
    {"é", "7F 66 04 00"},
    {"Œuf", "7F 72 66 78 67 00"},
};

TEST(IndexKeyTest, Jet4TextKeysMatchTheWorkedExamples) {
  for (const TextCase& c : kJet4TextCases) {
    Value v = Value::Text(Utf8ToUtf16(c.utf8));
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kText, true, v)), ToHex(Hex(c.key))) << c.utf8;
  }
}

TEST(IndexKeyTest, Jet3TextKeysMatchTheWorkedExamples) {
  for (const TextCase& c : kJet3TextCases) {
    Value v = Value::Text(Utf8ToUtf16(c.utf8));
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet3, ColumnType::kText, true, v)), ToHex(Hex(c.key))) << c.utf8;
  }
}

TEST(IndexKeyTest, DescendingTextKeys) {
  // Jet 4: the ascending bytes after the flag, inverted, then a closing 00.
  for (const TextCase& c : kJet4TextCases) {
    Value v = Value::Text(Utf8ToUtf16(c.utf8));
    std::vector<uint8_t> asc = Hex(c.key);
    std::vector<uint8_t> want = {0x80};
    for (size_t i = 1; i < asc.size(); ++i) want.push_back(uint8_t(~asc[i]));
    want.push_back(0x00);
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kText, false, v)), ToHex(want)) << c.utf8;
  }
  // Jet 3: only inverted.
  for (const TextCase& c : kJet3TextCases) {
    Value v = Value::Text(Utf8ToUtf16(c.utf8));
    std::vector<uint8_t> asc = Hex(c.key);
    std::vector<uint8_t> want = {0x80};
    for (size_t i = 1; i < asc.size(); ++i) want.push_back(uint8_t(~asc[i]));
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet3, ColumnType::kText, false, v)), ToHex(want)) << c.utf8;
  }
}

TEST(IndexKeyTest, NulIsIgnoredAndControlCharactersAreIgnorable) {
  std::u16string text = u"a";
  text += char16_t(0);
  text += u"b\x01";
  EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kText, true, Value::Text(text))),
            "7F 4A 4C 01 01 01 01 80 0F 06 03 00");
  EXPECT_EQ(ToHex(Segment(JetVersion::kJet3, ColumnType::kText, true, Value::Text(text))), "7F 60 61 10 00");
}

TEST(IndexKeyTest, MemoKeysUseTheFirst255Characters) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    std::u16string first(255, u'b');
    Value long_memo = Value::Text(first + u"zzz");
    Value cut = Value::Text(first);
    EXPECT_EQ(Segment(version, ColumnType::kMemo, true, long_memo), Segment(version, ColumnType::kText, true, cut));
  }
}

TEST(IndexKeyTest, TextSortKeyIgnoresCaseAndTrailingSpacesButNotAccents) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    auto riz = TextSortKey(version, u"Riz");
    ASSERT_TRUE(riz.ok()) << riz.status().message();
    EXPECT_EQ(*TextSortKey(version, u"RIZ"), *riz);
    EXPECT_EQ(*TextSortKey(version, u"riz  "), *riz);
    EXPECT_NE(*TextSortKey(version, u"Ríz"), *riz);
    // Accents only break ties between equal base letters: "Ríz" < "Rja".
    EXPECT_LT(*riz, *TextSortKey(version, u"Ríz"));
    EXPECT_LT(*TextSortKey(version, u"Ríz"), *TextSortKey(version, u"Rja"));
  }
  // Jet 4 ignores the hyphen until everything else is equal.
  EXPECT_LT(*TextSortKey(JetVersion::kJet4, u"ab"), *TextSortKey(JetVersion::kJet4, u"a-b"));
  EXPECT_LT(*TextSortKey(JetVersion::kJet4, u"a-b"), *TextSortKey(JetVersion::kJet4, u"ac"));
}

TEST(IndexKeyTest, CharactersWithoutAKeyAreRefusedNotGuessed) {
  // Jet 4: characters outside the Basic Multilingual Plane, whose keys no
  // Access-written index confirms.
  std::u16string smiley = u"bonjour \U0001F600";
  Status check = CheckTextIndexable(JetVersion::kJet4, smiley);
  EXPECT_EQ(check.code(), Code::kInvalidArgument);
  EXPECT_NE(check.message().find("U+1F600"), std::string::npos) << check.message();
  std::vector<uint8_t> key;
  EXPECT_FALSE(AppendKeySegment(JetVersion::kJet4, ColumnType::kText, true, Value::Text(smiley), &key).ok());
  EXPECT_FALSE(TextSortKey(JetVersion::kJet4, smiley).ok());
  // Jet 3 stores cp1252 bytes, so a character outside it cannot even be stored.
  std::u16string snowman = u"bonhomme \u2603";
  EXPECT_TRUE(CheckTextIndexable(JetVersion::kJet4, snowman).ok());
  EXPECT_FALSE(CheckTextIndexable(JetVersion::kJet3, snowman).ok());
  EXPECT_FALSE(TextSortKey(JetVersion::kJet3, snowman).ok());
  // The cp1252 characters outside Latin-1 are known in both versions.
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    EXPECT_TRUE(CheckTextIndexable(version, u"€ œ ’ – Ÿ").ok());
  }
}

struct ValueCase {
  const char* name;
  ColumnType type;
  Value value;
  const char* ascending;  // flag included
};

const ValueCase kValueCases[] = {
    {"Long 1", ColumnType::kLong, Value::Integer(1), "7F 80 00 00 01"},
    {"Long -1", ColumnType::kLong, Value::Integer(-1), "7F 7F FF FF FF"},
    {"Long min", ColumnType::kLong, Value::Integer(-2147483648LL), "7F 00 00 00 00"},
    {"Integer 258", ColumnType::kInteger, Value::Integer(258), "7F 81 02"},
    {"Byte 200", ColumnType::kByte, Value::Integer(200), "7F C8"},
    {"Currency 12,3456", ColumnType::kCurrency, Value::Currency(123456), "7F 80 00 00 00 00 01 E2 40"},
    {"Double 1.0", ColumnType::kDouble, Value::Double(1.0), "7F BF F0 00 00 00 00 00 00"},
    {"Double -1.0", ColumnType::kDouble, Value::Double(-1.0), "7F 40 0F FF FF FF FF FF FF"},
    {"Single 1.0", ColumnType::kSingle, Value::Single(1.0f), "7F BF 80 00 00"},
    {"Single -2.0", ColumnType::kSingle, Value::Single(-2.0f), "7F 3F FF FF FF"},
    {"Date 1899-12-31", ColumnType::kDateTime, Value::DateTime(1.0), "7F BF F0 00 00 00 00 00 00"},
    {"Binary 3 bytes", ColumnType::kBinary, Value::Binary({1, 2, 3}), "7F 01 02 03 00 00 00 00 00 03"},
    {"Binary 8 bytes", ColumnType::kBinary, Value::Binary({1, 2, 3, 4, 5, 6, 7, 8}),
     "7F 01 02 03 04 05 06 07 08 08"},
    {"Binary 9 bytes", ColumnType::kBinary, Value::Binary({1, 2, 3, 4, 5, 6, 7, 8, 9}),
     "7F 01 02 03 04 05 06 07 08 09 09 00 00 00 00 00 00 00 01"},
    {"GUID", ColumnType::kGuid,
     Value::Guid({0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
     "7F 01 23 45 67 89 AB CD EF 09 01 23 45 67 89 AB CD EF 08"},
    // Large Number and extended date: keys as Access 2016 and 2019 wrote them in the samples.
    {"Large Number 42", ColumnType::kBigInt, Value::Integer(42), "7F 80 00 00 00 00 00 00 2A"},
    {"Large Number -2", ColumnType::kBigInt, Value::Integer(-2), "7F 7F FF FF FF FF FF FF FE"},
    {"Extended date", ColumnType::kExtendedDate, Value::Text(u"0100.06.14 12:45:00.123456700"),
     "7F 30 30 30 30 30 30 30 30 09 30 30 30 30 30 30 33 36 09 33 32 33 3A 30 30 30 30 09 30 30 30 34 35 39 30 30 09 "
     "31 32 33 34 35 36 37 3A 09 37 00 00 00 00 00 00 00 02"},
};

TEST(IndexKeyTest, ValueSegmentsAscendingAndDescending) {
  for (const ValueCase& c : kValueCases) {
    std::vector<uint8_t> asc = Hex(c.ascending);
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, c.type, true, c.value)), ToHex(asc)) << c.name;
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet3, c.type, true, c.value)), ToHex(asc)) << c.name;
    // Descending: flag 80, value bytes inverted, except the binary "more follows" markers.
    std::vector<uint8_t> desc = {0x80};
    for (size_t i = 1; i < asc.size(); ++i) {
      bool marker = (c.type == ColumnType::kBinary || c.type == ColumnType::kGuid ||
                     c.type == ColumnType::kExtendedDate) &&
                    i % 9 == 0 && i + 1 < asc.size();
      desc.push_back(marker ? asc[i] : uint8_t(~asc[i]));
    }
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, c.type, false, c.value)), ToHex(desc)) << c.name;
  }
}

TEST(IndexKeyTest, NumbersSortAsUnsignedBytes) {
  const double doubles[] = {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e300};
  for (size_t i = 1; i < std::size(doubles); ++i) {
    EXPECT_LT(Segment(JetVersion::kJet4, ColumnType::kDouble, true, Value::Double(doubles[i - 1])),
              Segment(JetVersion::kJet4, ColumnType::kDouble, true, Value::Double(doubles[i])));
    EXPECT_GT(Segment(JetVersion::kJet4, ColumnType::kDouble, false, Value::Double(doubles[i - 1])),
              Segment(JetVersion::kJet4, ColumnType::kDouble, false, Value::Double(doubles[i])));
  }
  const int64_t longs[] = {-2147483648LL, -70000, -1, 0, 1, 70000, 2147483647LL};
  for (size_t i = 1; i < std::size(longs); ++i) {
    EXPECT_LT(Segment(JetVersion::kJet3, ColumnType::kLong, true, Value::Integer(longs[i - 1])),
              Segment(JetVersion::kJet3, ColumnType::kLong, true, Value::Integer(longs[i])));
  }
}

TEST(IndexKeyTest, NullAndBooleanSegments) {
  for (ColumnType type : {ColumnType::kLong, ColumnType::kText, ColumnType::kBinary, ColumnType::kDecimal}) {
    EXPECT_EQ(Segment(JetVersion::kJet4, type, true, Value::Null()), Hex("00"));
    EXPECT_EQ(Segment(JetVersion::kJet4, type, false, Value::Null()), Hex("FF"));
  }
  EXPECT_EQ(Segment(JetVersion::kJet3, ColumnType::kBoolean, true, Value::Boolean(true)), Hex("7F 00"));
  EXPECT_EQ(Segment(JetVersion::kJet3, ColumnType::kBoolean, true, Value::Boolean(false)), Hex("7F FF"));
  EXPECT_EQ(Segment(JetVersion::kJet3, ColumnType::kBoolean, false, Value::Boolean(true)), Hex("80 FF"));
  EXPECT_EQ(Segment(JetVersion::kJet3, ColumnType::kBoolean, false, Value::Boolean(false)), Hex("80 00"));
  // Jet has no NULL Yes/No: it is No.
  EXPECT_EQ(Segment(JetVersion::kJet4, ColumnType::kBoolean, true, Value::Null()), Hex("7F FF"));
}

TEST(IndexKeyTest, DecimalKeysFollowTheJet4Rule) {
  Decimal one{.negative = false, .high = 0, .low = 1};
  Decimal minus_one{.negative = true, .high = 0, .low = 1};
  const char* zeros15 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  const char* ffs15 = "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF";
  EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kDecimal, true, Value::Dec(one))),
            ToHex(Hex(std::string("7F FF ") + zeros15 + " 01")));
  EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kDecimal, true, Value::Dec(minus_one))),
            ToHex(Hex(std::string("7F 00 ") + ffs15 + " FE")));
  EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kDecimal, false, Value::Dec(one))),
            ToHex(Hex(std::string("80 FF ") + ffs15 + " FE")));
  EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kDecimal, false, Value::Dec(minus_one))),
            ToHex(Hex(std::string("80 00 ") + zeros15 + " 01")));
  // A zero given with its sign set is the zero a row stores: one key, both ways.
  Decimal zero{}, minus_zero{.negative = true};
  for (bool ascending : {true, false})
    EXPECT_EQ(ToHex(Segment(JetVersion::kJet4, ColumnType::kDecimal, ascending, Value::Dec(minus_zero))),
              ToHex(Segment(JetVersion::kJet4, ColumnType::kDecimal, ascending, Value::Dec(zero))));
  std::vector<uint8_t> key;
  EXPECT_EQ(AppendKeySegment(JetVersion::kJet3, ColumnType::kDecimal, true, Value::Dec(one), &key).code(),
            Code::kNotSupported);
}

TEST(IndexKeyTest, WholeKeysConcatenateSegmentsInIndexOrder) {
  const KeyColumnSpec columns[] = {{ColumnType::kLong, true}, {ColumnType::kText, false}};
  const Value values[] = {Value::Integer(1), Value::Null()};
  auto key = EncodeIndexKey(JetVersion::kJet4, columns, values);
  ASSERT_TRUE(key.ok()) << key.status().message();
  EXPECT_EQ(*key, Hex("7F 80 00 00 01 FF"));
  EXPECT_EQ(EncodeIndexKey(JetVersion::kJet4, columns, std::span(values, 1)).status().code(),
            Code::kInvalidArgument);
}

TEST(IndexKeyTest, ValuesThatDoNotFitTheColumnAreRefused) {
  struct Bad {
    ColumnType type;
    Value value;
  };
  const Bad cases[] = {
      {ColumnType::kLong, Value::Text(u"12")},
      {ColumnType::kText, Value::Integer(12)},
      {ColumnType::kByte, Value::Integer(256)},
      {ColumnType::kInteger, Value::Integer(40000)},
      {ColumnType::kLong, Value::Integer(int64_t{1} << 31)},
      {ColumnType::kCurrency, Value::Double(1.5)},
      {ColumnType::kGuid, Value::Binary({1, 2, 3})},
      {ColumnType::kBoolean, Value::Integer(1)},
  };
  for (const Bad& c : cases) {
    std::vector<uint8_t> key = {0x7F, 0x80, 0x00, 0x00, 0x01};
    Status s = AppendKeySegment(JetVersion::kJet4, c.type, true, c.value, &key);
    EXPECT_EQ(s.code(), Code::kInvalidArgument) << ColumnTypeName(c.type);
    EXPECT_FALSE(s.message().empty());
    EXPECT_EQ(key, Hex("7F 80 00 00 01")) << "a refused value must not leave bytes behind";
  }
  std::vector<uint8_t> key;
  EXPECT_EQ(AppendKeySegment(JetVersion::kJet4, ColumnType::kGuid, true, Value::Binary(std::vector<uint8_t>(16)), &key)
                .code(),
            Code::kInvalidArgument);
  EXPECT_EQ(AppendKeySegment(JetVersion::kJet4, ColumnType::kOle, true, Value::Binary({1}), &key).code(),
            Code::kNotSupported);
}

// ---------------------------------------------------------------------------
// The keys Access wrote: every index of every table of the Access-made sample
// files (and of the two product files another writer made), recomputed from
// the rows and compared entry by entry.

struct StoredEntry {
  std::vector<uint8_t> key;
  RowLocation row;
  bool operator==(const StoredEntry&) const = default;
};

// Down the left edge of the tree, then along the leaves.
Result<std::vector<StoredEntry>> LeafEntries(Pager& pager, uint32_t root) {
  const Format& f = pager.format();
  uint32_t page_number = root;
  for (int depth = 0;; ++depth) {
    ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(page_number));
    ZORPA_ASSIGN_OR_RETURN(IndexPage node, ParseIndexPage(f, page_number, *page));
    if (node.leaf) break;
    if (depth > 8) return Status::Corrupt("page d'index inattendue");
    page_number = node.entries.empty() ? node.tail : node.entries[0].child;
  }
  std::vector<StoredEntry> out;
  for (int pages = 0; page_number != 0; ++pages) {
    ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(page_number));
    ZORPA_ASSIGN_OR_RETURN(IndexPage leaf, ParseIndexPage(f, page_number, *page));
    if (!leaf.leaf || pages > 100000) return Status::Corrupt("feuille d'index inattendue");
    for (IndexEntry& e : leaf.entries) out.push_back({std::move(e.key), e.row});
    page_number = leaf.next;
  }
  return out;
}

bool EntryLess(const StoredEntry& a, const StoredEntry& b) {
  if (a.key != b.key) return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
  return a.row < b.row;
}

std::string Describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "NULL";
    case Value::Kind::kText: return "\"" + Utf16ToUtf8(v.text()) + "\"";
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
    case Value::Kind::kBoolean: return std::to_string(v.integer());
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime: return std::to_string(v.real());
    default: return ToHex(v.bytes());
  }
}

struct IndexCheck {
  size_t entries = 0;
  std::vector<std::string> failures;
};

// Every row's entry as this engine builds it, in index order.
Result<std::vector<StoredEntry>> ExpectedEntries(Database& db, const TableDef& table, const RealIndexDef& index,
                                                 std::vector<std::string>* values_by_row,
                                                 std::vector<RowLocation>* rows) {
  std::vector<KeyColumnSpec> specs;
  std::vector<int> positions;
  for (const IndexColumnRef& ref : index.columns) {
    int position = table.ColumnPosition(ref.column_number);
    if (position < 0) return Status::Corrupt("colonne d'index introuvable");
    positions.push_back(position);
    specs.push_back({table.columns[position].type, ref.ascending});
  }
  std::vector<StoredEntry> expected;
  TableScan scan(db.pager(), table);
  while (scan.Next()) {
    std::vector<Value> row;
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), table, scan.row(), &row));
    std::vector<Value> values;
    bool all_null = true;
    std::string described;
    for (int p : positions) {
      values.push_back(row[p]);
      all_null = all_null && row[p].is_null();
      described += Describe(row[p]) + " ";
    }
    if (index.ignore_nulls() && all_null) continue;
    auto key = EncodeIndexKey(db.version(), specs, values);
    if (!key.ok()) return key.status().WithContext(described);
    expected.push_back({std::move(*key), scan.location()});
    values_by_row->push_back(described);
    rows->push_back(scan.location());
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  std::sort(expected.begin(), expected.end(), EntryLess);
  return expected;
}

IndexCheck CheckIndex(Database& db, const TableDef& table, const RealIndexDef& index) {
  IndexCheck check;
  std::string where = Utf16ToUtf8(table.name) + " index " + std::to_string(index.number) + ": ";
  std::vector<std::string> described;
  std::vector<RowLocation> rows;
  auto expected = ExpectedEntries(db, table, index, &described, &rows);
  if (!expected.ok()) {
    check.failures.push_back(where + expected.status().message());
    return check;
  }
  auto stored = LeafEntries(db.pager(), index.root_page);
  if (!stored.ok()) {
    check.failures.push_back(where + stored.status().message());
    return check;
  }
  check.entries = stored->size();
  if (stored->size() != expected->size()) {
    check.failures.push_back(where + std::to_string(stored->size()) + " entries stored, " +
                             std::to_string(expected->size()) + " expected");
  }
  auto value_of = [&](RowLocation r) {
    auto it = std::find(rows.begin(), rows.end(), r);
    return it == rows.end() ? std::string("?") : described[it - rows.begin()];
  };
  for (size_t i = 0; i < std::min(stored->size(), expected->size()) && check.failures.size() < 20; ++i) {
    const StoredEntry& s = (*stored)[i];
    const StoredEntry& e = (*expected)[i];
    if (s == e) continue;
    check.failures.push_back(where + "row " + value_of(s.row) + "stored " + ToHex(s.key) + " / row " +
                             value_of(e.row) + "computed " + ToHex(e.key));
  }
  return check;
}

class AccessIndexesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AccessIndexesTest, EveryStoredEntryIsRecomputedFromItsRow) {
  std::string path = std::string(ZORPA_SHARED_DIR) + "/fixtures/" + GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "skipped: " << path << " is absent";
  auto db = Database::Open(path);
  ASSERT_TRUE(db.ok()) << db.status().message();
  auto catalog = ReadCatalog((*db)->pager());
  ASSERT_TRUE(catalog.ok()) << catalog.status().message();
  size_t entries = 0;
  std::vector<std::string> failures;
  for (const CatalogEntry& entry : *catalog) {
    if (!entry.is_table()) continue;
    auto table = ReadTableDef((*db)->pager(), uint32_t(entry.id));
    // Some system tables use column types the engine does not decode; their
    // indexes cannot be recomputed here.
    if (!table.ok() && !entry.is_user_table()) continue;
    ASSERT_TRUE(table.ok()) << table.status().message();
    table->name = entry.name;
    for (const RealIndexDef& index : table->real_indexes) {
      IndexCheck check = CheckIndex(**db, *table, index);
      entries += check.entries;
      failures.insert(failures.end(), check.failures.begin(), check.failures.end());
    }
  }
  for (size_t i = 0; i < std::min<size_t>(failures.size(), 40); ++i) ADD_FAILURE() << failures[i];
  EXPECT_GT(entries, 0u);
  std::printf("%s: %zu index entries compared\n", GetParam(), entries);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AccessIndexesTest,
                         ::testing::Values("jet3/index_codes97.mdb", "jet3/indexes97.mdb", "jet3/types97.mdb",
                                           "jet3/overflow97.mdb", "jet4/indexes2000.mdb",
                                           "jet4/compound_index2000.mdb", "jet4/deleted_rows2000.mdb",
                                           "jet4/overflow2000.mdb", "jet4/numeric2000.mdb",
                                           "jet4/fixed_text2000.mdb", "jet4/index_properties2000.mdb",
                                           "jet4/adox2000.mdb", "jet4/empty2000.mdb", "jet4/sample2000.mdb",
                                           "jet4/produits2000.mdb", "jet4/produits2003_extra.mdb"),
                         [](const auto& info) {
                           std::string name = info.param;
                           auto not_alnum = [](char c) { return !std::isalnum(uint8_t(c)); };
                           std::replace_if(name.begin(), name.end(), not_alnum, '_');
                           return name;
                         });

}  // namespace
}  // namespace zorpa::jet
