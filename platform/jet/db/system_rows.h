// The rows of a system table (MSysObjects, MSysACEs, MSysQueries…) that
// name one object, found by a scan: such tables are small.
#pragma once

#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/database.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

// The rows whose column `column` holds `value` (a name, in any letter case, or an Id).
Result<std::vector<RowLocation>> RowsWhere(Database& db, const TableDef& table, std::u16string_view column,
                                           const Value& value);

// Removes an object's row from MSysObjects and its rights from MSysACEs.
// Inside a write.
Status RemoveCatalogObject(Database& db, const CatalogEntry& entry);

}  // namespace zorpa::jet
