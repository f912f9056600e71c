#include "platform/jet/db/database_creator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/byte_reader.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/file/header_page.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/leaf_page_builder.h"
#include "platform/jet/index/sort_order.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/format/tdef_writer.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

// ---- The system tables, column by column (column number = position).

constexpr int kVariable = -1;
// The catalog's flags on the engine's own objects.
constexpr int32_t kSystemFlags = int32_t(0x80000000u);

struct SystemColumn {
  const char16_t* name;
  ColumnType type;
  int fixed_offset;  // kVariable for variable-length storage
  int var_index;
  uint8_t flags;
  uint8_t extra_flags = 0;
  uint16_t length = 0;      // 0: the type's own (the longest text of the version for Text)
  uint16_t complex_id = 0;  // a complex column: its ComplexID in MSysComplexColumns
};

struct SystemIndex {
  // Column numbers, not display positions; the two differ once ToTableDef has sorted the columns
  // of a Jet 4 table.
  std::vector<uint16_t> columns;
  uint8_t jet3_flags;  // Jet 4 adds 0x80 to every index
};

struct SystemLogicalIndex {
  std::u16string name;
  uint32_t number;
  // Position in SystemTable::indexes. In MSysObjects the logical index Id points to 1, the index
  // on column 0, and ParentIdName points to 0, the one on columns 1 and 2.
  uint32_t real_index;
  uint8_t type;  // 1 primary key
};

// Who is given rights on a table: the engine's own tables grant the
// administrator and read to the users' group; a table made as a user's
// gets the full rights of everyone the Tables container names.
enum class Rights { kEngine, kUser };
// Its owner in the catalog: none for the ACE engine's templates.
enum class Owner { kEngine, kAdmin, kNone };

struct SystemTable {
  std::u16string name;
  std::vector<SystemColumn> columns;
  std::vector<SystemIndex> indexes;
  std::vector<SystemLogicalIndex> logical;  // in the order Jet stores them
  uint8_t table_type = 'S';
  int32_t catalog_flags = kSystemFlags;
  Owner owner = Owner::kEngine;
  Rights rights = Rights::kEngine;
};

// MSysObjects, MSysACEs, MSysQueries and MSysRelationships, in every file.
constexpr size_t kJetSystemTables = 4;

// Flags Jet writes on the columns of its own tables.
constexpr uint8_t kFixed = 0x13, kVar = 0x12, kSid = 0x32;

std::vector<SystemTable> SystemTables(JetVersion v) {
  std::vector<SystemTable> tables = {
      {u"MSysObjects",
       {{u"Id", ColumnType::kLong, 0, 0, kFixed},
        {u"ParentId", ColumnType::kLong, 4, 0, kFixed},
        {u"Name", ColumnType::kText, kVariable, 0, kVar},
        {u"Type", ColumnType::kInteger, 8, 0, kFixed},
        {u"DateCreate", ColumnType::kDateTime, 10, 0, kFixed},
        {u"DateUpdate", ColumnType::kDateTime, 18, 0, kFixed},
        {u"Owner", ColumnType::kBinary, kVariable, 1, kSid},
        {u"Flags", ColumnType::kLong, 26, 0, kFixed},
        {u"Database", ColumnType::kMemo, kVariable, 2, kVar},
        {u"Connect", ColumnType::kMemo, kVariable, 3, kVar},
        {u"ForeignName", ColumnType::kText, kVariable, 4, kVar},
        {u"RmtInfoShort", ColumnType::kBinary, kVariable, 5, kVar},
        {u"RmtInfoLong", ColumnType::kOle, kVariable, 6, kVar},
        {u"Lv", ColumnType::kOle, kVariable, 7, kVar},
        {u"LvProp", ColumnType::kOle, kVariable, 8, kVar},
        {u"LvModule", ColumnType::kOle, kVariable, 9, kVar},
        {u"LvExtra", ColumnType::kOle, kVariable, 10, kVar}},
       {{{1, 2}, 0x01}, {{0}, 0x01}},
       {{u"Id", 1, 1, 1}, {u"ParentIdName", 0, 0, 0}}},
      {u"MSysACEs",
       {{u"ObjectId", ColumnType::kLong, 0, 0, kFixed},
        {u"SID", ColumnType::kBinary, kVariable, 0, kSid},
        {u"ACM", ColumnType::kLong, 4, 0, kFixed},
        {u"FInheritable", ColumnType::kBoolean, 0, 0, kFixed}},
       {{{0}, 0x08}},
       {{u"ObjectId", 0, 0, 0}}},
      {u"MSysQueries",
       {{u"ObjectId", ColumnType::kLong, 0, 0, kFixed},
        {u"Attribute", ColumnType::kByte, 4, 0, kFixed},
        {u"Order", ColumnType::kBinary, kVariable, 0, kVar},
        {u"Name1", ColumnType::kText, kVariable, 1, kVar},
        {u"Name2", ColumnType::kText, kVariable, 2, kVar},
        {u"Expression", ColumnType::kMemo, kVariable, 3, kVar},
        {u"Flag", ColumnType::kInteger, 5, 0, kFixed}},
       {{{0, 1, 2}, 0x01}},
       {{u"ObjectIdAttribute", 0, 0, 1}}},
      {u"MSysRelationships",
       {{u"szRelationship", ColumnType::kText, kVariable, 0, kVar},
        {u"grbit", ColumnType::kLong, 0, 0, kFixed},
        {u"ccolumn", ColumnType::kLong, 4, 0, kFixed},
        {u"icolumn", ColumnType::kLong, 8, 0, kFixed},
        {u"szObject", ColumnType::kText, kVariable, 1, kVar},
        {u"szColumn", ColumnType::kText, kVariable, 2, kVar},
        {u"szReferencedObject", ColumnType::kText, kVariable, 3, kVar},
        {u"szReferencedColumn", ColumnType::kText, kVariable, 4, kVar}},
       {{{0}, 0x02}, {{4}, 0x02}, {{6}, 0x02}},
       {{u"szObject", 1, 1, 0}, {u"szReferencedObject", 2, 2, 0}, {u"szRelationship", 0, 0, 0}}},
  };
  // Jet 4 gave MSysQueries one more column.
  if (v == JetVersion::kJet4) tables[2].columns.push_back({u"LvExtra", ColumnType::kLong, 7, 0, kFixed});
  return tables;
}

// ---- The tables the ACE engine adds in every .accdb.

constexpr char16_t kResourcesTable[] = u"MSysResources";
// The id MSysComplexColumns gives the first complex column of a file.
constexpr uint16_t kResourcesDataComplexId = 1;

// Flags of the ACE engine's own tables in the catalog: its templates, the
// hidden table of a complex column, and MSysResources as Access makes it.
constexpr int32_t kTemplateFlags = int32_t(0x80030000u);
constexpr int32_t kFlatTableFlags = int32_t(0x800A0000u);
constexpr int32_t kResourcesFlags = 0x0004000A;
// The column flags of a user table: stored fixed or not, always updatable.
constexpr uint8_t kUserFixed = 0x03, kUserVar = 0x02, kUserAutoNumber = 0x07;
// The extra flags Access gives the columns of an attachment's values, the
// foreign key of a hidden table and that table's own AutoNumber.
constexpr uint8_t kAttachmentColumn = 0x10, kForeignKeyColumn = 0x08, kFlatKeyColumn = 0x04;

// The ACE engine's tables are user tables ('N') to the page layout.
SystemTable AceTable(std::u16string name, int32_t catalog_flags, Owner owner, Rights rights = Rights::kEngine) {
  SystemTable t;
  t.name = std::move(name);
  t.table_type = 'N';
  t.catalog_flags = catalog_flags;
  t.owner = owner;
  t.rights = rights;
  return t;
}

// The template of a multi-valued column: one Value of the element's type.
SystemTable ValuesTemplate(const char16_t* kind, ColumnType type, bool fixed, uint16_t length = 0) {
  SystemTable t = AceTable(std::u16string(u"MSysComplexType_") + kind, kTemplateFlags, Owner::kNone);
  t.columns = {{u"Value", type, fixed ? 0 : kVariable, 0, fixed ? kUserFixed : kUserVar, 0, length}};
  return t;
}

std::vector<SystemColumn> AttachmentColumns() {
  return {{u"FileURL", ColumnType::kMemo, kVariable, 0, kUserVar, kAttachmentColumn},
          {u"FileName", ColumnType::kText, kVariable, 1, kUserVar, kAttachmentColumn},
          {u"FileType", ColumnType::kText, kVariable, 2, kUserVar, kAttachmentColumn},
          {u"FileData", ColumnType::kOle, kVariable, 3, kUserVar, kAttachmentColumn},
          {u"FileTimeStamp", ColumnType::kDateTime, 0, 0, kUserFixed, kAttachmentColumn},
          {u"FileFlags", ColumnType::kLong, 8, 0, kUserFixed, kAttachmentColumn}};
}

// MSysComplexColumns, the nine templates, and from Access 2010 on the
// resources of the application with their attachment column (Data) and its
// hidden table. `guid` names that table and the index of Data, as Access
// names them after a GUID of its own.
std::vector<SystemTable> AceSystemTables(uint32_t ace_version, const std::u16string& guid) {
  std::vector<SystemTable> tables;
  SystemTable complex = AceTable(kComplexColumnsTable, kSystemFlags, Owner::kNone);
  complex.columns = {{u"ColumnName", ColumnType::kText, kVariable, 0, kVar},
                     {u"ComplexTypeObjectID", ColumnType::kLong, 0, 0, kFixed},
                     {u"FlatTableID", ColumnType::kLong, 4, 0, kFixed},
                     {u"ConceptualTableID", ColumnType::kLong, 8, 0, kFixed},
                     {u"ComplexID", ColumnType::kLong, 12, 0, uint8_t(kFixed | kColumnAutoNumber)}};
  complex.indexes = {{{4}, 0x0B}, {{3}, 0x0A}, {{2}, 0x0A}};
  complex.logical = {{u"IdxConceptualTableID", 1, 1, 0}, {u"IdxFlatTableID", 2, 2, 0}, {u"IdxID", 0, 0, 1}};
  tables.push_back(std::move(complex));

  tables.push_back(ValuesTemplate(u"UnsignedByte", ColumnType::kByte, true));
  tables.push_back(ValuesTemplate(u"Short", ColumnType::kInteger, true));
  tables.push_back(ValuesTemplate(u"Long", ColumnType::kLong, true));
  tables.push_back(ValuesTemplate(u"IEEESingle", ColumnType::kSingle, true));
  tables.push_back(ValuesTemplate(u"IEEEDouble", ColumnType::kDouble, true));
  tables.push_back(ValuesTemplate(u"GUID", ColumnType::kGuid, true));
  // Access keeps the Decimal template's value among the variable ones, 9 bytes long.
  tables.push_back(ValuesTemplate(u"Decimal", ColumnType::kDecimal, false, 9));
  tables.push_back(ValuesTemplate(u"Text", ColumnType::kText, false));
  SystemTable attachment = ValuesTemplate(u"Attachment", ColumnType::kText, false);
  attachment.columns = AttachmentColumns();
  tables.push_back(std::move(attachment));
  if (ace_version < kAce2010) return tables;

  SystemTable resources = AceTable(kResourcesTable, kResourcesFlags, Owner::kAdmin, Rights::kUser);
  resources.columns = {{u"Data", ColumnType::kComplex, 0, 0, kUserAutoNumber, 0, 0, kResourcesDataComplexId},
                       {u"Extension", ColumnType::kText, kVariable, 0, kUserVar},
                       {u"Id", ColumnType::kLong, 4, 0, kUserAutoNumber},
                       {u"Name", ColumnType::kText, kVariable, 1, kUserVar},
                       {u"Type", ColumnType::kText, kVariable, 2, kUserVar}};
  resources.indexes = {{{0}, 0x09}, {{2}, 0x09}};
  resources.logical = {{u"Data_" + guid, 0, 0, 0}, {u"Id", 1, 1, 1}};
  tables.push_back(std::move(resources));

  SystemTable flat = AceTable(u"f_" + guid + u"_Data", kFlatTableFlags, Owner::kAdmin, Rights::kUser);
  flat.columns = {{u"_Data", ColumnType::kLong, 0, 0, kUserFixed, kForeignKeyColumn}};
  for (SystemColumn c : AttachmentColumns()) {
    if (c.fixed_offset != kVariable) c.fixed_offset += 4;
    flat.columns.push_back(c);
  }
  flat.columns.push_back({u"MSysResources_Data", ColumnType::kLong, 16, 0, kUserAutoNumber, kFlatKeyColumn});
  flat.indexes = {{{0}, 0x08}, {{0, 2}, 0x09}, {{7}, 0x09}};
  flat.logical = {{u"_Data", 0, 0, 0}, {u"IdxFKPrimaryScalar", 1, 1, 0}, {u"MSysComplexPKIndex", 2, 2, 1}};
  tables.push_back(std::move(flat));
  return tables;
}

// Folds ASCII letters and leaves other characters alone, which is enough for the system column
// names it compares.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

TableDef ToTableDef(const Format& f, const SystemTable& s, uint32_t tdef_page, SortOrder sort_order) {
  TableDef t;
  t.name = s.name;
  t.tdef_page = tdef_page;
  t.pages = {tdef_page};
  t.table_type = s.table_type;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const SystemColumn& sc = s.columns[i];
    ColumnDef c;
    c.type = sc.type;
    c.name = sc.name;
    c.number = uint16_t(i);
    c.flags = sc.flags;
    c.extra_flags = sc.extra_flags;
    if (sc.fixed_offset == kVariable) {
      c.flags &= uint8_t(~kColumnFixed);
      c.var_index = uint16_t(sc.var_index);
      ++t.num_var_cols;
    } else {
      c.fixed_offset = uint16_t(sc.fixed_offset);
    }
    if (sc.length != 0) c.length = sc.length;
    else if (sc.type == ColumnType::kText || sc.type == ColumnType::kBinary) c.length = uint16_t(f.max_text_bytes);
    else if (sc.type == ColumnType::kBoolean) c.length = 1;
    else c.length = uint16_t(std::max(0, FixedSizeOf(sc.type)));
    c.sort_order = sort_order.lcid;
    if (sc.type == ColumnType::kText || sc.type == ColumnType::kMemo) c.sort_version = sort_order.version;
    // A complex column's descriptor holds its ComplexID where others hold their sort order.
    if (sc.type == ColumnType::kComplex) c.sort_order = sc.complex_id;
    if (sc.type == ColumnType::kDecimal) c.precision = 18;
    c.code_page = f.jet3() ? 1252 : 0;
    t.columns.push_back(c);
  }
  t.max_cols = t.num_cols = uint16_t(t.columns.size());
  // Jet 4 lists its tables' columns by name; Access 97 by number.
  if (f.jet4()) {
    std::stable_sort(t.columns.begin(), t.columns.end(),
                     [](const ColumnDef& a, const ColumnDef& b) { return Lower(a.name) < Lower(b.name); });
  }
  for (size_t i = 0; i < s.indexes.size(); ++i) {
    RealIndexDef r;
    r.number = uint32_t(i);
    for (uint16_t col : s.indexes[i].columns) r.columns.push_back({col, true});
    r.flags = uint8_t(s.indexes[i].jet3_flags | (f.jet4() ? 0x80 : 0x00));
    t.real_indexes.push_back(r);
  }
  for (const SystemLogicalIndex& sl : s.logical) {
    LogicalIndexDef l;
    l.name = sl.name;
    l.number = sl.number;
    l.real_index = sl.real_index;
    l.index_type = sl.type;
    l.cascade_updates = l.cascade_deletes = 0x04;  // what Jet writes on indexes that are no foreign key
    t.logical_indexes.push_back(l);
  }
  return t;
}

// ---- Usage maps: rows of inline bitmaps, starting at page 0.

// Every page of a new file lies inside the window of a standard-length row.
Result<std::vector<uint8_t>> MapRow(const Format& f, const std::set<uint32_t>& pages) {
  std::vector<uint8_t> row = NewInlineMapRow(f, 0);
  // The set is ordered, so testing its last page covers the others. Without the test, SetMapBit
  // would write past the end of the row.
  if (!pages.empty() && *pages.rbegin() >= InlineMapCoverage(row.size()))
    return Status::NotSupported("carte d'utilisation trop courte pour la page " + std::to_string(*pages.rbegin()));
  for (uint32_t p : pages) SetMapBit(InlineMapBits(row.data()), p, true);
  return row;
}

// The global map: a set bit is a free page, pages beyond the file included.
Result<std::vector<uint8_t>> GlobalMapRow(const Format& f, uint32_t page_count) {
  std::vector<uint8_t> row = NewInlineMapRow(f, 0);
  const uint32_t covered = InlineMapCoverage(row.size());
  if (page_count > covered) return Status::NotSupported("carte globale trop courte pour " + std::to_string(page_count) + " pages");
  // With 16 pages, bits 0 to 15 stay clear as used and bits from 16 up to the coverage are set. A
  // file that exactly fills the window gets no free bit.
  for (uint32_t p = page_count; p < covered; ++p) SetMapBit(InlineMapBits(row.data()), p, true);
  return row;
}

}  // namespace

Result<Page> BuildGlobalMapPage(const Format& f, uint32_t page_count) {
  Page page(f.page_size, 0);
  InitDataPage(f, 1, &page);
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> global, GlobalMapRow(f, page_count));
  ZORPA_RETURN_IF_ERROR(AppendRowToPage(f, &page, global).status());
  ZORPA_RETURN_IF_ERROR(AppendRowToPage(f, &page, NewInlineMapRow(f, 0)).status());
  return page;
}

namespace {

// ---- Page 0.

// The build number Jet 4 leaves in new files (copied from a Jet-made one).
constexpr uint32_t kJet4Build = 9756;
// The same for Access 97 files, at 0x56.
constexpr uint16_t kJet3Build = 0x251E;

// The same for Access 2007 and later, whatever the version byte.
constexpr uint32_t kAceBuild = 4518;

void FillHeaderPage(const Format& f, uint32_t ace_version, double creation_date, SortOrder sort_order, Page* page) {
  uint8_t* p = page->data();
  if (ace_version != 0) WriteAceHeaderIdentity(ace_version, *page);
  else WriteHeaderIdentity(f.version, *page);
  static const uint8_t kConstantBlock[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                             0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
  std::memcpy(p + 0x18, kConstantBlock, sizeof kConstantBlock);
  PutU16(p + kHeaderCodePageOffset, 1252);
  if (f.jet3()) {
    PutU16(p + 0x38, 1);
    PutU16(p + kJet3SortOrderOffset, 0x0409);
    PutU16(p + 0x56, kJet3Build);
    // No password: the password bytes stay zero.
  } else {
    // No password: the password bytes hold only their mask, the day of the creation date.
    uint32_t mask = uint32_t(int32_t(std::trunc(creation_date)));
    for (size_t i = 0; i < kJet4PasswordSize; i += 4) PutU32(p + kHeaderPasswordOffset + i, mask);
    PutU32(p + kJet4EngineStampOffset, ace_version != 0 ? kAceBuild : kJet4Build);
    PutU16(p + kJet4SortOrderOffset, sort_order.lcid);
    p[kJet4SortVersionOffset] = sort_order.version;
    uint64_t bits;
    std::memcpy(&bits, &creation_date, 8);
    PutU64(p + kJet4CreationDateOffset, bits);
    static const uint8_t kVersionBlock[8] = {0x54, 0x06, 0x00, 0x00, 0x34, 0x2E, 0x30, 0x00};
    std::memcpy(p + 0x98, kVersionBlock, sizeof kVersionBlock);
  }
  // The commit bytes of a closed file nobody uses.
  uint8_t* commit = p + f.page_size - kCommitBytesSize;
  for (size_t i = 0; i < kCommitBytesSize; i += 2) {
    commit[i] = 0x00;
    commit[i + 1] = 0x01;
  }
  commit[0] = 0x01;
  ToggleHeaderMask(f.version, *page);
}

// ---- The rows of the catalog and of the permissions.

constexpr int32_t kRootId = 0x0F000000;
constexpr int32_t kDatabasesId = 0x0F000002;
constexpr int32_t kRelationshipsId = 0x0F000003;
constexpr int32_t kMSysDbId = 0x10000000;

// The users of the workgroup that made the file, as 2-byte SIDs: the
// administrator (owner of MSysDb), the owner of the other engine objects,
// and the two groups that get rights on the containers.
struct Sids {
  // SidsFor fills these by position, so reordering the fields would silently swap owners and
  // groups.
  std::vector<uint8_t> admin, engine, group_b, group_c;
};

Sids SidsFor(JetVersion v) {
  if (v == JetVersion::kJet3) return {{0x03, 0x01}, {0x02, 0x03}, {0x02, 0x04}, {0x02, 0x01}};
  return {{0x64, 0x8B}, {0x65, 0x89}, {0x65, 0x8E}, {0x65, 0x8B}};
}

struct CatalogRow {
  int32_t id, parent;
  const char16_t* name;
  // In the rows below, 3 goes with the containers, 2 with MSysDb and 1 with the tables.
  int16_t type;
  bool owned_by_admin;
};

// The containers and the database object; a row per table follows them.
const std::vector<CatalogRow>& ContainerRows() {
  static const std::vector<CatalogRow> rows = {
      {kTablesContainerId, kRootId, u"Tables", 3, false},
      {kDatabasesId, kRootId, u"Databases", 3, false},
      {kRelationshipsId, kRootId, u"Relationships", 3, false},
      {kMSysDbId, kDatabasesId, u"MSysDb", 2, true},
  };
  return rows;
}

struct AceRow {
  // Id of a row in CatalogRows. The same object may appear several times, once per holder of
  // rights.
  int32_t object;
  int32_t acm;
  bool inheritable;
  // FillAceRows treats any letter other than 'A' and 'B' as 'C', so a new holder needs a branch
  // there too.
  char who;  // 'A' admin, 'B', 'C' the groups
};

// The rights on Jet's own four tables and on the containers.
const std::vector<AceRow>& AceRows() {
  static const std::vector<AceRow> rows = {
      {2, 393216, false, 'A'},
      {3, 393216, false, 'A'},
      {4, 393216, false, 'A'},
      {5, 917504, false, 'A'},
      {kTablesContainerId, 983294, true, 'B'},
      {kTablesContainerId, 393217, false, 'A'},
      {kRelationshipsId, 983294, true, 'B'},
      {kRelationshipsId, 393217, false, 'A'},
      {kDatabasesId, 393216, false, 'A'},
      {kMSysDbId, 393230, false, 'A'},
      {kMSysDbId, 14, false, 'C'},
      {4, 20, false, 'C'},
      {5, 20, false, 'C'},
      {2, 20, false, 'C'},
      {kTablesContainerId, 1048319, true, 'C'},
      {kRelationshipsId, 1048575, true, 'C'},
  };
  return rows;
}

// Values by column number, reordered to the table's display order and encoded.
Result<std::vector<uint8_t>> EncodeValues(const Format& f, const TableDef& t, const std::vector<Value>& by_number) {
  // One entry per column, in the order of t.columns, because EncodeRow receives the fields without
  // their column numbers.
  std::vector<FieldBytes> fields;
  for (const ColumnDef& c : t.columns) {
    // A vector shorter than the table is accepted, and the columns it does not reach become null.
    // FillIndexes has no such check, so the indexed columns must be present.
    const Value& v = c.number < by_number.size() ? by_number[c.number] : Value::Null();
    if (v.is_null()) {
      // The empty entry holds the null column's place; leaving it out would shift the later fields
      // onto the wrong columns.
      fields.push_back(FieldBytes{});
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN(FieldBytes b, EncodeInlineField(f, c, v));
    fields.push_back(std::move(b));
  }
  return EncodeRow(f, t, fields);
}

// Rights the ACE engine's tables get, beyond those of Jet's own four.
std::vector<AceRow> AceRowsOf(const SystemTable& s, int32_t id) {
  if (s.rights == Rights::kEngine) return {{id, 393216, false, 'A'}, {id, 20, false, 'C'}};
  constexpr int32_t kFullRights = 0xFFFFF;
  return {{id, kFullRights, false, 'B'}, {id, kFullRights, false, 'A'}, {id, kFullRights, false, 'C'}};
}

// The GUID Access draws for the names of MSysResources' hidden table and
// of its index: drawn from `seed`, so that a creation date given gives the
// same file each time.
std::u16string NameGuid(uint64_t seed) {
  std::mt19937_64 draw(seed);
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (int i = 0; i < 32; ++i) out.push_back(kHex[draw() & 0x0F]);
  return out;
}

class EmptyDatabaseBuilder {
 public:
  EmptyDatabaseBuilder(const CreateOptions& o, double now, uint64_t guid_seed)
      : f_(Format::For(o.ace_version != 0 ? JetVersion::kJet4 : o.version)),
        ace_version_(o.ace_version),
        now_(now),
        guid_seed_(guid_seed),
        sort_order_(f_.jet3() ? SortOrder{} : SortOrder{o.sort_order, o.sort_version}),
        sids_(SidsFor(f_.version)) {}

  Result<std::vector<Page>> Build() {
    std::vector<SystemTable> designs = SystemTables(f_.version);
    if (ace_version_ != 0)
      for (SystemTable& s : AceSystemTables(ace_version_, NameGuid(guid_seed_))) designs.push_back(std::move(s));
    for (size_t i = 0; i < designs.size(); ++i)
      tables_.push_back(ToTableDef(f_, designs[i], uint32_t(kCatalogTdefPage + i), sort_order_));
    PlanPages();
    ZORPA_RETURN_IF_ERROR(FillCatalogRows(designs));
    ZORPA_RETURN_IF_ERROR(FillAceRows(designs));
    ZORPA_RETURN_IF_ERROR(FillComplexColumns());
    ZORPA_RETURN_IF_ERROR(FillIndexes());
    ZORPA_RETURN_IF_ERROR(FillMaps());
    for (TableDef& t : tables_) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> buffer, EncodeTableDef(f_, t));
      if (TdefPageCount(f_, buffer.size()) != 1) return Status::InvalidArgument("définition système trop longue");
      ZORPA_ASSIGN_OR_RETURN(std::vector<Page> images, SplitTdefIntoPages(f_, buffer, t.pages));
      pages_[t.tdef_page] = std::move(images[0]);
    }
    FillHeaderPage(f_, ace_version_, now_, sort_order_, &pages_[0]);
    ZORPA_ASSIGN_OR_RETURN(pages_[1], BuildGlobalMapPage(f_, uint32_t(pages_.size())));
    return std::move(pages_);
  }

 private:
  // One usage-map row: who uses it and the pages it lists.
  struct MapSlot {
    RowLocation where;
    // A set, because AddRow enters the same data page once per row and MapRow needs the highest
    // page last.
    std::set<uint32_t> pages;
  };

  // Map rows, per table in the order Jet lays them out: owned and free pages,
  // the two maps of each long-value column, one map per index.
  void PlanPages() {
    size_t map_count = 0;
    for (const TableDef& t : tables_) {
      map_count += 2 + t.real_indexes.size();
      for (const ColumnDef& c : t.columns) map_count += IsLongValue(c.type) ? 2 : 0;
    }
    uint32_t per_page = (f_.page_size - f_.data_header_size) / SpaceForNewRow(uint32_t(StandardMapRowLength(f_)));
    uint32_t map_pages = uint32_t((map_count + per_page - 1) / per_page);
    uint32_t next = uint32_t(kCatalogTdefPage + tables_.size());
    first_map_page_ = next;
    next += map_pages;
    for (TableDef& t : tables_)
      for (RealIndexDef& r : t.real_indexes) r.root_page = next++;
    catalog_data_page_ = next++;
    ace_data_page_ = next++;
    if (TableNamed(kResourcesTable)) complex_data_page_ = next++;
    pages_.assign(next, Page(f_.page_size, 0));
    for (uint32_t p = 0; p < map_pages; ++p) InitDataPage(f_, 0, &pages_[first_map_page_ + p]);

    maps_.resize(map_count);
    for (size_t i = 0; i < map_count; ++i)
      maps_[i].where = RowLocation{first_map_page_ + uint32_t(i / per_page), uint16_t(i % per_page)};
    size_t i = 0;
    for (TableDef& t : tables_) {
      t.owned_map = maps_[i++].where;
      t.free_map = maps_[i++].where;
      std::vector<ColumnDef*> long_columns;
      for (ColumnDef& c : t.columns)
        if (IsLongValue(c.type)) long_columns.push_back(&c);
      std::sort(long_columns.begin(), long_columns.end(),
                [](const ColumnDef* a, const ColumnDef* b) { return a->number < b->number; });
      for (ColumnDef* c : long_columns) {
        c->lval_owned_map = maps_[i++].where;
        c->lval_free_map = maps_[i++].where;
      }
      for (RealIndexDef& r : t.real_indexes) {
        r.usage_map = maps_[i].where;
        maps_[i++].pages.insert(r.root_page);
      }
    }
  }

  MapSlot& MapAt(RowLocation where) {
    for (MapSlot& m : maps_)
      if (m.where == where) return m;
    return maps_.front();  // every location asked for was planned above
  }

  // Puts one row on the table's single data page, with no second page to overflow to, and records
  // it everywhere the later steps look: the row count, both page maps and rows_.
  Result<RowLocation> AddRow(TableDef& t, uint32_t data_page, const std::vector<Value>& by_number) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, EncodeValues(f_, t, by_number));
    Page& page = pages_[data_page];
    // True for the first row alone; initialising again later would wipe the rows already there.
    if (PageType(Bytes(page)) != kPageData) InitDataPage(f_, t.tdef_page, &page);
    ZORPA_ASSIGN_OR_RETURN(uint16_t slot, AppendRowToPage(f_, &page, row));
    ++t.row_count;
    MapAt(t.owned_map).pages.insert(data_page);
    // The page is listed as owned and also as having free space, so later inserts can still use
    // it.
    MapAt(t.free_map).pages.insert(data_page);
    RowLocation where{data_page, slot};
    // Keeps the values by column number next to the row's location, so FillIndexes can build keys
    // without decoding the page.
    rows_[t.tdef_page].push_back({where, by_number});
    return where;
  }

  Status AddCatalogRow(int32_t id, int32_t parent, std::u16string_view name, int16_t type,
                       const std::vector<uint8_t>* owner, int32_t flags) {
    std::vector<Value> v(17);
    v[0] = Value::Integer(id);
    v[1] = Value::Integer(parent);
    v[2] = Value::Text(std::u16string(name));
    v[3] = Value::Integer(type);
    v[4] = Value::DateTime(now_);
    v[5] = Value::DateTime(now_);
    if (owner) v[6] = Value::Binary(*owner);
    v[7] = Value::Integer(flags);
    return AddRow(tables_[0], catalog_data_page_, v).status();
  }

  Status FillCatalogRows(const std::vector<SystemTable>& designs) {
    for (const CatalogRow& r : ContainerRows())
      ZORPA_RETURN_IF_ERROR(
          AddCatalogRow(r.id, r.parent, r.name, r.type, r.owned_by_admin ? &sids_.admin : &sids_.engine, kSystemFlags));
    for (size_t i = 0; i < designs.size(); ++i) {
      const SystemTable& s = designs[i];
      const std::vector<uint8_t>* owner =
          s.owner == Owner::kNone ? nullptr : (s.owner == Owner::kAdmin ? &sids_.admin : &sids_.engine);
      ZORPA_RETURN_IF_ERROR(
          AddCatalogRow(int32_t(tables_[i].tdef_page), kTablesContainerId, s.name, 1, owner, s.catalog_flags));
    }
    return Status::Ok();
  }

  Status FillAceRows(const std::vector<SystemTable>& designs) {
    std::vector<AceRow> rows = AceRows();
    for (size_t i = kJetSystemTables; i < designs.size(); ++i)
      for (const AceRow& r : AceRowsOf(designs[i], int32_t(tables_[i].tdef_page))) rows.push_back(r);
    for (const AceRow& r : rows) {
      const std::vector<uint8_t>& sid = r.who == 'A' ? sids_.admin : (r.who == 'B' ? sids_.group_b : sids_.group_c);
      std::vector<Value> v = {Value::Integer(r.object), Value::Binary(sid), Value::Integer(r.acm),
                              Value::Boolean(r.inheritable)};
      ZORPA_RETURN_IF_ERROR(AddRow(tables_[1], ace_data_page_, v).status());
    }
    return Status::Ok();
  }

  TableDef* TableNamed(std::u16string_view name) {
    for (TableDef& t : tables_)
      if (t.name == name) return &t;
    return nullptr;
  }

  // MSysResources' attachment column, linked to its hidden table and to the
  // attachment template; its ComplexID is the first the file hands out.
  Status FillComplexColumns() {
    TableDef* resources = TableNamed(kResourcesTable);
    if (!resources) return Status::Ok();
    TableDef* complex = TableNamed(kComplexColumnsTable);
    TableDef* attachment = TableNamed(u"MSysComplexType_Attachment");
    const TableDef& flat = tables_.back();
    std::vector<Value> v = {Value::Text(u"Data"), Value::Integer(attachment->tdef_page), Value::Integer(flat.tdef_page),
                            Value::Integer(resources->tdef_page), Value::Integer(kResourcesDataComplexId)};
    complex->last_autonumber = kResourcesDataComplexId;
    return AddRow(*complex, complex_data_page_, v).status();
  }

  // The entries of every index, from the rows added, on their root leaves;
  // and the distinct-keys counters of the definitions.
  Status FillIndexes() {
    TextKeyOptions key_options;
    if (KeysOf(sort_order_) == SortKeys::kGeneral2010) key_options.order = GeneralOrder::k2010;
    for (TableDef& t : tables_) {
      for (RealIndexDef& r : t.real_indexes) {
        std::vector<KeyColumnSpec> design;
        for (const IndexColumnRef& ref : r.columns) design.push_back({t.ColumnByNumber(ref.column_number)->type, true});
        std::vector<IndexEntry> entries;
        std::set<std::vector<uint8_t>> distinct;
        for (const auto& [where, values] : rows_[t.tdef_page]) {
          std::vector<Value> key_values;
          for (const IndexColumnRef& ref : r.columns) key_values.push_back(values[ref.column_number]);
          ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> key, EncodeIndexKey(f_.version, design, key_values, key_options));
          distinct.insert(key);
          entries.push_back(IndexEntry{std::move(key), where, 0});
        }
        r.count_b = uint32_t(distinct.size());
        ZORPA_ASSIGN_OR_RETURN(pages_[r.root_page], BuildLeafPage(f_, t.tdef_page, std::move(entries)));
      }
    }
    return Status::Ok();
  }

  Status FillMaps() {
    // Runs after all rows are placed, as AddRow still adds pages to the maps. Slots without pages
    // get a row too; skipping one would move the following rows out of their planned slots.
    for (const MapSlot& m : maps_) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, MapRow(f_, m.pages));
      ZORPA_ASSIGN_OR_RETURN(uint16_t slot, AppendRowToPage(f_, &pages_[m.where.page], row));
      // The definitions already store the planned location, so a row landing elsewhere would make
      // a table use another one's map.
      if (slot != m.where.slot) return Status::InvalidArgument("carte d'utilisation hors de sa place prévue");
    }
    return Status::Ok();
  }

  const Format& f_;
  uint32_t ace_version_;
  double now_;
  uint64_t guid_seed_;
  SortOrder sort_order_;
  Sids sids_;
  std::vector<TableDef> tables_;
  std::vector<Page> pages_;
  std::vector<MapSlot> maps_;
  std::map<uint32_t, std::vector<std::pair<RowLocation, std::vector<Value>>>> rows_;
  uint32_t first_map_page_ = 0, catalog_data_page_ = 0, ace_data_page_ = 0, complex_data_page_ = 0;
};

}  // namespace

CreateOptions AccdbOptions(uint32_t ace_version) {
  CreateOptions options;
  options.version = JetVersion::kJet4;
  options.ace_version = ace_version;
  options.sort_version = ace_version >= kAce2010 ? 1 : 0;
  return options;
}

Result<std::vector<Page>> BuildEmptyDatabase(const CreateOptions& options) {
  if (options.ace_version != 0 && (options.ace_version < kAce2007 || options.ace_version > kNewestKnownAceVersion))
    return Status::InvalidArgument("version de fichier .accdb inconnue (" + std::to_string(options.ace_version) + ")");
  double now = options.creation_date;
  uint64_t guid_seed;
  if (now != 0) {
    std::memcpy(&guid_seed, &now, 8);
  } else {
    now = OleDateNow();
    guid_seed = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
  }
  return EmptyDatabaseBuilder(options, now, guid_seed).Build();
}

Result<std::vector<Page>> BuildEmptyDatabase(JetVersion version, double creation_date, uint16_t sort_order,
                                             uint8_t sort_version) {
  CreateOptions options;
  options.version = version;
  options.creation_date = creation_date;
  options.sort_order = sort_order;
  options.sort_version = sort_version;
  return BuildEmptyDatabase(options);
}

namespace {

// The pages go through the pager as one commit, so that a new file is either
// whole or absent after a crash, and a journal left by an older file of that
// name is not played back onto it.
Status WriteNewFile(Env* env, const std::string& path, JetVersion version, const std::vector<Page>& pages) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> pager, Pager::Create(env, path, version));
  ZORPA_RETURN_IF_ERROR(pager->BeginWrite());
  for (const Page& image : pages) {
    // Page numbers come from the append order, so the images must go in as they stand in the
    // vector: map locations and index roots already refer to those numbers.
    auto number = pager->AppendPage();
    if (!number.ok()) {
      // Ends the open write before leaving, so that no half-filled transaction remains on the
      // pager.
      pager->Rollback();
      return number.status();
    }
    auto page = pager->Modify(*number);
    if (!page.ok()) {
      pager->Rollback();
      return page.status();
    }
    **page = image;
  }
  return pager->Commit();
}

}  // namespace

Status CreateDatabase(const std::string& path, const CreateOptions& options) {
  Env* env = options.env ? options.env : Env::Default();
  if (env->Exists(path)) return Status::InvalidArgument("le fichier " + QuotedPath(path) + " existe déjà : il n'est pas remplacé");
  ZORPA_ASSIGN_OR_RETURN(std::vector<Page> pages, BuildEmptyDatabase(options));
  Status written = WriteNewFile(env, path, options.ace_version != 0 ? JetVersion::kJet4 : options.version, pages);
  if (!written.ok()) {
    // Nothing of ours is worth keeping: no half-made database under that name.
    if (env->Exists(path)) (void)env->Remove(path);
    return Status::IoError("impossible de créer " + QuotedPath(path) + " : " + written.message());
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
