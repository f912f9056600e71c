// The database password of a Jet 3/Jet 4 file: a field of the header's masked
// area (Jet 3: 20 bytes of code page 1252; Jet 4: 20 UTF-16 characters, XORed
// again with the creation date). It only guards the opening; the pages are not
// encrypted with it. Read, compared and written here alone.
#pragma once

#include <cstdint>
#include <span>

#include "platform/jet/base/format.h"
#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Characters a password may hold at most (bytes for Jet 3, UTF-16 units for Jet 4).
inline constexpr size_t kMaxDatabasePasswordLength = 20;

// The 4 bytes that mask the Jet 4 password field again, from the creation date.
void Jet4PasswordMask(double creation_date, uint8_t mask[4]);

// Whether `given` is the password stored in the header `page0` (as stored in
// the file, at least kHeaderProbeSize bytes). The stored bytes are compared
// whole, in a time that does not depend on where they differ.
bool DatabasePasswordMatches(std::span<const uint8_t> page0, const Secret& given);

// Puts `password` in the header `page0` (a whole page as stored); an empty one
// removes the password. Refused, with nothing changed, when it does not fit.
Status WriteDatabasePassword(std::span<uint8_t> page0, const Secret& password);

}  // namespace zorpa::jet
