// The catalog: the rows of MSysObjects, whose definition is always on page 2.
// A table's catalog Id is the page of its definition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

inline constexpr uint32_t kCatalogTdefPage = 2;
inline constexpr int32_t kTablesContainerId = 0x0F000001;
// The type of a saved query's catalog row.
inline constexpr int16_t kSavedQueryType = 5;

struct CatalogEntry {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::u16string name;
  int16_t type = 0;
  uint32_t flags = 0;
  std::optional<std::vector<uint8_t>> properties;  // LvProp
  RowLocation where;

  bool is_table() const { return type == 1 && parent_id == kTablesContainerId; }
  bool is_user_table() const { return is_table() && (flags & 0x80000002u) == 0; }
};

// Access's and the engine's own tables: a definition of type 'S', or a name
// beginning with MSys (Access makes some of its own, MSysAccessObjects…, as
// ordinary tables). Their rows are read, never changed by a user's insert,
// update or delete: Access refuses it, and a catalog row deleted by hand
// loses a table that the relationships still name.
bool IsSystemTableName(std::u16string_view name);
bool IsSystemTable(const TableDef& table);
// Ok for a user table; for a system table, the refusal of a change to its rows.
Status RefuseRowChangesToSystemTable(const TableDef& table);

// Every catalog row, in storage order.
Result<std::vector<CatalogEntry>> ReadCatalog(Pager& pager);

// The entry of the table of that name among `entries`, found the way Jet
// finds it: the name as written, else one the catalog's index holds as the
// same (SameObjectName: letter case aside, in every script); null when none.
const CatalogEntry* FindTableIn(JetVersion version, const std::vector<CatalogEntry>& entries,
                                std::u16string_view name);

// The entry of any object of the tables' folder (a table, a saved query, a
// linked table) of that name, found the same way: the folder holds each name
// once.
const CatalogEntry* FindTablesFolderObjectIn(JetVersion version, const std::vector<CatalogEntry>& entries,
                                             std::u16string_view name);

// The catalog entry of a table, found by name the same way.
Result<CatalogEntry> FindTableEntry(Pager& pager, std::u16string_view name);

}  // namespace zorpa::jet
