#include "platform/jet/db/table_attachments.h"

#include <algorithm>
#include <map>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/rows/attachment_data.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

struct StoredFile {
  int64_t order;
  RowLocation where;
};

// One attachment column: its flat table, and where each id's files are.
struct Column {
  size_t position;
  std::u16string name;
  TableDef flat;
  int file_name = -1, file_data = -1;
  std::map<int64_t, std::vector<StoredFile>> files;
};

Result<Column> IndexFlatTable(Database& db, const TableDef& table, const ComplexColumn& c) {
  Column column;
  column.position = size_t(table.ColumnPosition(c.column));
  column.name = table.columns[column.position].name;
  ZORPA_ASSIGN_OR_RETURN(column.flat, db.OpenTable(c.flat_table));
  const TableDef& flat = column.flat;
  const int key = flat.ColumnPosition(c.foreign_key);
  column.file_name = flat.ColumnPosition(u"FileName");
  column.file_data = flat.ColumnPosition(u"FileData");
  if (key < 0 || column.file_name < 0 || column.file_data < 0)
    return Status::Corrupt("la table des pièces jointes " + Quoted(c.flat_table) + " de la colonne " + Quoted(c.column) +
                           " n'a pas les colonnes attendues");
  int order = -1;
  for (size_t i = 0; i < flat.columns.size(); ++i)
    if (flat.columns[i].autonumber()) order = int(i);
  std::vector<bool> wanted(flat.columns.size(), false);
  wanted[size_t(key)] = true;
  if (order >= 0) wanted[size_t(order)] = true;
  TableScan scan(db.pager(), flat);
  std::vector<Value> values;
  int64_t read = 0;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), flat, scan.row(), &values, &wanted));
    int64_t id;
    if (!ComplexIdOf(values[size_t(key)], &id)) continue;
    const bool numbered = order >= 0 && values[size_t(order)].kind() == Value::Kind::kInteger;
    column.files[id].push_back(StoredFile{numbered ? values[size_t(order)].integer() : read, scan.location()});
    ++read;
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  for (auto& [id, files] : column.files)
    std::stable_sort(files.begin(), files.end(), [](const StoredFile& a, const StoredFile& b) { return a.order < b.order; });
  return column;
}

std::string RowShown(const TableAttachment& a, const TableDef& table, const std::vector<int>& key) {
  std::string shown = "ligne " + std::to_string(a.row_number);
  for (size_t i = 0; i < key.size(); ++i)
    shown += (i ? ", " : " (") + Quoted(table.columns[size_t(key[i])].name) + " = " + DescribeValue(a.primary_key[i]) +
             (i + 1 == key.size() ? ")" : "");
  return shown;
}

// The file stored at `where`, or its problem in `a`.
void ReadFile(Database& db, const Column& column, RowLocation where, TableAttachment* a) {
  PageRef holder;
  Result<Bytes> row = ResolveRow(db.pager(), column.flat, where, &holder);
  if (!row.ok()) {
    a->problem = row.status();
    return;
  }
  std::vector<bool> wanted(column.flat.columns.size(), false);
  wanted[size_t(column.file_name)] = wanted[size_t(column.file_data)] = true;
  std::vector<Value> values;
  a->problem = DecodeRowValues(db.pager(), column.flat, *row, &values, &wanted);
  if (!a->problem.ok()) return;
  const Value& name = values[size_t(column.file_name)];
  if (name.kind() == Value::Kind::kText) a->file_name = name.text();
  const Value& data = values[size_t(column.file_data)];
  if (data.kind() != Value::Kind::kBinary) {
    a->problem = Status::Corrupt("pièce jointe sans contenu");
    return;
  }
  Result<AttachmentContent> content = DecodeAttachmentData(data.bytes());
  if (!content.ok()) {
    a->problem = content.status();
    return;
  }
  a->content = std::move(content->file);
}

}  // namespace

std::vector<int> PrimaryKeyPositions(const TableDef& table) {
  std::vector<int> positions;
  for (const LogicalIndexDef& l : table.logical_indexes) {
    if (!l.primary_key()) continue;
    for (const IndexColumnRef& ref : table.real_indexes[l.real_index].columns)
      positions.push_back(table.ColumnPosition(ref.column_number));
    break;
  }
  return positions;
}

Result<std::vector<std::u16string>> AttachmentColumns(Database& db, const TableDef& table) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db, table));
  std::vector<std::u16string> names;
  for (const ColumnDef& c : table.columns)
    for (const ComplexColumn& k : complex)
      if (k.kind == ComplexKind::kAttachment && k.complete() && SameNameIgnoringCase(k.column, c.name))
        names.push_back(c.name);
  return names;
}

Status ForEachAttachment(Database& db, const TableDef& table, const std::function<Status(const TableAttachment&)>& take) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db, table));
  std::vector<Column> columns;
  for (const ComplexColumn& c : complex) {
    if (c.kind != ComplexKind::kAttachment || !c.complete() || table.ColumnPosition(c.column) < 0) continue;
    ZORPA_ASSIGN_OR_RETURN(Column column, IndexFlatTable(db, table, c));
    columns.push_back(std::move(column));
  }
  std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.position < b.position; });
  const std::vector<int> key = PrimaryKeyPositions(table);
  std::vector<bool> wanted(table.columns.size(), false);
  for (int k : key) wanted[size_t(k)] = true;
  for (const Column& c : columns) wanted[c.position] = true;
  TableScan scan(db.pager(), table);
  std::vector<Value> values;
  uint64_t row_number = 0;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), table, scan.row(), &values, &wanted));
    ++row_number;
    for (const Column& c : columns) {
      int64_t id;
      if (!ComplexIdOf(values[c.position], &id)) continue;
      auto files = c.files.find(id);
      if (files == c.files.end()) continue;
      for (const StoredFile& file : files->second) {
        ZORPA_RETURN_IF_ERROR(db.Going());
        TableAttachment a;
        a.row_number = row_number;
        for (int k : key) a.primary_key.push_back(values[size_t(k)]);
        a.column = c.name;
        ReadFile(db, c, file.where, &a);
        if (!a.problem.ok())
          a.problem = a.problem.WithContext(RowShown(a, table, key) + ", colonne " + Quoted(c.name) +
                                            (a.file_name.empty() ? "" : ", fichier " + Quoted(a.file_name)));
        ZORPA_RETURN_IF_ERROR(take(a));
      }
    }
  }
  return scan.status();
}

}  // namespace zorpa::jet
