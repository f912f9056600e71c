// The saved queries of a file: each one a catalog entry of type 5 in
// MSysObjects, and its definition rows in MSysQueries, all with the entry's
// Id as ObjectId. A row's Attribute says what it holds; Order (4 bytes, big
// endian) orders the rows of one attribute:
//    0  start                             255  end
//    1  kind in Flag (below); Name1 the target table of an append or a
//       make-table; Expression the whole SQL of a definition, pass-through
//       or union query
//    2  a parameter: Name1 its name, Flag its data type (a column type code)
//    3  options in Flag: 1 every column (*), 2 DISTINCT, 8 DISTINCTROW;
//       Name1 the n of TOP n
//    4  the external database (Name1)
//    5  a table: Name1 its name, Name2 its alias, or Expression a subquery
//    6  a column: Expression, Name1 its alias (AS), Name2 the column it is
//       written to (UPDATE … SET, INSERT INTO … (…))
//    7  a join: Name1 and Name2 the two tables (or their aliases),
//       Expression the ON condition, Flag 1 INNER, 2 LEFT, 3 RIGHT
//    8  WHERE     9  GROUP BY     10  HAVING
//   11  ORDER BY: Expression, Name1 "D" for descending
// Kinds: 1 (or no row) select, 2 make-table, 3 append, 4 update, 5 delete,
// 6 crosstab, 7 data definition, 8 pass-through, 9 union.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// The attributes above, and the options of attribute 3, by name.
namespace saved_query {
enum Attribute {
  kStart = 0,
  kKind = 1,
  kParameter = 2,
  kOptions = 3,
  kExternal = 4,
  kTable = 5,
  kColumn = 6,
  kJoin = 7,
  kWhere = 8,
  kGroupBy = 9,
  kHaving = 10,
  kOrderBy = 11,
  kEnd = 255,
};
inline constexpr int kAllColumns = 1, kDistinct = 2, kDistinctRow = 8;
}  // namespace saved_query

struct SavedQueryRow {
  int attribute = 0;
  uint32_t order = 0;
  std::u16string name1, name2, expression;
  int flag = 0;
};

struct SavedQuery {
  int32_t id = 0;
  std::u16string name;
  std::vector<SavedQueryRow> rows;  // by attribute, then order

  int kind() const;  // 1 to 9 as above
  bool has_parameters() const;
  // Access's hidden queries, made for a form's or a control's record source.
  bool hidden() const { return name.rfind(u"~", 0) == 0; }
};

// Every saved query of the file, in catalog order; none when it has no MSysQueries.
Result<std::vector<SavedQuery>> ReadSavedQueries(Database& db);

// What the query is, in a word or two: sélection, action, analyse croisée,
// union, SQL direct, définition de données, paramétrée (a select query with parameters).
std::string SavedQueryKind(const SavedQuery& query);

// The SQL text rebuilt from the rows, laid out as Access's SQL view shows it:
// one clause a line, a « ; » at the end. Refused for a query whose rows do
// not make one (a kind not known, a crosstab).
Result<std::u16string> SavedQuerySql(const SavedQuery& query);

}  // namespace zorpa::jet
