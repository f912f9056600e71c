// Writing a table definition: the logical tdef buffer of a TableDef (header,
// index count blocks, column descriptors and names, real and logical index
// descriptors, index names, long-value column maps, FF FF), and its split
// over a first page and continuation pages. ReadTableDef reads it back to the
// same values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/base/status.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// The whole buffer, page header of the first page included (its next-page
// field left 0). Fails on a name that the version cannot store.
// Columns are written in `table.columns` order, indexes in vector order;
// system tables ('S') get the descriptor bytes Jet writes on its own tables.
Result<std::vector<uint8_t>> EncodeTableDef(const Format& format, const TableDef& table);

// How many pages a buffer of that length takes.
uint32_t TdefPageCount(const Format& format, size_t buffer_length);

// The page images of a buffer laid over `pages` (the first page, then its
// continuations in chain order). Refused unless `pages.size()` is
// TdefPageCount: too few pages would cut the definition, too many would
// chain empty pages.
Result<std::vector<Page>> SplitTdefIntoPages(const Format& format, std::span<const uint8_t> buffer,
                                             std::span<const uint32_t> pages);

}  // namespace zorpa::jet
