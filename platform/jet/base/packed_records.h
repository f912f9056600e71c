// Many small byte strings kept one after the other in large blocks, each
// found again by its number: the rows a SELECT holds to group, sort or make
// distinct cost their bytes and eight more, not a heap block each. A block
// is never moved once filled, so the memory never doubles to grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorpa::jet {

class PackedRecords {
 public:
  void Append(std::string_view record);
  size_t size() const { return starts_.size(); }
  std::string_view operator[](size_t i) const;
  // The memory held, in bytes.
  size_t bytes() const;

 private:
  static constexpr size_t kBlockBytes = size_t(1) << 20;
  std::vector<std::string> blocks_;
  // Record i: its block in the high 32 bits, its start in the block in the low ones.
  std::vector<uint64_t> starts_;
};

}  // namespace zorpa::jet
