// Column values as a bound field shows them under French settings, and the
// text a user typed turned back into the column's type.
#pragma once

#include <string>

#include "platform/data/record_store.h"

namespace zorpa::platform {

// Text as stored; integers plainly; currency and decimals with a decimal comma
// and no trailing zeros ("2,5"); dates jj/mm/aaaa, with hh:mm:ss when the time
// is not midnight; booleans Vrai/Faux; NULL as nothing.
std::u16string ValueToText(const Value& value);

// "12,5", "12.5", "1 234,50" and "2,50 €" all give 12.5 or 1234.5 or 2.5 for a
// number; an empty field gives NULL. What the column cannot take fails with a
// French sentence naming the column and the text; nothing is guessed.
Result<Value> TextToValue(const std::u16string& text, const ColumnInfo& column);

}  // namespace zorpa::platform
