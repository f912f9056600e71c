#include "platform/jet/query/row_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/jet/index/jet_collator.h"
#include "platform/jet/sql/sql_value_compare.h"
#include "platform/jet/testing/latin1_test_collator.h"

namespace zorpa::jet {
namespace {

Value Dec(bool negative, uint64_t low, uint8_t scale) {
  Decimal d;
  d.negative = negative;
  d.low = low;
  d.scale = scale;
  return Value::Dec(d);
}

// Values of every kind, with the ones a comparison finds equal across kinds
// (2.5 as Currency, Double and Decimal; -0 and 0; texts equal but for case).
std::vector<Value> Sample() {
  return {Value::Null(),
          Value::Boolean(true),
          Value::Boolean(false),
          Value::Integer(0),
          Value::Integer(-7),
          Value::Integer(std::numeric_limits<int64_t>::min()),
          Value::Currency(25000),
          Value::Currency(-1),
          Value::Double(2.5),
          Value::Double(-0.0),
          Value::Double(std::nan("")),
          Value::Double(std::numeric_limits<double>::infinity()),
          Value::Single(2.5f),
          Value::DateTime(45000.25),
          Value::DateTime(-1.5),
          Dec(false, 250, 2),
          Dec(true, 3, 0),
          Dec(true, 0, 4),
          Value::Text(u""),
          Value::Text(u"riz"),
          Value::Text(u"RIZ"),
          Value::Text(u"Riz basmati"),
          Value::Text(u"Été"),
          Value::Text(u"été"),
          Value::Text(u"日本"),
          Value::Text(u"\uFFFF"),  // no key in the test collation
          Value::Binary({}),
          Value::Binary({0x00, 0xFF}),
          Value::Binary({0x00}),
          Value::Guid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})};
}

TEST(RowEncoding, ValuesComeBackExactly) {
  const std::vector<Value> values = Sample();
  std::string encoded;
  EncodeValues(values, &encoded);
  std::vector<Value> back;
  DecodeValues(encoded, &back);
  ASSERT_EQ(back.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back[i].kind(), values[i].kind()) << i;
    if (values[i].kind() == Value::Kind::kDouble && std::isnan(values[i].real())) EXPECT_TRUE(std::isnan(back[i].real()));
    else EXPECT_TRUE(back[i] == values[i]) << i;
  }
  EXPECT_TRUE(std::signbit(back[9].real()));  // -0 stays -0
}

// Every pair of values orders as CompareForSort orders them, and fails where
// it fails; a descending term reverses the order, later terms break ties.
TEST(RowEncoding, EncodedValuesCompareAsTheValuesDo) {
  testing::Latin1TestCollator collator;
  const std::vector<Value> values = Sample();
  for (const Value& a : values) {
    for (const Value& b : values) {
      ComparableValues comparable(collator);
      std::string ka, kb;
      comparable.Encode({&a, 1}, &ka);
      comparable.Encode({&b, 1}, &kb);
      Result<std::weak_ordering> expected = CompareForSort(a, b, collator);
      const std::weak_ordering got = comparable.Compare(ka, kb);
      SCOPED_TRACE(::testing::Message() << int(a.kind()) << " against " << int(b.kind()));
      if (!expected.ok()) {
        EXPECT_FALSE(comparable.failure().ok());
        EXPECT_EQ(comparable.failure().message(), expected.status().message());
        continue;
      }
      EXPECT_TRUE(comparable.failure().ok()) << comparable.failure().message();
      EXPECT_TRUE(got == *expected);
      const std::vector<bool> down = {true};
      EXPECT_TRUE(comparable.Compare(ka, kb, &down) == (0 <=> *expected));
    }
  }
  JetCollator jet(JetVersion::kJet4);
  ComparableValues comparable(jet);
  auto encode = [&](std::vector<Value> row) {
    std::string out;
    comparable.Encode(row, &out);
    return out;
  };
  const std::vector<bool> second_down = {false, true};
  EXPECT_TRUE(comparable.Compare(encode({Value::Text(u"Riz"), Value::Integer(1)}),
                                 encode({Value::Text(u"riz"), Value::Integer(2)}), &second_down) > 0);
  EXPECT_TRUE(comparable.Compare(encode({Value::Text(u"Riz"), Value::Null()}),
                                 encode({Value::Text(u"RIZ"), Value::Null()})) == 0);
  EXPECT_TRUE(comparable.failure().ok());
}

}  // namespace
}  // namespace zorpa::jet
