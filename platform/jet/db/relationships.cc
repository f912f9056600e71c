/*
 * Turns rows of MSysRelationships into Relationship values and back. Reading merges the rows that
 * share a name, takes the tables and flags from the first of them, and puts the column pairs in
 * `icolumn` order. Adding checks both tables and then writes one row per pair; removing collects
 * the matching rows and deletes them afterwards. All three look the system table's columns up by
 * name and stop with Corrupt when a needed one is absent.
 */
#include "platform/jet/db/relationships.h"

#include <algorithm>
#include <map>

#include "platform/jet/base/quoted.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

constexpr std::u16string_view kTable = u"MSysRelationships";

// Positions in the definition just opened, -1 for a column it does not have, so nothing depends on
// the order in which a file stores its columns.
struct Columns {
  int name = -1, flags = -1, count = -1, position = -1, child = -1, child_column = -1, parent = -1,
      parent_column = -1;
  // `count` is not required: reading never uses it, and AddRelationship fills it only where the
  // column exists. The other positions index a row with no further test, so a -1 among them has to
  // stop the caller first.
  bool complete() const {
    return name >= 0 && flags >= 0 && position >= 0 && child >= 0 && child_column >= 0 && parent >= 0 &&
           parent_column >= 0;
  }
};

Columns Find(const TableDef& t) {
  Columns c;
  c.name = t.ColumnPosition(u"szRelationship");
  c.flags = t.ColumnPosition(u"grbit");
  c.count = t.ColumnPosition(u"ccolumn");
  c.position = t.ColumnPosition(u"icolumn");
  c.child = t.ColumnPosition(u"szObject");
  c.child_column = t.ColumnPosition(u"szColumn");
  c.parent = t.ColumnPosition(u"szReferencedObject");
  c.parent_column = t.ColumnPosition(u"szReferencedColumn");
  return c;
}

// A value that is not text, NULL included, becomes an empty string, which ReadRelationships takes
// for a missing name or table.
std::u16string TextOf(const Value& v) { return v.kind() == Value::Kind::kText ? v.text() : std::u16string(); }

bool HasSystemTable(Database& db) {
  Result<TableDef> t = db.OpenTable(kTable);
  return t.ok();
}

}  // namespace

Result<std::vector<Relationship>> ReadRelationships(Database& db) {
  Result<TableDef> table = db.OpenTable(kTable);
  if (!table.ok()) {
    if (table.status().code() == Code::kNotFound) return std::vector<Relationship>{};
    return table.status();
  }
  const Columns c = Find(*table);
  if (!c.complete()) return Status::Corrupt("la table MSysRelationships n'a pas les colonnes attendues");
  struct Pair {
    int64_t position;
    std::u16string child, parent;
  };
  // `out` and `pairs` grow together, so the index kept in `by_name` serves both.
  std::vector<Relationship> out;
  std::map<std::u16string, size_t> by_name;
  std::vector<std::vector<Pair>> pairs;
  TableScan scan(db.pager(), *table);
  std::vector<Value> values;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), *table, scan.row(), &values));
    std::u16string name = TextOf(values[size_t(c.name)]);
    std::u16string child = TextOf(values[size_t(c.child)]), parent = TextOf(values[size_t(c.parent)]);
    // A row without its tables names nothing that could be kept.
    if (name.empty() || child.empty() || parent.empty()) continue;
    // emplace leaves an existing entry alone and returns it. For rows named A, B, A, the third
    // gets added = false and at->second = 0, so its pair joins those of the first A.
    auto [at, added] = by_name.emplace(name, out.size());
    if (added) {
      Relationship r;
      r.name = name;
      r.child_table = child;
      r.parent_table = parent;
      const Value& flags = values[size_t(c.flags)];
      r.flags = flags.kind() == Value::Kind::kInteger ? uint32_t(flags.integer()) : 0;
      out.push_back(std::move(r));
      pairs.emplace_back();
    }
    const Value& position = values[size_t(c.position)];
    // A position that is not an integer counts as 0; the stable sort below keeps rows of equal
    // position in the order they were scanned.
    pairs[at->second].push_back(Pair{position.kind() == Value::Kind::kInteger ? position.integer() : 0,
                                     TextOf(values[size_t(c.child_column)]),
                                     TextOf(values[size_t(c.parent_column)])});
  }
  // The loop also ends when the scan fails; without this check a partly read list would pass for
  // the whole.
  ZORPA_RETURN_IF_ERROR(scan.status());
  for (size_t i = 0; i < out.size(); ++i) {
    std::stable_sort(pairs[i].begin(), pairs[i].end(),
                     [](const Pair& a, const Pair& b) { return a.position < b.position; });
    for (const Pair& p : pairs[i]) {
      out[i].child_columns.push_back(p.child);
      out[i].parent_columns.push_back(p.parent);
    }
  }
  return out;
}

Status AddRelationship(Database& db, const Relationship& r) {
  if (!HasSystemTable(db)) return Status::NotSupported("ce fichier n'a pas de table MSysRelationships");
  if (r.child_columns.empty() || r.child_columns.size() != r.parent_columns.size())
    return Status::InvalidArgument("la relation " + Quoted(r.name) + " doit lier autant de colonnes de chaque côté");
  // Child and parent are both checked before the first row goes in, so an unknown table or column
  // is refused with nothing written.
  for (const auto& [table, columns] : {std::pair{r.child_table, r.child_columns}, std::pair{r.parent_table, r.parent_columns}}) {
    ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(table));
    for (const std::u16string& column : columns)
      if (t.ColumnPosition(column) < 0)
        return Status::NotFound("la colonne " + Quoted(column) + " n'existe pas dans la table " + Quoted(table));
  }
  ZORPA_ASSIGN_OR_RETURN(TableDef table, db.OpenTable(kTable));
  const Columns c = Find(table);
  if (!c.complete()) return Status::Corrupt("la table MSysRelationships n'a pas les colonnes attendues");
  TableWriter writer(db, table);
  for (size_t i = 0; i < r.child_columns.size(); ++i) {
    // One slot per column of the system table; those not set below keep a default-constructed
    // Value.
    std::vector<Value> row(table.columns.size());
    row[size_t(c.name)] = Value::Text(r.name);
    // Stored as a signed 32-bit number: flags of 0x80000000 are written as -2147483648, and the
    // uint32_t cast in ReadRelationships gives the same bits back.
    row[size_t(c.flags)] = Value::Integer(int64_t(int32_t(r.flags)));
    if (c.count >= 0) row[size_t(c.count)] = Value::Integer(int64_t(r.child_columns.size()));
    // Counted from 0: a relationship over two columns writes positions 0 and 1, each with a column
    // count of 2.
    row[size_t(c.position)] = Value::Integer(int64_t(i));
    row[size_t(c.child)] = Value::Text(r.child_table);
    row[size_t(c.child_column)] = Value::Text(r.child_columns[i]);
    row[size_t(c.parent)] = Value::Text(r.parent_table);
    row[size_t(c.parent_column)] = Value::Text(r.parent_columns[i]);
    ZORPA_RETURN_IF_ERROR(writer.Insert(std::move(row)).status());
  }
  return Status::Ok();
}

Result<bool> RemoveRelationshipRows(Database& db, std::u16string_view name) {
  Result<TableDef> table = db.OpenTable(kTable);
  if (!table.ok()) {
    if (table.status().code() == Code::kNotFound) return false;
    return table.status();
  }
  const Columns c = Find(*table);
  if (!c.complete()) return Status::Corrupt("la table MSysRelationships n'a pas les colonnes attendues");
  // Locations are gathered first and the rows deleted once the scan is over, so the scan never
  // walks pages that are changing under it.
  std::vector<RowLocation> rows;
  TableScan scan(db.pager(), *table);
  std::vector<Value> values;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), *table, scan.row(), &values));
    if (SameNameIgnoringCase(TextOf(values[size_t(c.name)]), name)) rows.push_back(scan.location());
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  TableWriter writer(db, *table);
  for (RowLocation where : rows) ZORPA_RETURN_IF_ERROR(writer.Delete(where));
  return !rows.empty();
}

}  // namespace zorpa::jet
