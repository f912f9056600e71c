// Adding an index to a table that already has rows, and removing one: the
// real index (its tree built from the rows, bottom-up, and its usage map) and
// the logical index that names it, then the table's definition written again
// through the one tdef encoder, its continuation pages taken or given back as
// its length changes. Everything runs inside the pager's current write: on
// a refusal or any other failure the caller rolls back, and the file is
// left as it was.
#pragma once

#include <string>

#include "platform/jet/db/database.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// Adds `index` to `table` and returns the definition as it now reads.
// Refused: a system table, a name the table's indexes already use, a second
// primary key, a column that cannot be indexed, and rows the index would not
// take (two of one key in a unique index, an empty value where it requires
// one, a text with no index key), each with a French message naming the row.
Result<TableDef> AddIndex(Database& db, std::u16string_view table, const NewIndex& index);

// Removes the index `index` of `table`: its logical entry, and its real index
// with its pages when no other logical index shares it. An index that a
// relationship enforces stays (Jet error 3303). Logical indexes after it move
// down one number, and the other tables' relationships that name them by
// number are rewritten to match.
Status DropIndex(Database& db, std::u16string_view table, std::u16string_view index);

// Writes `table`, as changed in memory, over its definition: same first page,
// continuation pages taken from the file or given back as the new length
// needs. Sets table.pages, table.length and table.buffer.
Status RewriteTableDef(Pager& pager, TableDef& table);

}  // namespace zorpa::jet
