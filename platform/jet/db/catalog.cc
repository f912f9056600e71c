#include "platform/jet/db/catalog.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/index/object_name.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

int64_t IntOr(const Value& v, int64_t fallback) {
  return v.kind() == Value::Kind::kInteger ? v.integer() : fallback;
}

}  // namespace

bool IsSystemTableName(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"msys";
  if (name.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if ((name[i] | 0x20) != kPrefix[i]) return false;
  return true;
}

bool IsSystemTable(const TableDef& table) { return table.table_type == 'S' || IsSystemTableName(table.name); }

Status RefuseRowChangesToSystemTable(const TableDef& table) {
  if (!IsSystemTable(table)) return Status::Ok();
  return Status::ReadOnly("la table " + Quoted(table.name) +
                          " est une table système : elle se lit, mais ses lignes ne peuvent être ni ajoutées, ni "
                          "modifiées, ni supprimées");
}

Result<std::vector<CatalogEntry>> ReadCatalog(Pager& pager) {
  Result<TableDef> def = ReadTableDef(pager, kCatalogTdefPage);
  if (!def.ok()) return def.status().WithContext("catalogue (MSysObjects)");
  def->name = u"MSysObjects";
  const TableDef& t = *def;
  const int id = t.ColumnPosition(u"Id");
  const int parent = t.ColumnPosition(u"ParentId");
  const int name = t.ColumnPosition(u"Name");
  const int type = t.ColumnPosition(u"Type");
  const int flags = t.ColumnPosition(u"Flags");
  const int props = t.ColumnPosition(u"LvProp");
  if (id < 0 || parent < 0 || name < 0 || type < 0 || flags < 0)
    return Status::Corrupt("le catalogue (MSysObjects) n'a pas les colonnes attendues");

  std::vector<bool> wanted(t.columns.size(), false);
  for (int i : {id, parent, name, type, flags, props})
    if (i >= 0) wanted[size_t(i)] = true;
  std::vector<CatalogEntry> entries;
  TableScan scan(pager, t);
  std::vector<Value> values;
  while (scan.Next()) {
    Status s = DecodeRowValues(pager, t, scan.row(), &values, &wanted);
    if (!s.ok()) return s.WithContext("catalogue (MSysObjects)");
    CatalogEntry e;
    e.id = int32_t(IntOr(values[size_t(id)], 0));
    e.parent_id = int32_t(IntOr(values[size_t(parent)], 0));
    if (values[size_t(name)].kind() == Value::Kind::kText) e.name = values[size_t(name)].text();
    e.type = int16_t(IntOr(values[size_t(type)], 0));
    e.flags = uint32_t(IntOr(values[size_t(flags)], 0));
    if (props >= 0 && values[size_t(props)].kind() == Value::Kind::kBinary) e.properties = values[size_t(props)].bytes();
    e.where = scan.location();
    entries.push_back(std::move(e));
  }
  if (!scan.status().ok()) return scan.status().WithContext("catalogue (MSysObjects)");
  return entries;
}

namespace {

// The entry among `entries` that `keep` takes and that has that name, found as Jet finds it.
template <typename Keep>
const CatalogEntry* FindNamedIn(JetVersion version, const std::vector<CatalogEntry>& entries,
                                std::u16string_view name, Keep keep) {
  for (const CatalogEntry& e : entries)
    if (keep(e) && e.name == name) return &e;
  const std::optional<std::vector<uint8_t>> key = ObjectNameKey(version, name);
  for (const CatalogEntry& e : entries) {
    if (!keep(e)) continue;
    const std::optional<std::vector<uint8_t>> other = key ? ObjectNameKey(version, e.name) : std::nullopt;
    if (key && other ? *key == *other : SameNameIgnoringCase(e.name, name)) return &e;
  }
  return nullptr;
}

}  // namespace

const CatalogEntry* FindTableIn(JetVersion version, const std::vector<CatalogEntry>& entries,
                                std::u16string_view name) {
  return FindNamedIn(version, entries, name, [](const CatalogEntry& e) { return e.is_table(); });
}

const CatalogEntry* FindTablesFolderObjectIn(JetVersion version, const std::vector<CatalogEntry>& entries,
                                             std::u16string_view name) {
  return FindNamedIn(version, entries, name,
                     [](const CatalogEntry& e) { return e.parent_id == kTablesContainerId; });
}

Result<CatalogEntry> FindTableEntry(Pager& pager, std::u16string_view name) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> entries, ReadCatalog(pager));
  if (const CatalogEntry* e = FindTableIn(pager.format().version, entries, name)) return *e;
  return Status::NotFound("la table " + Quoted(name) + " n'existe pas dans la base", errors::kTableNotFound);
}

}  // namespace zorpa::jet
