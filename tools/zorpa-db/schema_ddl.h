// A table's definition as Jet DDL that zorpa-db sql reads back: CREATE TABLE
// with its columns (type, size, NOT NULL, COUNTER for an AutoNumber) and its
// primary key as a CONSTRAINT, then a CREATE INDEX for each other index.
// What Jet DDL cannot say (a column of a type it has no name for, a
// relationship that does not enforce its integrity) is a `--` comment line,
// so that the text still runs and says what is missing. The relationships
// come after every table (and in a dump after the rows, which they would
// otherwise hold to an order), one ALTER TABLE … ADD CONSTRAINT … FOREIGN KEY
// each, in the file's order.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/relationships.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::tool {

// `relationships`: those of the file, which stand for the indexes Access
// keeps for them.
std::string TableDdl(const jet::TableDef& table, jet::JetVersion version,
                     const std::vector<jet::Relationship>& relationships = {});

// The relationships whose child is one of `tables`.
std::string RelationshipsDdl(const std::vector<jet::Relationship>& relationships,
                             const std::vector<std::u16string>& tables);

// Whether TableDdl writes the column (and a dump its values).
bool InDdl(const jet::ColumnDef& column, jet::JetVersion version);

}  // namespace zorpa::tool
