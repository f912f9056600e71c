// The mending behind `zorpa-db reparer`: what the checker names and the file
// itself can rebuild (stale row counts, pages marked used that nothing owns,
// index entries missing, extra or out of order) is set right in one
// journaled write; anything else is left as it is.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/database.h"

namespace zorpa::jet {

struct RepairReport {
  std::vector<std::string> mended;       // one French sentence per mend
  std::vector<std::string> left_alone;   // damage the rows cannot rebuild, untouched
  bool nothing_to_mend() const { return mended.empty() && left_alone.empty(); }
};

// Busy, naming the lock file, when another program has `db` open (its
// entry in the lock file); `doing` ends the sentence: « la réparer ».
Status RefuseWhileOthersHaveItOpen(Database& db, const std::string& doing);

// Checks `db` (open for writing) and mends it. When the check finds damage it
// cannot mend, nothing at all is written: pages that look unowned in a file
// whose tables cannot all be read may well be theirs. Busy when another
// program has the file open.
Result<RepairReport> RepairDatabase(Database& db);

}  // namespace zorpa::jet
