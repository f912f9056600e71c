// A saved select query named in a FROM like a table (SELECT * FROM [Liste
// des produits], joined too): its SQL, rebuilt from MSysQueries, is run and
// its rows held for the statement that names it, its columns typed by their
// values. A query that reaches itself through the queries it names is
// refused, the loop spelled out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/db/database.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/sql/sql_statement.h"

namespace zorpa::jet {

struct SavedQueryRows {
  TableDef table;  // its name and columns only: no page holds it
  std::shared_ptr<const std::vector<std::vector<Value>>> rows;
};

// The rows of the saved select query `name`, or none when the file has no
// saved query of that name. A saved query of another kind is refused.
Result<std::optional<SavedQueryRows>> RunSavedSelect(Database& db, std::u16string_view name);

// The SQL of the saved query `name`, as zorpa-db requetes shows it; refused
// by name when the file has none.
Result<std::u16string> SavedQueryText(Database& db, std::u16string_view name);

// True when `name` is no table of the file but a saved query's name.
bool IsSavedQueryName(Database& db, std::u16string_view name);

// The record source's SELECT as the fuller one, which reads saved queries.
QueryStatement AsQueryStatement(SelectStatement&& s);

}  // namespace zorpa::jet
