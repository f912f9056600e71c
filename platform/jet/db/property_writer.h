// Column properties written into a table's property blob (MSysObjects'
// LvProp), the way Access keeps DefaultValue, ValidationRule,
// ValidationText, Required and the others.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/db/properties.h"

namespace zorpa::jet {

// The blob for `set`: the version's signature, the name pool, the object's
// own properties, then each column's. Texts in the version's text form,
// booleans in one byte, whatever else as the bytes it holds.
Result<std::vector<uint8_t>> EncodePropertyBlob(JetVersion version, const PropertySet& set);

// Sets `properties` on `column` of `table` (replacing those of the same
// name, keeping every other), inside the write the caller has begun. The
// next OpenTable sees them.
Status SetColumnProperties(Database& db, std::u16string_view table, std::u16string_view column,
                           const std::vector<Property>& properties);

// The same for the table's own properties (its ValidationRule and
// ValidationText among them).
Status SetTableProperties(Database& db, std::u16string_view table, const std::vector<Property>& properties);

}  // namespace zorpa::jet
