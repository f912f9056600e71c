/*
 * Builds a small fixed set of linked tables in an open database and fills them with known rows.
 * The tables come first, since the link rows written last carry the definition page numbers of the
 * others. Records and their values are joined by plain integers: an id held in Fiches matches the
 * first column of the flat tables. A failed table or insert ends the work at once, and nothing
 * here commits or undoes it: that is left to the caller.
 */
#include "platform/jet/testing/complex_columns_file.h"

#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/rows/attachment_data.h"

namespace zorpa::jet::testing {
namespace {

Value Bytes(std::u16string extension, std::string content) {
  Result<std::vector<uint8_t>> data =
      EncodeAttachmentData({std::move(extension), std::vector<uint8_t>(content.begin(), content.end())});
  // An encoding failure turns into Null, so the row is still inserted, only without its data.
  return data.ok() ? Value::Binary(*data) : Value::Null();
}

// Values go by position, so each row must follow the column order of the table. The first failed
// insert stops the loop.
Status Fill(Database& db, TableDef& table, const std::vector<std::vector<Value>>& rows) {
  TableWriter writer(db, table);
  for (const std::vector<Value>& row : rows) ZORPA_RETURN_IF_ERROR(writer.Insert(row).status());
  return Status::Ok();
}

// The table when the file has it already (the ACE engine's own, in an
// .accdb), else a new one of that design.
Result<TableDef> OpenOrCreate(Database& db, const NewTable& design) {
  Result<TableDef> found = db.OpenTable(design.name);
  // Only kNotFound leads to creation; any other error is handed back, so a table that exists but
  // cannot be opened is not made a second time.
  if (found.ok() || found.status().code() != Code::kNotFound) return found;
  return CreateTable(db, design);
}

}  // namespace

Status AddComplexColumnTables(Database& db) {
  const NewTable fiches{u"Fiches",
                        {{u"n", ColumnType::kLong}, {u"pj", ColumnType::kLong}, {u"mots", ColumnType::kLong}},
                        {{u"PrimaryKey", {u"n"}, IndexKind::kPrimaryKey}}};
  const NewTable attachment_type{u"MSysComplexType_Attachment",
                                 {{u"FileURL", ColumnType::kMemo},
                                  {u"FileName", ColumnType::kText, 255},
                                  {u"FileType", ColumnType::kText, 255},
                                  {u"FileData", ColumnType::kOle},
                                  {u"FileTimeStamp", ColumnType::kDateTime},
                                  {u"FileFlags", ColumnType::kLong}},
                                 {}};
  const NewTable text_type{u"MSysComplexType_Text", {{u"Value", ColumnType::kText, 255}}, {}};
  // Fiches_pj alone identifies a row. _pj repeats for each attachment of the same record, so it
  // cannot be the primary key and gets an index of its own.
  const NewTable attachments{kAttachmentsFlatTable,
                             {{u"_pj", ColumnType::kLong},
                              {u"FileData", ColumnType::kOle},
                              {u"FileFlags", ColumnType::kLong},
                              {u"FileName", ColumnType::kText, 255},
                              {u"FileTimeStamp", ColumnType::kDateTime},
                              {u"FileType", ColumnType::kText, 255},
                              {u"FileURL", ColumnType::kMemo},
                              {u"Fiches_pj", ColumnType::kLong, 0, true}},
                             {{u"PrimaryKey", {u"Fiches_pj"}, IndexKind::kPrimaryKey}, {u"_pj", {u"_pj"}}}};
  const NewTable words{kWordsFlatTable,
                       {{u"_mots", ColumnType::kLong}, {u"Fiches_mots", ColumnType::kLong, 0, true},
                        {u"Value", ColumnType::kText, 255}},
                       {{u"PrimaryKey", {u"Fiches_mots"}, IndexKind::kPrimaryKey}, {u"_mots", {u"_mots"}}}};
  const NewTable links{u"MSysComplexColumns",
                       {{u"ColumnName", ColumnType::kText, 64},
                        {u"ComplexTypeObjectID", ColumnType::kLong},
                        {u"FlatTableID", ColumnType::kLong},
                        {u"ConceptualTableID", ColumnType::kLong},
                        {u"ComplexID", ColumnType::kLong, 0, true}},
                       {}};
  ZORPA_ASSIGN_OR_RETURN(TableDef f, CreateTable(db, fiches));
  ZORPA_ASSIGN_OR_RETURN(TableDef at, OpenOrCreate(db, attachment_type));
  ZORPA_ASSIGN_OR_RETURN(TableDef tt, OpenOrCreate(db, text_type));
  ZORPA_ASSIGN_OR_RETURN(TableDef a, CreateTable(db, attachments));
  ZORPA_ASSIGN_OR_RETURN(TableDef w, CreateTable(db, words));
  ZORPA_ASSIGN_OR_RETURN(TableDef l, OpenOrCreate(db, links));
  // A table is identified in the links by the page of its definition, known only once the table
  // exists.
  auto id = [](const TableDef& t) { return Value::Integer(int32_t(t.tdef_page)); };
  auto i = [](int64_t n) { return Value::Integer(n); };
  auto text = [](std::u16string s) { return Value::Text(std::move(s)); };
  const Value null = Value::Null();
  ZORPA_RETURN_IF_ERROR(Fill(db, f, {{i(1), i(10), i(20)}, {i(2), i(11), i(21)}, {i(3), i(12), i(22)}}));
  // Id 10 comes twice, giving record 1 two attachments, id 11 once, and id 12 nowhere, so record 3
  // has none. The space after \xD8 also ends the hexadecimal escape: without it the d and e of
  // "deux" would be read as more digits.
  ZORPA_RETURN_IF_ERROR(Fill(db, a,
                             {{i(10), Bytes(u"txt", "un"), null, text(u"a.txt"), null, text(u"txt"), null, null},
                              {i(10), Bytes(u"jpg", "\xFF\xD8 deux"), null, text(u"b.jpg"), null, text(u"jpg"), null, null},
                              {i(11), Bytes(u"txt", "trois"), null, text(u"a.txt"), null, text(u"txt"), null, null}}));
  ZORPA_RETURN_IF_ERROR(Fill(db, w, {{i(20), null, text(u"rouge")}, {i(20), null, text(u"vert")}, {i(21), null, text(u"bleu")}}));
  // Each row gives the column name, its template table, its flat table and the table that owns the
  // column.
  return Fill(db, l, {{text(u"pj"), id(at), id(a), id(f), null}, {text(u"mots"), id(tt), id(w), id(f), null}});
}

}  // namespace zorpa::jet::testing
