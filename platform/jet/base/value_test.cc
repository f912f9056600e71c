#include "platform/jet/base/value.h"

#include <gtest/gtest.h>

namespace zorpa::jet {
namespace {

// A decoder fills the same values row after row; what an earlier row left in
// them must not make equal values differ.
TEST(Value, ValuesFilledInPlaceCompareByWhatTheirKindHolds) {
  Value v = Value::Currency(24300);
  v.SetNull();
  EXPECT_EQ(v, Value::Null());
  Value t = Value::Text(u"Riz rond");
  t.SetInteger(Value::Kind::kInteger, 9);
  EXPECT_EQ(t, Value::Integer(9));
  Value d = Value::Integer(7);
  d.SetReal(Value::Kind::kDouble, 2.5);
  EXPECT_EQ(d, Value::Double(2.5));
  *v.SetText() = u"Riz rond";
  EXPECT_EQ(v, Value::Text(u"Riz rond"));
  EXPECT_NE(Value::Integer(1), Value::Currency(1)) << "the kind still counts";
  EXPECT_NE(Value::Text(u"1"), Value::Text(u"2"));
}

}  // namespace
}  // namespace zorpa::jet
