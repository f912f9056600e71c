/*
 * Adds, replaces and removes the files of an attachment cell by changing rows of the column's
 * hidden table. The three calls share one path: CellOf finds the cell and its hidden table's
 * columns, FileNamed looks for the file among the cell's rows, and only then is a single insert,
 * update or delete passed to RowChanges. The refusals made here come before that change.
 * PutContent builds the stored bytes for both adding and replacing, so the two write the same
 * form.
 */
#include "platform/jet/db/attachment_changes.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_cell_rows.h"
#include "platform/jet/rows/attachment_data.h"

namespace zorpa::jet {
namespace {

// The attachment cell and its hidden table's file columns.
struct Cell {
  ComplexCell complex;
  // Positions in the hidden table, -1 when a column is absent; CellOf lets only file_type stay so.
  int file_name = -1, file_data = -1, file_type = -1;
};

Result<Cell> CellOf(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                    std::u16string_view column) {
  Cell cell;
  ZORPA_ASSIGN_OR_RETURN(cell.complex,
                         FindComplexCell(db, changes, table, where, column, ComplexKind::kAttachment, "Pièce jointe"));
  const TableDef& flat = *cell.complex.flat;
  cell.file_name = flat.ColumnPosition(u"FileName");
  cell.file_data = flat.ColumnPosition(u"FileData");
  cell.file_type = flat.ColumnPosition(u"FileType");
  // The functions below index a row by the name and data positions without a further check, so a
  // table lacking either stops here. FileType may be missing, and PutContent then leaves it out.
  if (cell.file_name < 0 || cell.file_data < 0)
    return Status::Corrupt("la table des pièces jointes " + Quoted(flat.name) + " de la colonne " +
                           Quoted(cell.complex.column.column) + " n'a pas les colonnes attendues");
  return cell;
}

// The hidden row of the file named `name`, if the cell has one.
Result<std::optional<RowLocation>> FileNamed(Database& db, RowChanges& changes, const Cell& cell,
                                             std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<CellRow> rows, RowsOfCell(db, changes, cell.complex));
  for (const CellRow& r : rows) {
    const Value& stored = r.values[size_t(cell.file_name)];
    // A null name is not text and matches nothing. Case is ignored, so TEST.txt finds test.txt.
    if (stored.kind() == Value::Kind::kText && SameNameIgnoringCase(stored.text(), name))
      return std::optional<RowLocation>(r.where);
  }
  return std::optional<RowLocation>();
}

// What follows the last dot, with A to Z lowered and other letters left alone: Photo.JPG gives
// jpg, a.tar.gz gives gz, while a name without a dot or ending in one gives an empty text.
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
  // The same extension is handed to the encoder and written to FileType, so the two cannot differ.
  AttachmentContent content{ExtensionOf(file.name), file.content};
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> data, EncodeAttachmentData(content));
  (*values)[size_t(cell.file_data)] = Value::Binary(std::move(data));
  if (cell.file_type >= 0) (*values)[size_t(cell.file_type)] = Value::Text(content.extension);
  return Status::Ok();
}

Status CheckName(std::u16string_view name) {
  if (name.empty()) return Status::InvalidArgument("une pièce jointe a besoin d'un nom");
  // The length is counted in UTF-16 units, so a character written as a surrogate pair counts for
  // two.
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
    return Status::Constraint("la ligne a déjà une pièce jointe " + Quoted(file.name) + " dans " + cell.complex.shown);
  std::vector<Value> values = NewCellRow(cell.complex);
  values[size_t(cell.file_name)] = Value::Text(file.name);
  ZORPA_RETURN_IF_ERROR(PutContent(cell, file, &values));
  return changes.Insert(*cell.complex.flat, std::move(values)).status();
}

Status ReplaceAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                         std::u16string_view column, const AttachedFile& file) {
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> stored, FileNamed(db, changes, cell, file.name));
  if (!stored)
    return Status::NotFound("la ligne n'a pas de pièce jointe " + Quoted(file.name) + " dans " + cell.complex.shown);
  // The whole row is read and only its content columns are overwritten, so the update carries the
  // other columns back unchanged.
  ZORPA_ASSIGN_OR_RETURN(std::vector<Value> values, changes.Read(*cell.complex.flat, *stored));
  ZORPA_RETURN_IF_ERROR(PutContent(cell, file, &values));
  return changes.Update(*cell.complex.flat, *stored, std::move(values));
}

Status RemoveAttachment(Database& db, RowChanges& changes, TableDef& table, RowLocation where,
                        std::u16string_view column, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(Cell cell, CellOf(db, changes, table, where, column));
  ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> stored, FileNamed(db, changes, cell, name));
  if (!stored)
    return Status::NotFound("la ligne n'a pas de pièce jointe " + Quoted(std::u16string(name)) + " dans " +
                            cell.complex.shown);
  return changes.Delete(*cell.complex.flat, *stored);
}

}  // namespace zorpa::jet
