/*
 * Encodes property sets as blobs and changes the one stored in a table's catalog row. Each public
 * setter hands RewriteProperties a small edit; it finds the row, parses its blob, runs the edit,
 * encodes the result and updates the row with its other values as decoded. Encoding takes two
 * passes: names are first gathered into a pool, then chunks are written whose records point into
 * it by position. The caller must already have a write open on the pager, and committing is left
 * to the caller.
 */
#include "platform/jet/db/property_writer.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Low byte first: 0x1234 goes out as 34, then 12. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& out, size_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, size_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

// A chunk: its length (with these six bytes), its type, its payload.
void PutChunk(std::vector<uint8_t>& out, uint16_t type, const std::vector<uint8_t>& payload) {
  Put32(out, payload.size() + kPropertyChunkHeaderSize);
  Put16(out, type);
  out.insert(out.end(), payload.begin(), payload.end());
}

Result<std::vector<uint8_t>> StoredName(JetVersion version, std::u16string_view name) {
  return EncodeStoredText(version, false, name);
}

Result<std::vector<uint8_t>> ValueBytes(JetVersion version, const Property& p) {
  const Value& v = p.value;
  switch (v.kind()) {
    case Value::Kind::kNull: return std::vector<uint8_t>{};
    case Value::Kind::kBoolean: return std::vector<uint8_t>{uint8_t(v.boolean() ? 1 : 0)};
    case Value::Kind::kText: return EncodeStoredText(version, false, v.text());
    case Value::Kind::kBinary:
    case Value::Kind::kGuid: return v.bytes();
    case Value::Kind::kInteger: {
      std::vector<uint8_t> out;
      // The width follows the property's data type, not the size of the number. -2 as kInteger is
      // written FE FF, which the reader's int16_t cast turns back into -2; a type other than kByte
      // and kInteger takes four bytes.
      const int bytes = ColumnType(p.data_type) == ColumnType::kByte      ? 1
                        : ColumnType(p.data_type) == ColumnType::kInteger ? 2
                                                                          : 4;
      for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(uint64_t(v.integer()) >> (8 * i)));
      return out;
    }
    default: break;
  }
  return Status::InvalidArgument("la propriété " + Quoted(p.name) + " a une valeur qui ne s'écrit pas");
}

// The owner's name block, then one record a property.
Result<std::vector<uint8_t>> PropertiesChunk(JetVersion version, std::u16string_view owner,
                                             const std::vector<Property>& properties,
                                             const std::vector<std::u16string>& pool) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> name, StoredName(version, owner));
  std::vector<uint8_t> payload;
  // The 6 is this length field (4) plus the name length (2). A name stored in 8 bytes gives 14,
  // and the reader finds the first record 14 bytes into the payload.
  Put32(payload, 6 + name.size());
  Put16(payload, name.size());
  payload.insert(payload.end(), name.begin(), name.end());
  for (const Property& p : properties) {
    // The comparison is exact, as it is when EncodePropertyBlob fills the pool, so two spellings
    // of a name have separate entries.
    size_t index = 0;
    while (index < pool.size() && pool[index] != p.name) ++index;
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> value, ValueBytes(version, p));
    // The record length also counts the 8 header bytes: 0xFFF0 + 8 is 0xFFF8, which still fits in
    // the 16-bit field.
    if (value.size() > 0xFFF0) return Status::InvalidArgument("la propriété " + Quoted(p.name) + " est trop longue");
    Put16(payload, kPropertyRecordHeaderSize + value.size());
    payload.push_back(0);  // DDL flag
    payload.push_back(p.data_type);
    Put16(payload, index);
    Put16(payload, value.size());
    payload.insert(payload.end(), value.begin(), value.end());
  }
  return payload;
}

// The data type a property of this value is written with.
uint8_t TypeOf(const Value& v) {
  // Merge calls this only for a property that comes with data type 0. Integers get kLong, so
  // ValueBytes writes them in four bytes.
  switch (v.kind()) {
    case Value::Kind::kBoolean: return uint8_t(ColumnType::kBoolean);
    case Value::Kind::kInteger: return uint8_t(ColumnType::kLong);
    case Value::Kind::kText: return uint8_t(ColumnType::kText);
    default: return uint8_t(ColumnType::kBinary);
  }
}

}  // namespace

Result<std::vector<uint8_t>> EncodePropertyBlob(JetVersion version, const PropertySet& set) {
  std::vector<std::u16string> pool;
  // Keeps names in the order first met, since that position is what the records store. With
  // ValidationRule on the table, then DefaultValue and ValidationRule on a column, the pool has
  // two names and both rules use index 0.
  auto add = [&](const std::vector<Property>& properties) {
    for (const Property& p : properties) {
      bool known = false;
      for (const std::u16string& n : pool) known = known || n == p.name;
      if (!known) pool.push_back(p.name);
    }
  };
  add(set.table);
  for (const auto& [column, properties] : set.columns) add(properties);
  std::vector<uint8_t> out;
  const uint8_t* magic = version == JetVersion::kJet3 ? kJet3PropertyMagic : kJet4PropertyMagic;
  out.assign(magic, magic + kPropertyMagicSize);
  std::vector<uint8_t> names;
  for (const std::u16string& n : pool) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> stored, StoredName(version, n));
    Put16(names, stored.size());
    names.insert(names.end(), stored.begin(), stored.end());
  }
  // Comes before the owners' chunks because the parser checks each index against the names read so
  // far.
  PutChunk(out, kPropertyNamesChunk, names);
  if (!set.table.empty()) {
    // The object's own properties go under an empty name, as Access writes them.
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> own, PropertiesChunk(version, u"", set.table, pool));
    PutChunk(out, kObjectPropertiesChunk, own);
  }
  // Unlike the table's own list above, a column with an empty list still gets a chunk, so its
  // owner name survives a rewrite.
  for (const auto& [column, properties] : set.columns) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, PropertiesChunk(version, column, properties, pool));
    PutChunk(out, kColumnPropertiesChunk, chunk);
  }
  return out;
}

namespace {

// Replaces those of `list` named like one of `properties`, adds the others.
void Merge(std::vector<Property>* list, const std::vector<Property>& properties) {
  // Taken by value so that the type can be filled in without touching the caller's list.
  for (Property p : properties) {
    if (p.data_type == 0) p.data_type = TypeOf(p.value);
    bool replaced = false;
    // The whole property is assigned, so the new spelling of the name and the new data type
    // replace the old ones along with the value.
    for (Property& kept : *list)
      if (SameNameIgnoringCase(kept.name, p.name)) kept = p, replaced = true;
    if (!replaced) list->push_back(std::move(p));
  }
}

// Reads the table's blob, lets `edit` change it, writes it back into its
// catalog row.
template <typename Edit>
Status RewriteProperties(Database& db, std::u16string_view table, Edit&& edit) {
  Pager& pager = db.pager();
  if (!pager.in_write()) return Status::InvalidArgument("propriétés écrites hors d'une écriture");
  ZORPA_ASSIGN_OR_RETURN(CatalogEntry entry, FindTableEntry(pager, table));
  ZORPA_ASSIGN_OR_RETURN(TableDef def, db.OpenTable(entry));
  PropertySet set;
  // A table that has no blob yet starts from an empty set.
  if (entry.properties && !entry.properties->empty()) {
    ZORPA_ASSIGN_OR_RETURN(set, ParsePropertyBlob(db.version(), Bytes(*entry.properties)));
  }
  // The edit and the encoding both run before the row is touched, so an error from either leaves
  // the catalog as it was.
  ZORPA_RETURN_IF_ERROR(edit(def, set));
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> blob, EncodePropertyBlob(db.version(), set));

  ZORPA_ASSIGN_OR_RETURN(TableDef objects, ReadTableDef(pager, kCatalogTdefPage));
  objects.name = u"MSysObjects";
  const int lvprop = objects.ColumnPosition(u"LvProp");
  if (lvprop < 0) return Status::Corrupt("le catalogue (MSysObjects) n'a pas de colonne LvProp");
  TableScan scan(pager, objects);
  std::vector<Value> values;
  while (scan.Next()) {
    // The entry's page and slot identify the row, so no name has to be compared.
    if (scan.location().page != entry.where.page || scan.location().slot != entry.where.slot) continue;
    // Update takes a full row, so every column is decoded and only LvProp is changed.
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager, objects, scan.row(), &values));
    values[size_t(lvprop)] = Value::Binary(std::move(blob));
    // Returning here means the scan is never advanced after the row it stands on has been
    // rewritten, and the blob is moved from only once.
    return TableWriter(db, objects).Update(entry.where, std::move(values));
  }
  // A scan that fails also ends the loop, so its error is reported before concluding that the row
  // is gone.
  ZORPA_RETURN_IF_ERROR(scan.status());
  return Status::Corrupt("la ligne de la table " + Quoted(entry.name) + " n'est plus dans le catalogue");
}

}  // namespace

Status SetColumnProperties(Database& db, std::u16string_view table, std::u16string_view column,
                           const std::vector<Property>& properties) {
  return RewriteProperties(db, table, [&](const TableDef& def, PropertySet& set) -> Status {
    const ColumnDef* target = def.FindColumn(column);
    if (!target)
      return Status::NotFound(
          "la colonne " + Quoted(column) + " n'existe pas dans la table " + Quoted(def.name),
          errors::kItemNotFound);
    std::vector<Property>* own = nullptr;
    for (auto& [name, list] : set.columns)
      if (SameNameIgnoringCase(name, target->name)) own = &list;
    // A new entry takes its spelling from the table definition, not from the caller. The pointer
    // stays good because Merge grows only the inner list, not set.columns.
    if (!own) own = &set.columns.emplace_back(target->name, std::vector<Property>{}).second;
    Merge(own, properties);
    return Status::Ok();
  });
}

Status SetTableProperties(Database& db, std::u16string_view table, const std::vector<Property>& properties) {
  return RewriteProperties(db, table, [&](const TableDef&, PropertySet& set) -> Status {
    Merge(&set.table, properties);
    return Status::Ok();
  });
}

}  // namespace zorpa::jet
