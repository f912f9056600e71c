// Setting, changing or removing the password of an open Jet 3/Jet 4 database.
// The file must have been opened for writing, with its current password if it
// had one: only who could open it may change what guards it.
#pragma once

#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"
#include "platform/jet/db/database.h"

namespace zorpa::jet {

// Whether the file asks for a password when it is opened.
bool HasPassword(Database& db);

// Puts `password` in the header, in one commit; an empty one removes it.
Status SetPassword(Database& db, const Secret& password);

}  // namespace zorpa::jet
