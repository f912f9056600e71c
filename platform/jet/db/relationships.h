// The relationships between tables that Access keeps in MSysRelationships:
// one row per column pair, grouped by the relationship's name and ordered by
// `icolumn`. `szObject` is the table holding the foreign key (the child),
// `szReferencedObject` the table it points to (the parent). Bits of `grbit`:
//   0x00000001  one-to-one
//   0x00000002  integrity not enforced
//   0x00000100  updates of the parent's key cascade to the children
//   0x00001000  deletes of a parent cascade to its children
//   0x01000000, 0x02000000  the join shown in Access's window (no effect on data)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct Relationship {
  std::u16string name;
  std::u16string child_table;
  std::vector<std::u16string> child_columns;
  std::u16string parent_table;
  std::vector<std::u16string> parent_columns;  // the same count, pair by pair
  uint32_t flags = 0;

  bool enforced() const { return (flags & 0x2) == 0; }
  bool cascades_updates() const { return (flags & 0x100) != 0; }
  bool cascades_deletes() const { return (flags & 0x1000) != 0; }
};

inline constexpr uint32_t kRelationNotEnforced = 0x2;
inline constexpr uint32_t kRelationCascadeUpdates = 0x100;
inline constexpr uint32_t kRelationCascadeDeletes = 0x1000;

// Every relationship of the file, in the order of their first rows; none
// when the file has no MSysRelationships. A row missing its name or one of
// its tables is left out.
Result<std::vector<Relationship>> ReadRelationships(Database& db);

// Adds a relationship's rows to MSysRelationships (inside the pager's
// current write), as Access writes them. The tables and columns must exist.
Status AddRelationship(Database& db, const Relationship& relationship);

// Removes the rows of the relationship of that name (inside the pager's
// current write); false when there are none.
Result<bool> RemoveRelationshipRows(Database& db, std::u16string_view name);

}  // namespace zorpa::jet
