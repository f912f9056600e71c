// A value as a Jet SQL literal that INSERT reads back as the same value:
// 'text' with its quotes doubled, numbers as export writes them, True and
// False, NULL. Dates, binary, OLE and GUID values have no literal the
// statements take back exactly: refused.
#pragma once

#include <optional>
#include <string>

#include "platform/jet/base/value.h"

namespace zorpa::tool {

std::optional<std::string> SqlLiteral(const jet::Value& value);

}  // namespace zorpa::tool
