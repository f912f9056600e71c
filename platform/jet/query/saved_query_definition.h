// CREATE VIEW / CREATE PROCEDURE and DROP VIEW / DROP PROCEDURE: a saved
// query written as Access writes one (a row of type 5 in MSysObjects, its
// rights in MSysACEs, its rows in MSysQueries, all under one new Id), so
// that zorpa-db requetes, other readers and Access list it and give back its
// SQL; and removed with every row that names it.
#pragma once

#include <string>

#include "platform/jet/base/status.h"
#include "platform/jet/db/database.h"
#include "platform/jet/sql/sql_statement.h"

namespace zorpa::jet {

// Inside a write; what it did, in a sentence.
Result<std::string> CreateSavedQuery(Database& db, const CreateQueryStatement& s);
Result<std::string> DropSavedQuery(Database& db, const DropQueryStatement& s);

}  // namespace zorpa::jet
