// The statements that change a database, as parsed: INSERT, UPDATE, DELETE,
// CREATE TABLE, CREATE INDEX, DROP INDEX, DROP TABLE and ALTER TABLE … ADD
// CONSTRAINT (a relationship), EXECUTE, CREATE and DROP VIEW or PROCEDURE,
// beside the SELECT
// of sql_ast.h. Names are still as written; the executor looks them up.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/sql/sql_ast.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

struct BoundExpr;

// A value worked out from columns, literals and parameters:
// Prix * 1.1, [Produit] & ' (bio)', UCase(Trim(Catégorie)), IIf(Prix > 3, 'cher', 'doux').
struct Expr {
  enum class Kind {
    kLiteral,
    kColumn,
    kParameter,  // `?`, numbered from 0 in text order
    kNegate,     // - args[0]
    kBinary,     // args[0] op args[1]
    kFunction,   // name(args...)
    kSubquery,   // (SELECT …) of one value
  };
  Kind kind = Kind::kLiteral;
  Value literal;
  ColumnName column;
  int parameter = -1;
  char16_t op = 0;           // kBinary: + - * / &
  std::string function;      // kFunction: the name in capitals (UCASE)
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<Condition> condition;  // IIf: its first argument
  // kSubquery: the SELECT, and what runs it (set by the executor, as for Operand).
  std::shared_ptr<QueryStatement> subquery;
  std::shared_ptr<SubqueryRows> subquery_rows;
  size_t offset = 0;
  // As in the text, for messages: a view into the statement's text, which
  // outlives the statement's running (a copy for every node of a long chain
  // would grow with the square of its length).
  std::u16string_view written;
  // Set by binding: the column's position in the table (kColumn), the
  // parameter's value (kParameter), IIf's condition tied to the table.
  int bound_column = -1;
  Value bound_parameter;
  std::shared_ptr<const BoundExpr> bound_condition;
  // Set by a grouping query for COUNT, SUM, MIN, MAX, AVG: where its value
  // for the group is kept (see ExpressionScope::aggregates).
  int aggregate_slot = -1;
};

// A SELECT with what a record source does not take: DISTINCT, TOP n,
// expressions with AS, COUNT/SUM/MIN/MAX/AVG and GROUP BY.
struct SelectItem {
  std::unique_ptr<Expr> value;  // null for `table.*`
  std::u16string alias;  // AS name; empty when none
  std::u16string all_of;  // `table.*`: every column of that table of the FROM
};

struct QueryOrderTerm {
  std::unique_ptr<Expr> value;
  bool descending = false;
};

// A FROM with joins, aliases or commas: a table, or two parts joined.
struct FromSource {
  enum class Kind {
    kTable,
    kInner,  // left INNER JOIN right ON on
    kLeft,   // left LEFT [OUTER] JOIN right ON on
    kRight,  // left RIGHT [OUTER] JOIN right ON on
    kComma,  // left, right: every pair, which the WHERE narrows
    kDerived,  // (SELECT …) AS alias, or the SELECTs of a UNION
  };
  Kind kind = Kind::kTable;
  std::u16string table;  // kTable
  std::u16string alias;  // kTable: `produits p`, `produits AS p`; empty when none
  size_t offset = 0;
  std::unique_ptr<FromSource> left, right;
  std::unique_ptr<Condition> on;
  // kDerived: the rows of parts[0], then those of each later part, the
  // duplicates of all so far dropped after each part whose union_all is false.
  std::vector<std::shared_ptr<QueryStatement>> parts;
  std::vector<bool> union_all;  // by part; the first's is unused
  size_t leaf = 0;  // kTable: its place among the FROM's tables, set by the executor
};

// TRANSFORM value SELECT … GROUP BY … PIVOT pivot [IN (…)]: a crosstab, a
// row per group of the SELECT, a column per value of `pivot`, each cell the
// value's aggregates over the rows of that group with that pivot value. Kept
// as the texts of its parts, views into the statement's, which the executor
// reads again for each query it makes of them.
struct Crosstab {
  std::u16string_view value, select, pivot;
  bool fixed_columns = false;  // PIVOT … IN (…): `columns` are the columns, in that order
  std::vector<Value> columns;
};

struct QueryStatement {
  std::shared_ptr<const Crosstab> crosstab;  // set for TRANSFORM; then nothing else is
  bool explain = false;  // EXPLAIN SELECT: how each table's rows are found, instead of the rows
  bool distinct = false;
  // DISTINCTROW: rows distinct over every column of the tables the list
  // reads, not only over the list's values.
  bool distinct_row = false;
  int64_t top = -1;  // TOP n; -1 when none
  bool all_columns = false;  // SELECT *
  std::vector<SelectItem> items;
  std::u16string table;  // empty without FROM, or with `from`
  size_t table_offset = 0;
  std::unique_ptr<FromSource> from;  // a FROM of more than one lone table
  std::unique_ptr<Condition> where;
  std::vector<ColumnName> group_by;
  std::vector<QueryOrderTerm> order_by;
};

struct InsertStatement {
  std::u16string table;
  size_t table_offset = 0;
  std::vector<ColumnName> columns;  // empty: every column, in the table's order
  std::vector<std::unique_ptr<Expr>> values;  // INSERT ... VALUES
  std::optional<SelectStatement> select;      // INSERT ... SELECT
  // INSERT INTO t (Couleurs.Value) VALUES (…) WHERE …: a value added to the
  // multiple-values cell of each row the WHERE keeps.
  std::unique_ptr<Condition> where;
};

struct Assignment {
  ColumnName column;
  std::unique_ptr<Expr> value;
};

struct UpdateStatement {
  std::u16string table;
  size_t table_offset = 0;
  std::vector<Assignment> assignments;
  std::unique_ptr<Condition> where;
};

struct DeleteStatement {
  std::u16string table;
  size_t table_offset = 0;
  std::unique_ptr<Condition> where;
  // DELETE t.Couleurs.Value FROM t WHERE …: the values of that
  // multiple-values column go from the rows kept, the rows stay.
  std::optional<ColumnName> values_of;
};

struct ColumnDefinition {
  std::u16string name;
  size_t offset = 0;
  ColumnType type = ColumnType::kText;
  bool autonumber = false;
  int size = 0;            // TEXT(n); 0 when not given
  int precision = 18, scale = 0;  // DECIMAL(p, s)
  bool not_null = false;
  bool primary_key = false;
  bool unique = false;
  // `name type AS (formula)`: a calculated column, `type` its result's; the
  // formula as written between the parentheses.
  std::optional<std::u16string> formula;
};

struct IndexColumn {
  std::u16string name;
  size_t offset = 0;
  bool descending = false;
};

// FOREIGN KEY (columns) REFERENCES table [(columns)] [ON UPDATE CASCADE] [ON DELETE CASCADE]
struct ForeignKeyReference {
  std::u16string table;
  size_t table_offset = 0;
  std::vector<std::u16string> columns;  // empty: the table's primary key
  bool cascade_updates = false;
  bool cascade_deletes = false;
};

struct TableConstraint {
  std::u16string name;  // empty: the engine names it
  bool primary_key = false;  // else UNIQUE, or a FOREIGN KEY when `references` is set
  std::vector<IndexColumn> columns;
  size_t offset = 0;
  std::optional<ForeignKeyReference> references;
};

struct CreateTableStatement {
  std::u16string table;
  size_t table_offset = 0;
  std::vector<ColumnDefinition> columns;
  std::vector<TableConstraint> constraints;
};

struct CreateIndexStatement {
  std::u16string index;
  std::u16string table;
  size_t table_offset = 0;
  bool unique = false;
  bool primary = false;        // WITH PRIMARY
  bool disallow_null = false;  // WITH DISALLOW NULL
  bool ignore_null = false;    // WITH IGNORE NULL
  std::vector<IndexColumn> columns;
};

struct DropIndexStatement {
  std::u16string index;
  std::u16string table;
  size_t table_offset = 0;
};

struct DropTableStatement {
  std::u16string table;
  size_t table_offset = 0;
};

// ALTER TABLE t ADD CONSTRAINT name FOREIGN KEY … REFERENCES …, or
// ALTER TABLE t DROP CONSTRAINT name (a relationship, or an index).
struct AlterTableStatement {
  std::u16string table;
  size_t table_offset = 0;
  TableConstraint constraint;
  std::u16string dropped;  // DROP CONSTRAINT: its name; empty for ADD
};

// EXECUTE [Nom]: runs the saved query of that name.
struct ExecuteStatement {
  std::u16string query;
  size_t offset = 0;
};

// CREATE VIEW nom AS SELECT … and CREATE PROCEDURE nom AS <action query>:
// a saved query; DROP VIEW and DROP PROCEDURE remove one.
struct CreateQueryStatement {
  bool procedure = false;
  std::u16string name;
  size_t name_offset = 0;
  std::u16string sql;  // the text after AS, as written
};

struct DropQueryStatement {
  bool procedure = false;
  std::u16string name;
  size_t name_offset = 0;
};

using Statement = std::variant<SelectStatement, QueryStatement, InsertStatement, UpdateStatement, DeleteStatement,
                               CreateTableStatement, CreateIndexStatement, DropIndexStatement, DropTableStatement,
                               AlterTableStatement, ExecuteStatement, CreateQueryStatement, DropQueryStatement>;

// PARAMETERS [Date de début] DateTime, [Cat] Text(50); …: a named value
// the statement takes, typed (`type` none for Value: read as a `?` is).
struct ParameterDeclaration {
  std::u16string name;
  size_t offset = 0;
  std::optional<ColumnDefinition> type;
};

struct ParsedStatement {
  Statement statement;
  int parameter_count = 0;  // the `?` in its text
  std::vector<ParameterDeclaration> declared;  // its PARAMETERS clause
};

}  // namespace zorpa::jet
