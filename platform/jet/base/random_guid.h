// A new GUID, as a replication-ID AutoNumber or a GenGUID() default gives a
// new row: random (version 4), never the same twice in practice.
#pragma once

#include "platform/jet/base/value.h"

namespace zorpa::jet {

Value RandomGuid();

}  // namespace zorpa::jet
