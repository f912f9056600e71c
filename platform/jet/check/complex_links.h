// What the checker makes of the complex columns (attachments, multiple
// values, version histories): each MSysComplexColumns entry must name a
// table that has the column and a flat table that has its foreign key, and
// every row of a flat table must belong to a row of the table, by the id that
// row holds. A row whose id no flat row carries simply has no values.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/database.h"

namespace zorpa::jet {

// Each fault found, a French sentence; none when all is linked.
std::vector<std::string> CheckComplexLinks(Database& db);

}  // namespace zorpa::jet
