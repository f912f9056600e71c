// The sort order of a Jet 4 text column (an LCID and a version byte), and
// whether this engine knows the keys it gives. Jet keys several languages
// with one table, its « General » order: an English, French, German,
// Italian, Portuguese or modern Spanish LCID stores the very keys of LCID
// 1033 (docs/sort-orders.md says where that list comes from).
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/file/header_page.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

struct SortOrder {
  uint16_t lcid = 0x0409;
  uint8_t version = 0;
};

enum class SortKeys : uint8_t {
  kGeneralLegacy,  // the General order of Access 2000–2003: the keys this engine writes
  kGeneral2010,    // the General order of Access 2010 and later: other keys, not known here
  kOther,          // a language with an order of its own (Swedish, Czech, Chinese…): not known here
};

// The order a text column follows: its own, or the file's when it leaves 0.
SortOrder ColumnSortOrder(const HeaderPage& header, const ColumnDef& column);

// True for the LCIDs Jet keys with its General table.
bool KeyedAsGeneral(uint16_t lcid);

// The keys of `order`: General by its LCID, then legacy or 2010 by its version.
SortKeys KeysOf(SortOrder order);

// « langue 1036 (0x040C), version 0 », for messages.
std::string DescribeSortOrder(SortOrder order);

}  // namespace zorpa::jet
