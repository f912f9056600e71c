// Memo and OLE values: a 12-byte header in the row, the data inline, in one
// long-value row, or in a chain of long-value rows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/file/pager.h"
#include "platform/jet/rows/row_codec.h"

namespace zorpa::jet {

enum class LongValueKind : uint8_t { kChain = 0x00, kSingleRow = 0x40, kInline = 0x80 };

struct LongValueHeader {
  uint32_t length = 0;
  LongValueKind kind = LongValueKind::kInline;
  RowLocation first;  // kSingleRow and kChain
};

Result<LongValueHeader> ParseLongValueHeader(Bytes field);

// The value's bytes, gathered from wherever they are stored. `visited`, when
// given, receives every long-value row read (for the checker).
Result<std::vector<uint8_t>> ReadLongValueBytes(Pager& pager, Bytes field, std::vector<RowLocation>* visited = nullptr);

// The Value of a Memo (text) or OLE (binary) field.
Result<Value> ReadLongValue(Pager& pager, const ColumnDef& column, const RawField& field);

}  // namespace zorpa::jet
