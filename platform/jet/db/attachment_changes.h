// Adding, replacing and removing the files of an attachment cell, as Access
// does: each file is a row of the column's hidden table (its foreign key the
// row's complex id, its own AutoNumber the order it was added in), its bytes
// kept in FileData deflated or stored as AttachmentIsDeflated says. A row
// names a file once, letter case aside. The calls run inside the pager's
// current write, through `changes` so that the hidden row meets the link to
// its row as a child meets its parent; the caller commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/db/row_changes.h"

namespace zorpa::jet {

struct AttachedFile {
  std::u16string name;             // "facture.pdf": its extension becomes FileType
  std::vector<uint8_t> content;
};

// Adds `file` to the cell of `column` in the row at `where`; refused when the
// row has a file of that name already.
Status AddAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where, std::u16string_view column,
                     const AttachedFile& file);

// Gives the file of that name new bytes. Its place among the row's files, its
// FileTimeStamp, FileFlags and FileURL stay as they were.
Status ReplaceAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where, std::u16string_view column,
                         const AttachedFile& file);

// Removes the file named `name` from the cell.
Status RemoveAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where, std::u16string_view column,
                        std::u16string_view name);

}  // namespace zorpa::jet
