#include "platform/jet/base/packed_records.h"

#include <gtest/gtest.h>

namespace zorpa::jet {
namespace {

TEST(PackedRecords, RecordsOfEverySizeComeBackInOrder) {
  PackedRecords records;
  std::vector<std::string> written;
  for (size_t i = 0; i < 3000; ++i) {
    // Empty ones, small ones, and some larger than a block.
    const size_t size = i % 1000 == 999 ? (size_t(1) << 20) + i : i % 7 == 0 ? 0 : i % 300;
    written.push_back(std::string(size, char('a' + i % 26)));
    records.Append(written.back());
  }
  ASSERT_EQ(records.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(records[i], written[i]) << i;
  EXPECT_LT(records.bytes(), 16u << 20);
}

}  // namespace
}  // namespace zorpa::jet
