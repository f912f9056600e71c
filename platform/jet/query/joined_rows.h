// The rows of a FROM that joins tables ([INNER|LEFT|RIGHT] JOIN … ON, nested
// as Access writes them, or tables separated by commas), each row the columns
// of every table in the order of the FROM. A table joined on an equality
// with a column of the tables before it is sought by its index on that column
// when it has one, row by row of the others; otherwise it is read once and
// its rows kept by that column's value (a hash join), in compact form. The
// table that starts the chain is read from end to end. Rows come one at a
// time; a stop asked (Database::StopWhen) ends the reading with Interrupted().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/query/derived_table.h"
#include "platform/jet/index/text_collator.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_statement.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// The rows of a table of the FROM made by a query, named as the FROM names it.
using DerivedRunner = std::function<Result<DerivedTable>(const FromSource& derived, const std::u16string& name)>;

class JoinedRows {
 public:
  // `where`: the statement's WHERE, whose equalities between two tables may
  // join tables given with commas (it is still tested on each row by the caller).
  // Numbers the tables of `from` (FromSource::leaf). `derived` runs the
  // (SELECT …) of the FROM, which are refused without it.
  static Result<std::unique_ptr<JoinedRows>> Open(Database& db, FromSource& from, const Condition* where,
                                                  const TextCollator& collator,
                                                  const DerivedRunner& derived = nullptr);
  ~JoinedRows();

  // Every column of every table, in the order of the FROM, each with the
  // name its table goes by there (its alias, else its name).
  const std::vector<ColumnDescription>& columns() const { return columns_; }
  // The same columns as one table, for binding expressions.
  const TableDef& table() const { return joined_; }
  // One line per table, in the order of the FROM: how its rows are found.
  const std::vector<std::string>& plan() const { return plan_; }

  // Moves to the next row; false at the end.
  Result<bool> Next();
  const std::vector<Value>& row() const { return row_; }

  class Stream;
  class Lookup;

 private:
  struct Parts;
  JoinedRows() = default;

  std::vector<ColumnDescription> columns_;
  TableDef joined_;
  std::vector<std::string> plan_;
  std::unique_ptr<Parts> parts_;  // the tables, which the streams read: destroyed after them
  std::unique_ptr<Stream> top_;
  std::vector<Value> row_;
};

}  // namespace zorpa::jet
