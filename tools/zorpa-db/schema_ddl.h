// A table's definition as Jet DDL that zorpa-db sql reads back: CREATE TABLE
// with its columns (type, size, NOT NULL, COUNTER for an AutoNumber) and its
// primary key as a CONSTRAINT, then a CREATE INDEX for each other index.
// What Jet DDL cannot say (a column of a type it has no name for, the
// indexes of relationships) is a `--` comment line, so that the text still
// runs and says what is missing.
#pragma once

#include <string>

#include "platform/jet/format/table_def.h"

namespace zorpa::tool {

std::string TableDdl(const jet::TableDef& table, jet::JetVersion version);

// Whether TableDdl writes the column (and a dump its values).
bool InDdl(const jet::ColumnDef& column, jet::JetVersion version);

}  // namespace zorpa::tool
