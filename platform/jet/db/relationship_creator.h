// Making a relationship as Access does when its integrity is enforced, for
// FOREIGN KEY … REFERENCES: the parent's columns (its primary key when none
// are named) are those of its primary key or of a unique index, the columns
// pair up in count and type, the name is not taken, and every row already in
// the child table whose key has no NULL finds its parent, since the rule
// holds from then on. A child key that is itself unique makes it one-to-one.
// The child's columns get an index named after the relationship, as Access
// gives them one, unless an index over them is there already.
// Runs inside the pager's current write; nothing is written on a refusal.
#pragma once

#include "platform/jet/base/status.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/relationships.h"

namespace zorpa::jet {

// `wanted.parent_columns` empty: the parent's primary key. `wanted.flags`
// says which changes cascade; the relationship as written is returned.
Result<Relationship> CreateRelationship(Database& db, Relationship wanted);

// Refuses taking away the unique index `dropped` of `parent` where it is
// the only one over a relationship's referenced columns: the relationship
// would point at a key that nothing keeps unique, and Access no longer
// finds its parent's index.
Status RefuseDroppingAReferencedKey(Database& db, const TableDef& parent, const RealIndexDef& dropped,
                                    std::u16string_view dropped_name);

// Removes the relationship of that name whose child is `child_table`, and
// the index made with it. One whose tables keep foreign-key entries in
// their definitions (Access makes those) is refused: that part of a
// definition is not rewritten yet. NotFound when the table has none of that name.
Status DropRelationship(Database& db, std::u16string_view child_table, std::u16string_view name);

}  // namespace zorpa::jet
