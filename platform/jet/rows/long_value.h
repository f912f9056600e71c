// Memo and OLE values: a 12-byte header in the row, the data inline, in one
// long-value row, or in a chain of long-value rows.
//
//   field   | u32: length (30 bits) | kind (top 2 bits) | row pointer | u32 0 | inline data… |
//   chain   | row pointer of the next link (page 0: last) | data… |
//
// A single row holds the data alone. Long-value rows live on data pages
// owned by kLvalOwner.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/jet/file/pager.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/format/data_page.h"

namespace zorpa::jet {

enum class LongValueKind : uint8_t { kChain = 0x00, kSingleRow = 0x40, kInline = 0x80 };

inline constexpr size_t kLongValueHeaderSize = 12;
inline constexpr size_t kLongValuePointerOffset = 4;
inline constexpr uint32_t kMaxLongValueLength = 0x3FFFFFFF;  // what the 30-bit length holds
// Each link of a chain starts with the pointer to the next.
inline constexpr size_t kLongValueLinkHeaderSize = kRowPointerBytes;

struct LongValueHeader {
  uint32_t length = 0;
  LongValueKind kind = LongValueKind::kInline;
  RowLocation first;  // kSingleRow and kChain
};

Result<LongValueHeader> ParseLongValueHeader(Bytes field);
// The 12 header bytes of a field; fails, writing nothing, when the length
// does not fit in 30 bits.
Result<std::vector<uint8_t>> EncodeLongValueHeader(const LongValueHeader& header);

// The value's bytes, gathered from wherever they are stored. `visited`, when
// given, receives every long-value row read (for the checker).
Result<std::vector<uint8_t>> ReadLongValueBytes(Pager& pager, Bytes field, std::vector<RowLocation>* visited = nullptr);

// The Value of a Memo (text) or OLE (binary) field.
Result<Value> ReadLongValue(Pager& pager, const ColumnDef& column, const RawField& field);

// The same with the pages given by `read`, for a reader that does not go
// through the pager (a worker thread reading the file itself).
using PageReader = std::function<Result<PageRef>(uint32_t page)>;
Result<std::vector<uint8_t>> ReadLongValueBytesWith(const Format& format, Bytes field, const PageReader& read,
                                                    std::vector<RowLocation>* visited = nullptr);
Result<Value> ReadLongValueWith(const Format& format, const ColumnDef& column, const RawField& field,
                                const PageReader& read);

}  // namespace zorpa::jet
