// Storing Memo and OLE values: inline in the row when small, else in one row
// of a long-value page, else in a chain of full rows; and giving their rows
// back when a value is replaced or its row deleted.
#pragma once

#include <vector>

#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// The largest value kept inside the row itself, as Access does.
inline constexpr size_t kMaxInlineLongValue = 64;

// The field bytes (12-byte header, and the data when inline) for a value;
// writes long-value rows as needed (inside the pager's current write).
Result<std::vector<uint8_t>> WriteLongValue(Pager& pager, const ColumnDef& column, const Value& value);

// The same for bytes as the column stores them (a Memo's text encoded, an
// OLE object's bytes), copied from another file.
Result<std::vector<uint8_t>> WriteLongValueBytes(Pager& pager, const ColumnDef& column, Bytes data);

// Deletes the long-value rows a field refers to (nothing for inline data).
Status FreeLongValue(Pager& pager, const ColumnDef& column, Bytes field);

}  // namespace zorpa::jet
