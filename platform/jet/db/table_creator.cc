#include "platform/jet/db/table_creator.h"

#include <algorithm>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/byte_reader.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/leaf_page_builder.h"
#include "platform/jet/index/sort_order.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/tdef_writer.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

constexpr int32_t kMSysDbId = 0x10000000;
// Full rights, as given to the users of the Tables container on a new table.
constexpr int32_t kFullRights = 0xFFFFF;
// The administrator's SID in Access's own new databases, when a file has none to copy.
const std::vector<uint8_t> kDefaultSid = {0xA6, 0x33};

Status Refuse(const std::string& message) { return Status::InvalidArgument(message); }


bool Supported(ColumnType t) {
  switch (t) {
    case ColumnType::kBoolean: case ColumnType::kByte: case ColumnType::kInteger: case ColumnType::kLong:
    case ColumnType::kCurrency: case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kDateTime:
    case ColumnType::kBinary: case ColumnType::kText: case ColumnType::kOle: case ColumnType::kMemo:
    case ColumnType::kGuid: case ColumnType::kDecimal: case ColumnType::kBigInt: case ColumnType::kExtendedDate:
      return true;
    default:
      return false;
  }
}

// Large Number and extended date/time came with Access 2016 and 2019: an
// .mdb file has no such column, and the other programs would not read one.
Status CheckTypesOfTheFile(const HeaderPage& header, const NewTable& design) {
  if (header.ace()) return Status::Ok();
  for (const NewColumn& n : design.columns) {
    if (n.calculated) return Refuse("la colonne calculée " + Quoted(n.name) + " n'existe que dans un fichier .accdb");
    if (n.type == ColumnType::kBigInt || n.type == ColumnType::kExtendedDate)
      return Refuse("la colonne " + Quoted(n.name) + " : le type " + Quoted(ColumnTypeName(n.type)) +
                    " n'existe que dans un fichier .accdb");
  }
  return Status::Ok();
}

// A calculated column's field is always among the variable ones, its
// result wrapped there (rows/row_codec.h); a Yes/No result takes a byte, in
// a column typed Integer as Access types it, and a Memo result is a Text of
// no length whose long value holds the wrapping.
void PlanCalculated(ColumnDef* c) {
  c->flags = uint8_t(c->flags & ~kColumnFixed);
  c->extra_flags = uint8_t(c->extra_flags | kColumnCalculated);
  if (c->type == ColumnType::kBoolean) {
    c->type = ColumnType::kInteger;
    c->length = 2;
  }
  if (c->type == ColumnType::kMemo) c->length = 0;
}

Result<ColumnDef> PlanColumn(const Format& f, const NewColumn& n, uint16_t number) {
  ZORPA_RETURN_IF_ERROR(CheckObjectName(f, n.name, "la colonne"));
  if (!Supported(n.type)) return Refuse("la colonne " + Quoted(n.name) + " a un type que ZORPA ne sait pas créer");
  if (n.type == ColumnType::kDecimal && f.jet3())
    return Refuse("la colonne " + Quoted(n.name) + " : une base Access 97 ne connaît pas le type Décimal");
  if (n.type == ColumnType::kDecimal && (n.precision < 1 || n.precision > 28 || n.scale > n.precision))
    return Refuse("la colonne " + Quoted(n.name) + " : un Décimal a de 1 à 28 chiffres, dont au plus autant après la virgule");
  if (n.autonumber && n.type != ColumnType::kLong)
    return Refuse("la colonne " + Quoted(n.name) + " : seul un entier long peut être NuméroAuto");
  if (n.calculated && (n.autonumber || n.type == ColumnType::kOle || n.type == ColumnType::kBinary))
    return Refuse("la colonne calculée " + Quoted(n.name) + " ne peut pas donner ce type de résultat");
  ColumnDef c;
  c.name = n.name;
  c.type = n.type;
  c.number = number;
  c.sort_order = 0x0409;
  c.code_page = f.jet3() ? 1252 : 0;
  bool variable = n.type == ColumnType::kText || n.type == ColumnType::kBinary || IsLongValue(n.type);
  c.flags = variable ? kColumnUpdatable : uint8_t(kColumnFixed | kColumnUpdatable);
  if (n.autonumber) c.flags |= kColumnAutoNumber;
  if (n.type == ColumnType::kText || n.type == ColumnType::kBinary) {
    if (n.size < 1 || n.size > 255)
      return Refuse("la colonne " + Quoted(n.name) + " doit avoir une taille de 1 à 255");
    c.length = uint16_t(n.type == ColumnType::kText && f.jet4() ? 2 * n.size : n.size);
  } else if (n.type == ColumnType::kBoolean) {
    c.length = 1;
  } else if (!IsLongValue(n.type)) {
    c.length = uint16_t(FixedSizeOf(n.type));
  }
  if (n.type == ColumnType::kDecimal) {
    c.precision = n.precision;
    c.scale = n.scale;
  }
  // Access's default for new Text and Memo columns: Unicode compression on.
  if (f.jet4() && (n.type == ColumnType::kText || n.type == ColumnType::kMemo)) c.extra_flags = kColumnCompressedUnicode;
  if (n.calculated) PlanCalculated(&c);
  return c;
}

// The columns of `t` must be planned already, as indexes refer to them by number. Real and logical
// index i belong together here; none is shared.
Status PlanIndexes(const Format& f, const NewTable& design, TableDef* t) {
  bool has_primary = false;
  for (size_t i = 0; i < design.indexes.size(); ++i) {
    const NewIndex& n = design.indexes[i];
    // Comparing with the earlier indexes alone is enough, since each pair is met once. Case is
    // ignored, so "Code" and "CODE" clash.
    for (size_t k = 0; k < i; ++k)
      if (SameNameIgnoringCase(design.indexes[k].name, n.name))
        return Refuse("deux index s'appellent " + Quoted(n.name));
    if (n.kind == IndexKind::kPrimaryKey) {
      if (has_primary) return Refuse("une table n'a qu'une clé primaire");
      has_primary = true;
    }
    ZORPA_ASSIGN_OR_RETURN(PlannedIndex planned, PlanIndex(f, *t, n, uint32_t(i), uint32_t(i)));
    t->real_indexes.push_back(std::move(planned.real));
    t->logical_indexes.push_back(std::move(planned.logical));
  }
  return Status::Ok();
}

// The columns of a new table sort in the file's order, as Access gives
// them, when that order is a General one, legacy or 2010, under any LCID (a
// file made on a French system, or by Access 2010): its keys are ones this
// engine writes. Any other order keeps 1033 legacy, so that the new table's
// indexes stay writable.
void TakeFileSortOrder(const HeaderPage& header, TableDef* t) {
  const SortOrder file{header.sort_order, header.sort_version};
  const SortKeys keys = KeysOf(file);
  if (header.version != JetVersion::kJet4 || (keys != SortKeys::kGeneralLegacy && keys != SortKeys::kGeneral2010))
    return;
  for (ColumnDef& c : t->columns) {
    c.sort_order = file.lcid;
    c.sort_version = file.version;
  }
}

// ---- Reading what the new table copies from the file.

Result<std::vector<std::vector<Value>>> AllRows(Pager& pager, const TableDef& t) {
  std::vector<std::vector<Value>> rows;
  TableScan scan(pager, t);
  while (scan.Next()) {
    std::vector<Value> values;
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager, t, scan.row(), &values));
    rows.push_back(std::move(values));
  }
  // Next() returns false at the end and on a failure alike; without this check a broken scan would
  // pass for a shorter table.
  ZORPA_RETURN_IF_ERROR(scan.status());
  return rows;
}

// A column that the table lacks reads as Null, so the callers' checks on the kind of value cover a
// missing column too.
Value ColumnValue(const TableDef& t, const std::vector<Value>& row, std::u16string_view column) {
  int pos = t.ColumnPosition(column);
  return pos < 0 ? Value::Null() : row[size_t(pos)];
}

// The owner of new objects: the owner of MSysDb.
Result<std::vector<uint8_t>> OwnerSid(Pager& pager, const TableDef& objects) {
  ZORPA_ASSIGN_OR_RETURN(auto rows, AllRows(pager, objects));
  for (const auto& row : rows) {
    Value id = ColumnValue(objects, row, u"Id");
    Value owner = ColumnValue(objects, row, u"Owner");
    // The kinds are tested before the values are taken. If the row is missing or its owner is not
    // binary, the loop runs out and the default SID is used.
    if (id.kind() == Value::Kind::kInteger && id.integer() == kMSysDbId && owner.kind() == Value::Kind::kBinary)
      return owner.bytes();
  }
  return kDefaultSid;
}

// Who gets rights on a new table: every SID with rights on the Tables container.
Result<std::vector<std::vector<uint8_t>>> TableSids(Pager& pager, const TableDef& aces) {
  ZORPA_ASSIGN_OR_RETURN(auto rows, AllRows(pager, aces));
  std::vector<std::vector<uint8_t>> sids;
  for (const auto& row : rows) {
    Value object = ColumnValue(aces, row, u"ObjectId");
    Value sid = ColumnValue(aces, row, u"SID");
    if (object.kind() != Value::Kind::kInteger || object.integer() != kTablesContainerId) continue;
    if (sid.kind() != Value::Kind::kBinary) continue;
    // A SID may stand in several rows for the container. Keeping it once gives the new table one
    // permissions row for each SID.
    if (std::find(sids.begin(), sids.end(), sid.bytes()) == sids.end()) sids.push_back(sid.bytes());
  }
  // Never returns an empty list, so the new table gets at least one permissions row.
  if (sids.empty()) sids.push_back(kDefaultSid);
  return sids;
}

// Values in a table's column order, from (name, value) pairs.
std::vector<Value> ValuesByName(const TableDef& t, std::initializer_list<std::pair<std::u16string_view, Value>> named) {
  std::vector<Value> values(t.columns.size());
  for (const auto& [name, value] : named) {
    int pos = t.ColumnPosition(name);
    // A name that the table lacks is passed over without an error, and a column that nobody names
    // keeps a default Value.
    if (pos >= 0) values[size_t(pos)] = value;
  }
  return values;
}

// ---- Pages of the new table.

class TableBuilder {
 public:
  // Keeps references to the pager and the definition, so both must outlive the builder. Build
  // writes page numbers straight into the caller's TableDef.
  TableBuilder(Pager& pager, TableDef& t) : pager_(pager), f_(pager.format()), t_(t) {}

  // `first_page`: the definition's first page, taken already, or 0 for one
  // allocated. `map_page`: a page of maps to add this table's to while it has
  // room, or 0; receives the last page its maps went to.
  Status Build(uint32_t first_page, uint32_t* map_page = nullptr) {
    map_page_ = map_page;
    // The definition's size does not depend on the page numbers in it.
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> sized, EncodeTableDef(f_, t_));
    uint32_t tdef_pages = TdefPageCount(f_, sized.size());
    t_.pages.clear();
    if (first_page != 0) t_.pages.push_back(first_page);
    while (t_.pages.size() < tdef_pages) {
      ZORPA_ASSIGN_OR_RETURN(uint32_t p, AllocatePage(pager_));
      t_.pages.push_back(p);
    }
    t_.tdef_page = t_.pages.front();
    ZORPA_RETURN_IF_ERROR(PlaceMaps());
    for (RealIndexDef& r : t_.real_indexes) {
      ZORPA_ASSIGN_OR_RETURN(r.root_page, AllocatePage(pager_));
      ZORPA_ASSIGN_OR_RETURN(Page leaf, BuildLeafPage(f_, t_.tdef_page, {}));
      ZORPA_RETURN_IF_ERROR(WritePage(r.root_page, leaf));
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, r.usage_map, r.root_page, true));
    }
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> buffer, EncodeTableDef(f_, t_));
    ZORPA_ASSIGN_OR_RETURN(std::vector<Page> images, SplitTdefIntoPages(f_, buffer, t_.pages));
    for (size_t i = 0; i < images.size(); ++i) ZORPA_RETURN_IF_ERROR(WritePage(t_.pages[i], images[i]));
    return Status::Ok();
  }

 private:
  Status WritePage(uint32_t number, const Page& image) {
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(number));
    *page = image;
    return Status::Ok();
  }

  // The table's usage maps, as rows of its own usage-map pages (one page
  // unless there are many long-value columns and indexes): owned and free
  // pages, then per Memo/OLE column its two maps, then one per index. The
  // pages are never shared with another table: some readers take a row's end
  // from the slot before it with its flags left in, so an owned map after a
  // slot that another table's drop deleted would read too long. A dropped
  // table's map page goes back whole, and the next table's allocation takes it.
  Status PlaceMaps() {
    std::vector<RowLocation*> slots = {&t_.owned_map, &t_.free_map};
    std::vector<ColumnDef*> long_columns;
    for (ColumnDef& c : t_.columns)
      if (IsLongValue(c.type)) long_columns.push_back(&c);
    std::sort(long_columns.begin(), long_columns.end(),
              [](const ColumnDef* a, const ColumnDef* b) { return a->number < b->number; });
    for (ColumnDef* c : long_columns) {
      c->lval_owned_map = RowLocation{};
      c->lval_free_map = RowLocation{};
      slots.push_back(&*c->lval_owned_map);
      slots.push_back(&*c->lval_free_map);
    }
    for (RealIndexDef& r : t_.real_indexes) slots.push_back(&r.usage_map);

    // An empty inline map whose window starts at (or just below) the definition.
    std::vector<uint8_t> row = NewInlineMapRow(f_, t_.tdef_page);
    uint32_t map_page = map_page_ ? *map_page_ : 0;
    Page* page = nullptr;
    if (map_page != 0) {
      ZORPA_ASSIGN_OR_RETURN(page, pager_.Modify(map_page));
    }
    for (RowLocation* slot : slots) {
      if (!page || DataPageFreeSpace(f_, *page) < SpaceForNewRow(uint32_t(row.size())) || !DataPageHasFreeSlot(f_, *page)) {
        ZORPA_ASSIGN_OR_RETURN(map_page, AllocatePage(pager_));
        ZORPA_ASSIGN_OR_RETURN(page, pager_.Modify(map_page));
        InitDataPage(f_, kMapPageOwner, page);
      }
      ZORPA_ASSIGN_OR_RETURN(uint16_t s, AppendRowToPage(f_, page, row));
      *slot = RowLocation{map_page, s};
    }
    if (map_page_) *map_page_ = map_page;
    return Status::Ok();
  }

  Pager& pager_;
  const Format& f_;
  TableDef& t_;
  uint32_t* map_page_ = nullptr;
};

}  // namespace

Status CheckObjectName(const Format& f, std::u16string_view name, const std::string& what) {
  if (name.empty()) return Refuse(what + " n'a pas de nom");
  if (name.size() > 64) return Refuse(what + " " + Quoted(name) + " a un nom de plus de 64 caractères");
  for (char16_t c : name) {
    if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
      return Refuse(what + " " + Quoted(name) + " a un nom avec un caractère interdit");
  }
  if (name.front() == u' ') return Refuse(what + " " + Quoted(name) + " a un nom qui commence par une espace");
  if (f.jet3() && !Utf16ToCp1252(name).ok())
    return Refuse(what + " " + Quoted(name) + " a un nom qu'une base Access 97 ne peut pas écrire");
  return Status::Ok();
}

Status BuildEmptyTablePages(Pager& pager, TableDef& table, uint32_t first_page, uint32_t* map_page) {
  return TableBuilder(pager, table).Build(first_page, map_page);
}

Result<PlannedIndex> PlanIndex(const Format& f, const TableDef& t, const NewIndex& n, uint32_t real_number,
                               uint32_t logical_number) {
  ZORPA_RETURN_IF_ERROR(CheckObjectName(f, n.name, "l'index"));
  if (n.columns.empty() || n.columns.size() > 10)
    return Refuse("l'index " + Quoted(n.name) + " doit porter sur 1 à 10 colonnes");
  PlannedIndex planned;
  RealIndexDef& r = planned.real;
  r.number = real_number;
  for (const std::u16string& col : n.columns) {
    const ColumnDef* c = t.FindColumn(col);
    if (!c) return Refuse("l'index " + Quoted(n.name) + " porte sur la colonne " + Quoted(col) + ", qui n'existe pas");
    if (IsLongValue(c->type) || c->type == ColumnType::kBinary)
      return Refuse("l'index " + Quoted(n.name) + " ne peut pas porter sur la colonne " + Quoted(col));
    for (const IndexColumnRef& seen : r.columns)
      if (seen.column_number == c->number)
        return Refuse("l'index " + Quoted(n.name) + " nomme deux fois la colonne " + Quoted(col));
    bool descending = false;
    for (const std::u16string& d : n.descending) descending |= SameNameIgnoringCase(d, col);
    r.columns.push_back({c->number, !descending});
  }
  // Unique 0x01, ignore nulls 0x02, required 0x08; Jet 4 marks every index with 0x80.
  uint8_t flags = n.kind == IndexKind::kPrimaryKey ? 0x09 : (n.kind == IndexKind::kUnique ? 0x01 : 0x00);
  if (n.ignore_nulls) flags |= 0x02;
  if (n.required) flags |= 0x08;
  r.flags = uint8_t(flags | (f.jet4() ? 0x80 : 0x00));
  LogicalIndexDef& l = planned.logical;
  l.name = n.name;
  l.number = logical_number;
  l.real_index = real_number;
  l.index_type = n.kind == IndexKind::kPrimaryKey ? 1 : 0;
  l.cascade_updates = l.cascade_deletes = 0x04;  // what Access writes on indexes that are no foreign key
  return planned;
}

Result<TableDef> PlanTableDef(const Format& f, const NewTable& design) {
  ZORPA_RETURN_IF_ERROR(CheckObjectName(f, design.name, "la table"));
  if (design.columns.empty()) return Refuse("la table " + Quoted(design.name) + " n'a aucune colonne");
  if (design.columns.size() > 255) return Refuse("une table ne peut pas avoir plus de 255 colonnes");
  TableDef t;
  t.name = design.name;
  t.table_type = 'N';
  for (size_t i = 0; i < design.columns.size(); ++i) {
    if (t.FindColumn(design.columns[i].name))
      return Refuse("deux colonnes s'appellent " + Quoted(design.columns[i].name));
    ZORPA_ASSIGN_OR_RETURN(ColumnDef c, PlanColumn(f, design.columns[i], uint16_t(i)));
    t.columns.push_back(std::move(c));
  }
  // Fixed offsets in column order (Booleans live in the null mask); variable
  // slots in column order, Memo and OLE after the others.
  uint16_t offset = 0;
  for (ColumnDef& c : t.columns) {
    if (!c.fixed() || c.type == ColumnType::kBoolean) continue;
    c.fixed_offset = offset;
    offset = uint16_t(offset + c.fixed_size());
  }
  for (bool long_values : {false, true})
    for (ColumnDef& c : t.columns)
      if (!c.fixed() && IsLongValue(c.type) == long_values) c.var_index = t.num_var_cols++;
  t.max_cols = t.num_cols = uint16_t(t.columns.size());
  ZORPA_RETURN_IF_ERROR(PlanIndexes(f, design, &t));
  // The encoding checks what is left (names the code page cannot hold...).
  ZORPA_RETURN_IF_ERROR(EncodeTableDef(f, t).status());
  return t;
}

// A saved query or a linked table of that name: the catalog's index would
// refuse the new row, naming only itself.
Status RefuseANameInUse(Pager& pager, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> entries, ReadCatalog(pager));
  const CatalogEntry* other = FindTablesFolderObjectIn(pager.format().version, entries, name);
  if (!other) return Status::Ok();
  const std::string what = other->type == kSavedQueryType ? "une requête" : "un autre objet de la base";
  return Status::Conflict(what + " s'appelle déjà " + Quoted(other->name), errors::kTableExists);
}

Result<TableDef> CreateTable(Database& db, const NewTable& design) {
  Pager& pager = db.pager();
  if (!pager.in_write()) return Status::InvalidArgument("création de table hors d'une écriture");
  ZORPA_RETURN_IF_ERROR(CheckTypesOfTheFile(pager.header(), design));
  ZORPA_ASSIGN_OR_RETURN(TableDef t, PlanTableDef(pager.format(), design));
  TakeFileSortOrder(pager.header(), &t);
  auto existing = FindTableEntry(pager, design.name);
  // The name as the catalog holds it: it may differ from the one asked for in letter case.
  if (existing.ok()) return Status::Conflict("la table " + Quoted(existing->name) + " existe déjà", errors::kTableExists);
  if (existing.status().code() != Code::kNotFound) return existing.status();
  ZORPA_RETURN_IF_ERROR(RefuseANameInUse(pager, design.name));

  ZORPA_RETURN_IF_ERROR(TableBuilder(pager, t).Build(/*first_page=*/0));
  // Its definition may sit on the page of a table dropped since the file
  // was opened: what was found of that table's indexes is not its own.
  db.ForgetTextRules(t.tdef_page);
  ZORPA_RETURN_IF_ERROR(AddCatalogObject(db, int32_t(t.tdef_page), design.name, 1, 0));
  return db.OpenTable(design.name);
}

Status AddCatalogObject(Database& db, int32_t id, std::u16string_view name, int16_t type, int32_t flags) {
  Pager& pager = db.pager();
  ZORPA_ASSIGN_OR_RETURN(TableDef objects, ReadTableDef(pager, kCatalogTdefPage));
  objects.name = u"MSysObjects";  // for the messages of the rows written there
  ZORPA_ASSIGN_OR_RETURN(CatalogEntry aces_entry, FindTableEntry(pager, u"MSysACEs"));
  ZORPA_ASSIGN_OR_RETURN(TableDef aces, ReadTableDef(pager, uint32_t(aces_entry.id)));
  aces.name = aces_entry.name;
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> owner, OwnerSid(pager, objects));
  ZORPA_ASSIGN_OR_RETURN(auto sids, TableSids(pager, aces));
  double now = OleDateNow();
  TableWriter catalog(db, objects);
  ZORPA_RETURN_IF_ERROR(catalog
                            .Insert(ValuesByName(objects, {{u"Id", Value::Integer(id)},
                                                           {u"ParentId", Value::Integer(kTablesContainerId)},
                                                           {u"Name", Value::Text(std::u16string(name))},
                                                           {u"Type", Value::Integer(type)},
                                                           {u"DateCreate", Value::DateTime(now)},
                                                           {u"DateUpdate", Value::DateTime(now)},
                                                           {u"Owner", Value::Binary(owner)},
                                                           {u"Flags", Value::Integer(flags)}}))
                            .status());
  TableWriter permissions(db, aces);
  for (const std::vector<uint8_t>& sid : sids) {
    ZORPA_RETURN_IF_ERROR(permissions
                              .Insert(ValuesByName(aces, {{u"ObjectId", Value::Integer(id)},
                                                          {u"SID", Value::Binary(sid)},
                                                          {u"ACM", Value::Integer(kFullRights)},
                                                          {u"FInheritable", Value::Boolean(false)}}))
                              .status());
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
