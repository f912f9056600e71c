// The files a table's attachment columns hold, row by row: for each row (in
// storage order) and each of its attachment columns, each file in the order
// it was attached, with its name and its bytes as they were given to Access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/base/value.h"
#include "platform/jet/db/database.h"

namespace zorpa::jet {

struct TableAttachment {
  uint64_t row_number = 0;          // from 1, in storage order
  std::vector<Value> primary_key;   // the row's primary key values; empty when the table has none
  std::u16string column;
  std::u16string file_name;
  std::vector<uint8_t> content;
  // Why the file could not be read (broken data, no content), naming its row
  // and column; `content` is then empty.
  Status problem;
};

// The positions of the columns of the table's primary key, in key order;
// none when it has no primary key.
std::vector<int> PrimaryKeyPositions(const TableDef& table);

// The names of the table's attachment columns, in column order.
Result<std::vector<std::u16string>> AttachmentColumns(Database& db, const TableDef& table);

// Gives each file to `take`; a failure from `take` stops the walk with it. A
// file that cannot be read is given with its problem, and the walk goes on.
Status ForEachAttachment(Database& db, const TableDef& table, const std::function<Status(const TableAttachment&)>& take);

}  // namespace zorpa::jet
