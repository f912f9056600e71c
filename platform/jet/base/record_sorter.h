// Records sorted by a key within a bounded memory: they are kept in memory
// up to a budget, then sorted and written as one run to a temporary file
// (gone with the sorter), and the runs are merged as they are read back.
// Records of equal keys come in the order of their sequence numbers, so
// that a stable sort, or "the first row of each value", follow from it.
#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/packed_records.h"

namespace zorpa::jet {

// The memory a sort holds before it goes on in a temporary file.
inline constexpr size_t kSortMemory = size_t(16) << 20;

class RecordSorter {
 public:
  // The order of two records' keys, given their sequence numbers too (for
  // a refusal to name them in a stable order); a failure is the caller's to keep.
  using KeyOrder = std::function<std::weak_ordering(std::string_view a, uint64_t a_sequence, std::string_view b,
                                                    uint64_t b_sequence)>;
  // `stopped`, looked at while sorting: true ends the sort at once, its order unused.
  RecordSorter(KeyOrder order, size_t memory, std::function<bool()> stopped);
  ~RecordSorter();
  RecordSorter(const RecordSorter&) = delete;
  RecordSorter& operator=(const RecordSorter&) = delete;

  Status Add(std::string_view key, std::string_view payload, uint64_t sequence);
  // Ends the adding: the records are then read in order by Next.
  Status Sort();
  // Moves to the next record: false after the last.
  Result<bool> Next();
  std::string_view key() const { return key_; }
  std::string_view payload() const { return payload_; }
  uint64_t sequence() const { return sequence_; }
  // How many runs went to the temporary file.
  size_t runs() const { return runs_.size(); }

 private:
  class RunReader;
  bool Before(std::string_view a, std::string_view b) const;
  std::vector<uint32_t> SortedInMemory() const;
  Status Spill();
  void Show(std::string_view record);

  KeyOrder order_;
  const size_t memory_;
  std::function<bool()> stopped_;
  PackedRecords records_;
  size_t bytes_ = 0;
  std::string record_;
  // The temporary file and where each run starts in it, with its length.
  std::FILE* file_ = nullptr;
  struct Run {
    long offset;
    long length;
  };
  std::vector<Run> runs_;
  long file_length_ = 0;
  // Reading: the records kept in memory in order, or the runs' readers merged.
  std::vector<uint32_t> in_memory_;
  size_t next_ = 0;
  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<RunReader*> heap_;
  RunReader* shown_reader_ = nullptr;
  std::string_view key_, payload_;
  uint64_t sequence_ = 0;
};

}  // namespace zorpa::jet
