// Parameters by name, as Access's queries take them: those a PARAMETERS
// clause declares, typed by their declaration, and the bracketed names of a
// statement that are no column of its tables, when a value is given for
// them (they are then read as a `?` would be, typed by the column they are
// compared with or given to). Values are bound into the statement, never
// put into its text.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_statement.h"

namespace zorpa::jet {

struct NamedValue {
  std::u16string name;
  std::u16string text;  // as the user wrote it
};

// The names `parsed` declares, in its order.
std::vector<std::u16string> DeclaredNames(const ParsedStatement& parsed);

// Binds `named` into `parsed`: a declared parameter becomes its value, a name
// that no table of the statement has becomes one more `?`, its text appended
// to *parameters. A declared parameter without a value is refused by name,
// as is a value its declared type cannot take.
Status BindNamedParameters(Database& db, ParsedStatement& parsed, const std::vector<NamedValue>& named,
                           std::vector<std::u16string>* parameters);

}  // namespace zorpa::jet
