#include "platform/jet/db/database_creator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/byte_reader.h"
#include "platform/jet/db/catalog.h"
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

struct SystemColumn {
  const char16_t* name;
  ColumnType type;
  int fixed_offset;  // kVariable for variable-length storage
  int var_index;
  uint8_t flags;
};

struct SystemIndex {
  std::vector<uint16_t> columns;
  uint8_t jet3_flags;  // Jet 4 adds 0x80 to every index
};

struct SystemLogicalIndex {
  const char16_t* name;
  uint32_t number;
  uint32_t real_index;
  uint8_t type;  // 1 primary key
};

struct SystemTable {
  const char16_t* name;
  uint32_t tdef_page;
  std::vector<SystemColumn> columns;
  std::vector<SystemIndex> indexes;
  std::vector<SystemLogicalIndex> logical;  // in the order Jet stores them
};

// Flags Jet writes on the columns of its own tables.
constexpr uint8_t kFixed = 0x13, kVar = 0x12, kSid = 0x32;

std::vector<SystemTable> SystemTables(JetVersion v) {
  std::vector<SystemTable> tables = {
      {u"MSysObjects", 2,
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
      {u"MSysACEs", 3,
       {{u"ObjectId", ColumnType::kLong, 0, 0, kFixed},
        {u"SID", ColumnType::kBinary, kVariable, 0, kSid},
        {u"ACM", ColumnType::kLong, 4, 0, kFixed},
        {u"FInheritable", ColumnType::kBoolean, 0, 0, kFixed}},
       {{{0}, 0x08}},
       {{u"ObjectId", 0, 0, 0}}},
      {u"MSysQueries", 4,
       {{u"ObjectId", ColumnType::kLong, 0, 0, kFixed},
        {u"Attribute", ColumnType::kByte, 4, 0, kFixed},
        {u"Order", ColumnType::kBinary, kVariable, 0, kVar},
        {u"Name1", ColumnType::kText, kVariable, 1, kVar},
        {u"Name2", ColumnType::kText, kVariable, 2, kVar},
        {u"Expression", ColumnType::kMemo, kVariable, 3, kVar},
        {u"Flag", ColumnType::kInteger, 5, 0, kFixed}},
       {{{0, 1, 2}, 0x01}},
       {{u"ObjectIdAttribute", 0, 0, 1}}},
      {u"MSysRelationships", 5,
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

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

TableDef ToTableDef(const Format& f, const SystemTable& s, SortOrder sort_order) {
  TableDef t;
  t.name = s.name;
  t.tdef_page = s.tdef_page;
  t.pages = {s.tdef_page};
  t.table_type = 'S';
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const SystemColumn& sc = s.columns[i];
    ColumnDef c;
    c.type = sc.type;
    c.name = sc.name;
    c.number = uint16_t(i);
    c.flags = sc.flags;
    if (sc.fixed_offset == kVariable) {
      c.flags &= uint8_t(~kColumnFixed);
      c.var_index = uint16_t(sc.var_index);
      ++t.num_var_cols;
    } else {
      c.fixed_offset = uint16_t(sc.fixed_offset);
    }
    if (sc.type == ColumnType::kText || sc.type == ColumnType::kBinary) c.length = uint16_t(f.max_text_bytes);
    else if (sc.type == ColumnType::kBoolean) c.length = 1;
    else c.length = uint16_t(std::max(0, FixedSizeOf(sc.type)));
    c.sort_order = sort_order.lcid;
    if (sc.type == ColumnType::kText || sc.type == ColumnType::kMemo) c.sort_version = sort_order.version;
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
  for (uint32_t p = page_count; p < covered; ++p) SetMapBit(InlineMapBits(row.data()), p, true);
  return row;
}

// ---- Page 0.

// The build number Jet 4 leaves in new files (copied from a Jet-made one).
constexpr uint32_t kJet4Build = 9756;
// The same for Access 97 files, at 0x56.
constexpr uint16_t kJet3Build = 0x251E;

void FillHeaderPage(const Format& f, double creation_date, SortOrder sort_order, Page* page) {
  uint8_t* p = page->data();
  WriteHeaderIdentity(f.version, *page);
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
    PutU32(p + kJet4EngineStampOffset, kJet4Build);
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
constexpr int32_t kSystemFlags = int32_t(0x80000000u);

// The users of the workgroup that made the file, as 2-byte SIDs: the
// administrator (owner of MSysDb), the owner of the other engine objects,
// and the two groups that get rights on the containers.
struct Sids {
  std::vector<uint8_t> admin, engine, group_b, group_c;
};

Sids SidsFor(JetVersion v) {
  if (v == JetVersion::kJet3) return {{0x03, 0x01}, {0x02, 0x03}, {0x02, 0x04}, {0x02, 0x01}};
  return {{0x64, 0x8B}, {0x65, 0x89}, {0x65, 0x8E}, {0x65, 0x8B}};
}

struct CatalogRow {
  int32_t id, parent;
  const char16_t* name;
  int16_t type;
  bool owned_by_admin;
};

const std::vector<CatalogRow>& CatalogRows() {
  static const std::vector<CatalogRow> rows = {
      {kTablesContainerId, kRootId, u"Tables", 3, false},
      {kDatabasesId, kRootId, u"Databases", 3, false},
      {kRelationshipsId, kRootId, u"Relationships", 3, false},
      {kMSysDbId, kDatabasesId, u"MSysDb", 2, true},
      {2, kTablesContainerId, u"MSysObjects", 1, false},
      {3, kTablesContainerId, u"MSysACEs", 1, false},
      {4, kTablesContainerId, u"MSysQueries", 1, false},
      {5, kTablesContainerId, u"MSysRelationships", 1, false},
  };
  return rows;
}

struct AceRow {
  int32_t object;
  int32_t acm;
  bool inheritable;
  char who;  // 'A' admin, 'B', 'C' the groups
};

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
  std::vector<FieldBytes> fields;
  for (const ColumnDef& c : t.columns) {
    const Value& v = c.number < by_number.size() ? by_number[c.number] : Value::Null();
    if (v.is_null()) {
      fields.push_back(FieldBytes{});
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN(FieldBytes b, EncodeInlineField(f, c, v));
    fields.push_back(std::move(b));
  }
  return EncodeRow(f, t, fields);
}

class EmptyDatabaseBuilder {
 public:
  EmptyDatabaseBuilder(JetVersion v, double now, SortOrder sort_order)
      : f_(Format::For(v)), now_(now), sort_order_(f_.jet3() ? SortOrder{} : sort_order), sids_(SidsFor(v)) {}

  Result<std::vector<Page>> Build() {
    for (const SystemTable& s : SystemTables(f_.version)) tables_.push_back(ToTableDef(f_, s, sort_order_));
    PlanPages();
    ZORPA_RETURN_IF_ERROR(FillCatalogRows());
    ZORPA_RETURN_IF_ERROR(FillAceRows());
    ZORPA_RETURN_IF_ERROR(FillIndexes());
    ZORPA_RETURN_IF_ERROR(FillMaps());
    for (TableDef& t : tables_) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> buffer, EncodeTableDef(f_, t));
      if (TdefPageCount(f_, buffer.size()) != 1) return Status::InvalidArgument("définition système trop longue");
      ZORPA_ASSIGN_OR_RETURN(std::vector<Page> images, SplitTdefIntoPages(f_, buffer, t.pages));
      pages_[t.tdef_page] = std::move(images[0]);
    }
    FillHeaderPage(f_, now_, sort_order_, &pages_[0]);
    InitDataPage(f_, 1, &pages_[1]);
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> global, GlobalMapRow(f_, uint32_t(pages_.size())));
    ZORPA_RETURN_IF_ERROR(AppendRowToPage(f_, &pages_[1], global).status());
    ZORPA_RETURN_IF_ERROR(AppendRowToPage(f_, &pages_[1], NewInlineMapRow(f_, 0)).status());
    return std::move(pages_);
  }

 private:
  // One usage-map row: who uses it and the pages it lists.
  struct MapSlot {
    RowLocation where;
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
    uint32_t next = 6;
    first_map_page_ = next;
    next += map_pages;
    for (TableDef& t : tables_)
      for (RealIndexDef& r : t.real_indexes) r.root_page = next++;
    catalog_data_page_ = next++;
    ace_data_page_ = next++;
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

  Result<RowLocation> AddRow(TableDef& t, uint32_t data_page, const std::vector<Value>& by_number) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, EncodeValues(f_, t, by_number));
    Page& page = pages_[data_page];
    if (PageType(Bytes(page)) != kPageData) InitDataPage(f_, t.tdef_page, &page);
    ZORPA_ASSIGN_OR_RETURN(uint16_t slot, AppendRowToPage(f_, &page, row));
    ++t.row_count;
    MapAt(t.owned_map).pages.insert(data_page);
    MapAt(t.free_map).pages.insert(data_page);
    RowLocation where{data_page, slot};
    rows_[t.tdef_page].push_back({where, by_number});
    return where;
  }

  Status FillCatalogRows() {
    for (const CatalogRow& r : CatalogRows()) {
      std::vector<Value> v(17);
      v[0] = Value::Integer(r.id);
      v[1] = Value::Integer(r.parent);
      v[2] = Value::Text(r.name);
      v[3] = Value::Integer(r.type);
      v[4] = Value::DateTime(now_);
      v[5] = Value::DateTime(now_);
      v[6] = Value::Binary(r.owned_by_admin ? sids_.admin : sids_.engine);
      v[7] = Value::Integer(kSystemFlags);
      ZORPA_RETURN_IF_ERROR(AddRow(tables_[0], catalog_data_page_, v).status());
    }
    return Status::Ok();
  }

  Status FillAceRows() {
    for (const AceRow& r : AceRows()) {
      const std::vector<uint8_t>& sid = r.who == 'A' ? sids_.admin : (r.who == 'B' ? sids_.group_b : sids_.group_c);
      std::vector<Value> v = {Value::Integer(r.object), Value::Binary(sid), Value::Integer(r.acm),
                              Value::Boolean(r.inheritable)};
      ZORPA_RETURN_IF_ERROR(AddRow(tables_[1], ace_data_page_, v).status());
    }
    return Status::Ok();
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
    for (const MapSlot& m : maps_) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, MapRow(f_, m.pages));
      ZORPA_ASSIGN_OR_RETURN(uint16_t slot, AppendRowToPage(f_, &pages_[m.where.page], row));
      if (slot != m.where.slot) return Status::InvalidArgument("carte d'utilisation hors de sa place prévue");
    }
    return Status::Ok();
  }

  const Format& f_;
  double now_;
  SortOrder sort_order_;
  Sids sids_;
  std::vector<TableDef> tables_;
  std::vector<Page> pages_;
  std::vector<MapSlot> maps_;
  std::map<uint32_t, std::vector<std::pair<RowLocation, std::vector<Value>>>> rows_;
  uint32_t first_map_page_ = 0, catalog_data_page_ = 0, ace_data_page_ = 0;
};

}  // namespace

double OleDateNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  CivilDateTime c{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return CivilToOleDate(c);
}

Result<std::vector<Page>> BuildEmptyDatabase(JetVersion version, double creation_date, uint16_t sort_order,
                                             uint8_t sort_version) {
  return EmptyDatabaseBuilder(version, creation_date, SortOrder{sort_order, sort_version}).Build();
}

namespace {

// The pages go through the pager as one commit, so that a new file is either
// whole or absent after a crash, and a journal left by an older file of that
// name is not played back onto it.
Status WriteNewFile(Env* env, const std::string& path, JetVersion version, const std::vector<Page>& pages) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> pager, Pager::Create(env, path, version));
  ZORPA_RETURN_IF_ERROR(pager->BeginWrite());
  for (const Page& image : pages) {
    auto number = pager->AppendPage();
    if (!number.ok()) {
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
  double now = options.creation_date != 0 ? options.creation_date : OleDateNow();
  ZORPA_ASSIGN_OR_RETURN(std::vector<Page> pages, BuildEmptyDatabase(options.version, now, options.sort_order, options.sort_version));
  Status written = WriteNewFile(env, path, options.version, pages);
  if (!written.ok()) {
    // Nothing of ours is worth keeping: no half-made database under that name.
    if (env->Exists(path)) (void)env->Remove(path);
    return Status::IoError("impossible de créer " + QuotedPath(path) + " : " + written.message());
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
