// Which text keys an index holds, in a Jet 4 file: whether the sort order of
// its text columns is one the engine knows (General, legacy or 2010 version,
// under any LCID Jet keys with those tables: see sort_order.h), which of the
// two General orders it is, and which position rule its keys follow (see
// TextPositionRule).
#pragma once

#include <string>

#include "platform/jet/file/header_page.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// The stamp at 0x6A of page 0 that every file created by Access 2007 or
// later carries; files of the Jet 4.0 engine carry other values.
inline constexpr uint16_t kLaterEngineStamp = 4518;

// The rule the file's header suggests: one position per element unless a
// later engine made the file. Only a guess when the stamp is 4518.
TextPositionRule HeaderTextRule(const HeaderPage& header);

// Ok when the text columns of `index` sort in an order whose keys the engine
// knows, all of them in the same one (always in Jet 3); otherwise a
// NotSupported status naming the column and its order. Reading such an index
// stays possible, changing it is not.
Status CheckIndexSortOrder(const HeaderPage& header, const TableDef& table, const RealIndexDef& index);

// The General order the text columns of `index` follow (the legacy one when
// it has none, and in Jet 3). Meant for an index CheckIndexSortOrder accepts.
GeneralOrder IndexGeneralOrder(const HeaderPage& header, const TableDef& table, const RealIndexDef& index);

// The options that build the keys of `index`: its General order, under `rule`.
TextKeyOptions IndexKeyOptions(const HeaderPage& header, const TableDef& table, const RealIndexDef& index,
                               TextPositionRule rule);

// True when a text column of `index` is General under another LCID than
// 1033: its keys are taken for General keys once its entries show it
// (ConfirmGeneralKeys).
bool GeneralUnderAnotherLcid(const HeaderPage& header, const TableDef& table, const RealIndexDef& index);

// Ok when every entry of `index` whose row can be read holds the General key
// of that row's values (under either position rule); otherwise a
// NotSupported status naming the column, its order and the first row that
// differs. Reads every entry and its row.
Status ConfirmGeneralKeys(Pager& pager, const TableDef& table, const RealIndexDef& index);

// The rule of `index`, from its own entries: the first row whose text key
// differs under the two rules tells which one the index stored. `fallback`
// when no entry tells (or in Jet 3). Reads the whole table at worst.
Result<TextPositionRule> RuleFromEntries(Pager& pager, const TableDef& table, const RealIndexDef& index,
                                         TextPositionRule fallback);

}  // namespace zorpa::jet
