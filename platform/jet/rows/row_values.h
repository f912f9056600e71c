// Decodes a whole row into Values, long values included.
#pragma once

#include <vector>

#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// Values in the order of TableDef::columns. When `wanted` is given, only the
// columns whose entry is true are decoded (the others are left NULL).
Status DecodeRowValues(Pager& pager, const TableDef& table, Bytes row, std::vector<Value>* out,
                       const std::vector<bool>* wanted = nullptr);

}  // namespace zorpa::jet
