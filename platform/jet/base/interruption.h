// Ctrl-C during a long statement: the user's request to stop, set from a
// signal handler and looked at by the loops that may run long (a row, a page,
// a sort's step), so that the statement ends soon with a Cancelled status and
// its write is rolled back instead of committed.
#pragma once

#include <atomic>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

// « instruction interrompue (Ctrl-C) »: what a statement stopped that way ends with.
Status Interrupted();

// Whether `flag` (none: never) asks to stop; a relaxed read, cheap enough for every row.
inline bool StopAsked(const std::atomic<bool>* flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

inline Status GoingOn(const std::atomic<bool>* flag) { return StopAsked(flag) ? Interrupted() : Status::Ok(); }

}  // namespace zorpa::jet
