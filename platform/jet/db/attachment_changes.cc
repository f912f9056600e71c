#include "platform/jet/db/attachment_changes.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/rows_with_key.h"
#include "platform/jet/rows/attachment_data.h"

namespace zorpa::jet {
namespace {

// The hidden table of one row's cell, and what it holds for that row.
struct Cell {
  TableDef* flat = nullptr;
  int foreign_key = -1, file_name = -1, file_data = -1, file_type = -1;
  int64_t id = 0;
  std::string shown;  // « Fiches ».« Photo »
};

int Position(const TableDef& t, std::u16string_view name) { return t.ColumnPosition(name); }

Result<Cell> CellOf(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                    std::u16string_view column) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db, table));
  const ComplexColumn* c = FindComplexColumn(complex, table.name, column);
  if (!c || c->kind != ComplexKind::kAttachment)
    return Status::InvalidArgument("la table " + Quoted(table.name) + " n'a pas de colonne Pièce jointe " +
                                   Quoted(column));
  Cell cell;
  ZORPA_ASSIGN_OR_RETURN(cell.flat, changes.Table(c->flat_table));
  cell.foreign_key = Position(*cell.flat, c->foreign_key);
  cell.file_name = Position(*cell.flat, u"FileName");
  cell.file_data = Position(*cell.flat, u"FileData");
  cell.file_type = Position(*cell.flat, u"FileType");
  if (cell.foreign_key < 0 || cell.file_name < 0 || cell.file_data < 0)
    return Status::Corrupt("la table des pièces jointes " + Quoted(c->flat_table) + " de la colonne " +
                           Quoted(c->column) + " n'a pas les colonnes attendues");
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> row, changes.Read(table, where));
  const int position = table.ColumnPosition(c->column);
  if (position < 0 || !ComplexIdOf(row[size_t(position)], &cell.id))
    return Status::Corrupt("la ligne n'a pas de numéro pour sa colonne " + Quoted(c->column));
  cell.shown = Quoted(table.name) + "." + Quoted(c->column);
  return cell;
}

// The hidden row of the file named `name`, if the cell has one.
Result<std::optional<RowLocation>> FileNamed(Database& db, RowChanges& changes, const Cell& cell,
                                             std::u16string_view name) {
  KeySearch search;
  search.positions = {cell.foreign_key};
  search.values.assign(cell.flat->columns.size(), Value());
  search.values[size_t(cell.foreign_key)] = Value::Integer(cell.id);
  ZORPA_ASSIGN_OR_RETURN(std::vector<RowLocation> rows, FindRowsWithKey(db, *cell.flat, search));
  for (RowLocation r : rows) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<Value> values, changes.Read(*cell.flat, r));
    const Value& stored = values[size_t(cell.file_name)];
    if (stored.kind() == Value::Kind::kText && SameNameIgnoringCase(stored.text(), name)) return std::optional<RowLocation>(r);
  }
  return std::optional<RowLocation>();
}

std::u16string ExtensionOf(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 == name.size()) return u"";
  std::u16string extension(name.substr(dot + 1));
  for (char16_t& ch : extension)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch - u'A' + u'a');
  return extension;
}

// FileData and FileType of `file` into `values`.
Status PutContent(const Cell& cell, const AttachedFile& file, std::vector<Value>* values) {
  AttachmentContent content{ExtensionOf(file.name), file.content};
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> data, EncodeAttachmentData(content));
  (*values)[size_t(cell.file_data)] = Value::Binary(std::move(data));
  if (cell.file_type >= 0) (*values)[size_t(cell.file_type)] = Value::Text(content.extension);
  return Status::Ok();
}

Status CheckName(std::u16string_view name) {
  if (name.empty()) return Status::InvalidArgument("une pièce jointe a besoin d'un nom");
  if (name.size() > 255)
    return Status::InvalidArgument("le nom de pièce jointe " + Quoted(std::u16string(name)) +
                                   " dépasse 255 caractères");
  return Status::Ok();
}


}  // namespace

Status AddAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where, std::u16string_view column,
                     const AttachedFile& file) {
  ZORPA_RETURN_IF_ERROR(CheckName(file.name));
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> same, FileNamed(db, changes, cell, file.name));
  if (same)
    return Status::Constraint("la ligne a déjà une pièce jointe " + Quoted(file.name) + " dans " + cell.shown);
  std::vector<Value> values(cell.flat->columns.size());
  values[size_t(cell.foreign_key)] = Value::Integer(cell.id);
  values[size_t(cell.file_name)] = Value::Text(file.name);
  ZORPA_RETURN_IF_ERROR(PutContent(cell, file, &values));
  return changes.Insert(*cell.flat, std::move(values)).status();
}

Status ReplaceAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                         std::u16string_view column, const AttachedFile& file) {
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> stored, FileNamed(db, changes, cell, file.name));
  if (!stored) return Status::NotFound("la ligne n'a pas de pièce jointe " + Quoted(file.name) + " dans " + cell.shown);
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> values, changes.Read(*cell.flat, *stored));
  ZORPA_RETURN_IF_ERROR(PutContent(cell, file, &values));
  return changes.Update(*cell.flat, *stored, std::move(values));
}

Status RemoveAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                        std::u16string_view column, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> stored, FileNamed(db, changes, cell, name));
  if (!stored)
    return Status::NotFound("la ligne n'a pas de pièce jointe " + Quoted(std::u16string(name)) + " dans " + cell.shown);
  return changes.Delete(*cell.flat, *stored);
}

}  // namespace zorpa::jet
