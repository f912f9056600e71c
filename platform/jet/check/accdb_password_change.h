// Setting, changing or removing the password of an .accdb file. In ACE a
// password always means encrypted pages, so each is a whole-file rewrite
// (file/page_rewrite.h): a new file beside the old one, every page decoded
// with the old key and encoded with the new one (or stored plain), read back
// with the new password and checked as zorpa-db check does, then renamed over
// the old one in one step. A new password gets agile encryption as current
// Access writes it (AES-256, SHA-512, 100 000 rounds), whatever the file had.
#pragma once

#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"
#include "platform/jet/db/database.h"

namespace zorpa::jet {

// Whether the .accdb file's pages are encrypted (it asks for a password).
bool AccdbEncrypted(Database& db);

// Encrypts the file of `db` (opened for writing, with its current password if
// it had one) for `password`, or decrypts it when `password` is empty.
// Refused while another program has the file open. Once it returns Ok, the
// path names the new file: `db` still reads the old one, and must be closed.
// On failure the file is as it was.
Status ChangeAccdbPassword(Database& db, const Secret& password);

}  // namespace zorpa::jet
