#include "platform/jet/base/packed_records.h"

namespace zorpa::jet {

void PackedRecords::Append(std::string_view record) {
  if (blocks_.empty() || blocks_.back().size() + record.size() > blocks_.back().capacity()) {
    // A record larger than a block has a block of its own.
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockBytes, record.size()));
  }
  std::string& block = blocks_.back();
  starts_.push_back(uint64_t(blocks_.size() - 1) << 32 | uint64_t(block.size()));
  block.append(record);
}

std::string_view PackedRecords::operator[](size_t i) const {
  const uint64_t start = starts_[i];
  const std::string& block = blocks_[size_t(start >> 32)];
  const size_t from = size_t(start & 0xFFFFFFFFu);
  size_t to = block.size();
  if (i + 1 < starts_.size() && (starts_[i + 1] >> 32) == (start >> 32)) to = size_t(starts_[i + 1] & 0xFFFFFFFFu);
  return std::string_view(block).substr(from, to - from);
}

size_t PackedRecords::bytes() const {
  size_t n = starts_.capacity() * sizeof(uint64_t);
  for (const std::string& b : blocks_) n += b.capacity();
  return n;
}

}  // namespace zorpa::jet
