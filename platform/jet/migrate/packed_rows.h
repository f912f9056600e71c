// Canonical rows (canonical_value.h) kept one after another in one buffer:
// the check holds a whole table's rows of the file this way, a million of
// them without a million allocations, and compares a row the target gives
// back with one comparison of bytes when it is the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/jet/migrate/canonical_value.h"

namespace zorpa::jet::migrate {

// A value of a row: its canonical text, none for NULL.
using FieldView = std::optional<std::string_view>;

inline FieldView ViewOf(const CanonicalValue& v) { return v ? FieldView(*v) : std::nullopt; }

class PackedRows {
 public:
  // Each value as a byte, 0 for NULL or 1, then for 1 its length (u32,
  // little-endian) and its bytes.
  static void Pack(const CanonicalRow& row, std::string* out);
  // Value `column` of a packed row.
  static FieldView FieldOf(std::string_view packed, size_t column);

  void Add(const CanonicalRow& row);
  size_t size() const { return rows_.size(); }
  // The memory the rows take.
  size_t bytes() const { return data_.size() + rows_.size() * sizeof(Span); }
  std::string_view Bytes(size_t row) const {
    return std::string_view(data_).substr(size_t(rows_[row].first), rows_[row].second);
  }
  FieldView At(size_t row, size_t column) const { return FieldOf(Bytes(row), column); }

  // Orders the rows by `less` over their packed bytes, keeping the order of
  // those it finds equal; a look first, since rows mostly come in key order.
  template <typename Less>
  void Sort(Less less) {
    auto by_bytes = [&](const Span& a, const Span& b) { return less(View(a), View(b)); };
    if (!std::is_sorted(rows_.begin(), rows_.end(), by_bytes)) std::stable_sort(rows_.begin(), rows_.end(), by_bytes);
  }

 private:
  using Span = std::pair<uint64_t, uint32_t>;  // start in data_, length
  std::string_view View(const Span& s) const { return std::string_view(data_).substr(size_t(s.first), s.second); }

  std::string data_;
  std::vector<Span> rows_;
};

}  // namespace zorpa::jet::migrate
