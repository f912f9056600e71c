#include "platform/jet/base/record_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace zorpa::jet {
namespace {

struct Record {
  std::string key, payload;
  uint64_t sequence;
};

std::weak_ordering Bytes(std::string_view a, uint64_t, std::string_view b, uint64_t) {
  const int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// What the sorter gives back: every record, by key, equal keys by sequence.
std::vector<Record> SortedBack(const std::vector<Record>& records, size_t memory, size_t* runs) {
  RecordSorter sorter(Bytes, memory, [] { return false; });
  for (const Record& r : records) EXPECT_TRUE(sorter.Add(r.key, r.payload, r.sequence).ok());
  EXPECT_TRUE(sorter.Sort().ok());
  std::vector<Record> back;
  for (;;) {
    Result<bool> more = sorter.Next();
    EXPECT_TRUE(more.ok()) << more.status().message();
    if (!more.ok() || !*more) break;
    back.push_back(Record{std::string(sorter.key()), std::string(sorter.payload()), sorter.sequence()});
  }
  *runs = sorter.runs();
  return back;
}

// In memory or spilled into a few runs or into hundreds of them, with keys
// often equal, payloads empty or larger than a read of the file: the same
// records in the same order.
TEST(RecordSorter, GivesTheSameOrderInMemoryAndThroughItsFile) {
  std::mt19937 random(12);
  std::vector<Record> records;
  for (uint64_t i = 0; i < 20000; ++i) {
    std::string key(random() % 4, 'a');
    for (char& c : key) c = char('a' + random() % 3);
    const size_t payload = i % 5000 == 17 ? 200000 : random() % 40;
    records.push_back(Record{key, std::string(payload, char('0' + i % 10)), i * 7919 % 20000});
  }
  std::vector<Record> expected = records;
  std::sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) {
    return std::tie(a.key, a.sequence) < std::tie(b.key, b.sequence);
  });
  for (size_t memory : {size_t(64) << 20, size_t(1) << 20, size_t(4) << 10}) {
    SCOPED_TRACE(memory);
    size_t runs = 0;
    std::vector<Record> back = SortedBack(records, memory, &runs);
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i) {
      ASSERT_EQ(back[i].key, expected[i].key) << i;
      ASSERT_EQ(back[i].sequence, expected[i].sequence) << i;
      ASSERT_EQ(back[i].payload, expected[i].payload) << i;
    }
    if (memory == size_t(64) << 20) EXPECT_EQ(runs, 0u);
    else EXPECT_GT(runs, memory == size_t(1) << 20 ? 1u : 100u);
  }
}

TEST(RecordSorter, NothingAddedGivesNothing) {
  size_t runs = 0;
  EXPECT_TRUE(SortedBack({}, 1024, &runs).empty());
}

}  // namespace
}  // namespace zorpa::jet
