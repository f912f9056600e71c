// A row's identity follows its identifying values, not the bytes they are
// stored in: Access may store a text compressed where we did not, and a row
// it rewrote without changing its key is the same row.
#include "platform/data/row_identity.h"

#include <gtest/gtest.h>

namespace zorpa::platform {
namespace {

using jet::RawField;

// Code and Nom, two Text columns (Code a Long when `numbered`); Code is the
// primary key when `keyed`, a unique index's only column when `unique`.
jet::TableDef Table(bool keyed, bool unique = false, bool numbered = false) {
  jet::TableDef t;
  t.name = u"t";
  for (uint16_t n : {0, 1}) {
    jet::ColumnDef c;
    c.type = n == 0 && numbered ? jet::ColumnType::kLong : jet::ColumnType::kText;
    c.number = n;
    c.name = n == 0 ? u"Code" : u"Nom";
    t.columns.push_back(c);
  }
  if (keyed || unique) {
    jet::RealIndexDef real;
    real.number = 0;
    real.columns = {{0, true}};
    real.flags = 0x01;
    t.real_indexes.push_back(real);
  }
  if (keyed) {
    jet::LogicalIndexDef primary;
    primary.index_type = 1;
    t.logical_indexes.push_back(primary);
  }
  return t;
}

const std::vector<uint8_t> kAbWide = {'A', 0, 'b', 0};
const std::vector<uint8_t> kAbCompressed = {0xFF, 0xFE, 'A', 'b'};
const std::vector<uint8_t> kAB = {'A', 0, 'B', 0};
const std::vector<uint8_t> kX = {'x', 0};
const std::vector<uint8_t> kY = {0xFF, 0xFE, 'y'};
const std::vector<uint8_t> kSeven = {7, 0, 0, 0};
const std::vector<uint8_t> kSevenAbove = {7, 0, 0, 1};

std::vector<RawField> Row(const std::vector<uint8_t>* code, const std::vector<uint8_t>& name) {
  return {code ? RawField{true, jet::Bytes(*code)} : RawField{}, RawField{true, jet::Bytes(name)}};
}

TEST(RowIdentity, FollowsTheIdentifyingValuesWhateverTheirStoredForm) {
  struct Case {
    const char* what;
    jet::TableDef table;
    std::vector<RawField> a, b;
    bool same;
  };
  const Case cases[] = {
      {"the key stored compressed or not", Table(true), Row(&kAbWide, kX), Row(&kAbCompressed, kX), true},
      {"the key in another case", Table(true), Row(&kAbWide, kX), Row(&kAB, kX), false},
      {"another value beside the key", Table(true), Row(&kAbWide, kX), Row(&kAbWide, kY), true},
      {"a unique index's key", Table(false, true), Row(&kAbWide, kX), Row(&kAB, kX), false},
      {"a Null in the unique key: all the values", Table(false, true), Row(nullptr, kX), Row(nullptr, kY), false},
      {"a Null and a value in the unique key", Table(false, true), Row(nullptr, kX), Row(&kAbWide, kX), false},
      {"a Long key", Table(true, false, true), Row(&kSeven, kX), Row(&kSeven, kY), true},
      {"another Long key", Table(true, false, true), Row(&kSeven, kX), Row(&kSevenAbove, kX), false},
      {"no key: every value", Table(false), Row(&kAbWide, kX), Row(&kAbWide, kY), false},
      {"no key, the same text stored otherwise", Table(false), Row(&kAbWide, kX), Row(&kAbCompressed, kX), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RowIdentity identity(c.table, jet::JetVersion::kJet4);
    EXPECT_EQ(identity.Of(c.a) == identity.Of(c.b), c.same);
  }
}

}  // namespace
}  // namespace zorpa::platform
