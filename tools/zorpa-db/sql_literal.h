// A value as a Jet SQL literal that INSERT reads back as the same value:
// 'text' with its quotes doubled, numbers as export writes them, True and
// False, NULL, a date as #yyyy-mm-dd hh:nn:ss# (the time left out at
// midnight). A date that literal would not give back to the last bit (a
// fraction of a second, another program's rounding) is its number of days
// as a Double, 4.5123456789012345e+04, which a date column takes as that
// very date. A GUID is {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}} as Jet
// writes it; bytes (Binary, OLE) 0x0A0B, our own form, since Jet SQL has none.
#pragma once

#include <optional>
#include <string>

#include "platform/jet/base/value.h"

namespace zorpa::tool {

std::optional<std::string> SqlLiteral(const jet::Value& value);

}  // namespace zorpa::tool
