// The property blob kept in the catalog (LvProp): the table's own properties
// and those of each column (Required, AllowZeroLength, DefaultValue, ...).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/format.h"
#include "platform/jet/format/table_def.h"

namespace zorpa::jet {

struct Property {
  std::u16string name;
  uint8_t data_type = 0;  // column type code of the value
  Value value;
};

struct PropertySet {
  std::vector<Property> table;                                   // the object's own
  std::vector<std::pair<std::u16string, std::vector<Property>>> columns;  // per column name
};

// The blob's layout, shared by the reader below and the writer
// (property_writer.h):
//
//   blob     | magic: "KKD\0" (Jet 3) or "MR2\0" (Jet 4) | chunk… |
//   chunk    | u32 length (these six bytes included) | u16 type | payload |
//   names    (type 0x80) the pool of property names: u16 byte length, then the stored text, each
//   owner    (type 0x00 the object itself, 0x01 a column) u32 length of the name block (these four
//            bytes included), u16 name length and the owner's name, then one record a property:
//   record   | u16 length (these eight bytes included) | u8 DDL flag | u8 data type |
//            | u16 index in the name pool | u16 value length | value |
inline constexpr size_t kPropertyMagicSize = 4;
inline constexpr uint8_t kJet3PropertyMagic[kPropertyMagicSize] = {'K', 'K', 'D', 0};
inline constexpr uint8_t kJet4PropertyMagic[kPropertyMagicSize] = {'M', 'R', '2', 0};
inline constexpr size_t kPropertyChunkHeaderSize = 6;
inline constexpr uint16_t kPropertyNamesChunk = 0x80;
inline constexpr uint16_t kObjectPropertiesChunk = 0x00;
inline constexpr uint16_t kColumnPropertiesChunk = 0x01;
inline constexpr size_t kPropertyRecordHeaderSize = 8;

Result<PropertySet> ParsePropertyBlob(JetVersion version, Bytes blob);

// Sets ColumnDef::properties from the blob's entries, and the table's own
// validation rule and text.
void ApplyColumnProperties(const PropertySet& set, TableDef* table);

}  // namespace zorpa::jet
