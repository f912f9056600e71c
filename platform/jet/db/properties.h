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

Result<PropertySet> ParsePropertyBlob(JetVersion version, Bytes blob);

// Sets ColumnDef::properties from the blob's entries, and the table's own
// validation rule and text.
void ApplyColumnProperties(const PropertySet& set, TableDef* table);

}  // namespace zorpa::jet
