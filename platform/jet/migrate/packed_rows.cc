#include "platform/jet/migrate/packed_rows.h"

namespace zorpa::jet::migrate {

void PackedRows::Pack(const CanonicalRow& row, std::string* out) {
  for (const CanonicalValue& v : row) {
    if (!v) {
      out->push_back('\0');
      continue;
    }
    const uint32_t n = uint32_t(v->size());
    const char head[5] = {'\1', char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    out->append(head, 5);
    out->append(*v);
  }
}

FieldView PackedRows::FieldOf(std::string_view packed, size_t column) {
  size_t at = 0;
  for (size_t i = 0;; ++i) {
    if (at >= packed.size()) return std::nullopt;
    if (packed[at] == '\0') {
      if (i == column) return std::nullopt;
      ++at;
      continue;
    }
    const auto byte = [&](size_t k) { return uint32_t(uint8_t(packed[at + k])); };
    const uint32_t n = byte(1) | byte(2) << 8 | byte(3) << 16 | byte(4) << 24;
    if (i == column) return packed.substr(at + 5, n);
    at += 5 + n;
  }
}

void PackedRows::Add(const CanonicalRow& row) {
  const uint64_t start = data_.size();
  Pack(row, &data_);
  rows_.emplace_back(start, uint32_t(data_.size() - start));
}

}  // namespace zorpa::jet::migrate
