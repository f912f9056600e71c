// Keeping an index B-tree right while rows change: entries inserted and
// removed in key order, pages split and merged away, node entries, tails and
// the leaf chain maintained, pages taken and given back through the usage
// maps. Every call runs inside the pager's current write.
#pragma once

#include <cstdint>
#include <span>

#include "platform/jet/data_page.h"
#include "platform/jet/pager.h"
#include "platform/jet/table_def.h"

namespace zorpa::jet {

// Inserts the entry key ‖ row. Does not check uniqueness (see FindEqualKey).
// `key_is_new` (optional) receives whether no other entry had the same key,
// for the distinct-keys counter of the table definition.
Status InsertIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index,
                        std::span<const uint8_t> key, RowLocation row, bool* key_is_new = nullptr);

// Removes exactly the entry key ‖ row; Corrupt when it is not there.
Status DeleteIndexEntry(Pager& pager, const TableDef& table, const RealIndexDef& index,
                        std::span<const uint8_t> key, RowLocation row);

// The row of an entry whose key equals `key`, other than `except`, if any.
Result<std::optional<RowLocation>> FindEqualKey(Pager& pager, const TableDef& table, const RealIndexDef& index,
                                                std::span<const uint8_t> key, std::optional<RowLocation> except);

// Writes an empty leaf (the root of a new index) on `page`, owned by the table.
void InitEmptyLeaf(const Format& format, uint32_t tdef_page, Page* page);

}  // namespace zorpa::jet
