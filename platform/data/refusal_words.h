// A refused save as the person at the counter should read it: which field,
// what is wrong with what was typed there, and what to type instead. The
// engine words its refusals for whoever knows the file (columns, types,
// index keys); its Jet number stays with the refusal, for support.
#pragma once

#include <string>

#include "platform/data/record_store.h"

namespace zorpa::platform {

// The refusal of `typed` in the field bound to `column`, said in plain words
// when it is one a user can meet by typing; any other refusal as it is.
Status InPlainWords(const Status& refused, const ColumnInfo& column, const std::u16string& typed);

// True when the engine refused a character it cannot put in an index key
// (an emoji, say).
bool IsUnindexableCharacter(const Status& refused);

}  // namespace zorpa::platform
