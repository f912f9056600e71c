// A dump's warning ahead of the first row of a table whose indexed text holds
// a character that only the General order of Access 2010 keys (beyond the
// Basic Multilingual Plane, as emojis are): a new Jet 4 .mdb or a 2007 .accdb
// sorts by the older order, which has no key for it, and refuses that row as
// it must. The dump itself stays whole; the comment says where it replays.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/base/value.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::tool {

// The `--` lines to write before this row's INSERT, or nothing. `values` are
// the row's, in the order of `table.columns`.
std::string OlderOrderNote(const jet::TableDef& table, const std::vector<jet::Value>& values, jet::JetVersion version);

}  // namespace zorpa::tool
