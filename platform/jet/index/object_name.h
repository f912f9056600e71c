// Names of tables, columns and indexes compare as the catalog's index on
// ParentId+Name compares them: two names are the same exactly when their
// keys in the General sort order are equal. Letter case never counts, in any
// script (É é, Ж ж, Ω ω), nor do trailing spaces; accents do. A letter that
// sorts as several matches its spelling out (ß and ss, œ and oe), and a
// full-width letter its ordinary form, since Access refuses a second table
// whose key equals the first's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/jet/base/format.h"

namespace zorpa::jet {

// The name's key; none for a name the version cannot key (a Jet 3 name
// outside Windows-1252), which then matches only by letter case.
std::optional<std::vector<uint8_t>> ObjectNameKey(JetVersion version, std::u16string_view name);

bool SameObjectName(JetVersion version, std::u16string_view a, std::u16string_view b);

}  // namespace zorpa::jet
