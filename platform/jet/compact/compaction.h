// The compaction behind `zorpa-db compacter`: every table of a file, system
// tables included, copied into a new file of the same format, header and
// encoding, its live rows packed in their order, its long values packed, its
// indexes rebuilt bottom-up and full, and its page maps made anew. Each table
// keeps the first page of its definition, which is its id in the catalog
// and in every system row that names it (docs/compaction.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"

namespace zorpa::jet {

struct CompactionOptions {
  Env* env = nullptr;  // Env::Default() when null
  // Told now and then how far the copy is: rows copied, and the rows the
  // tables' definitions announce in all (a guess when their counts are stale).
  std::function<void(uint64_t done, uint64_t announced)> progress;
  const std::atomic<bool>* stop = nullptr;  // set: the compaction ends with Interrupted(), the original left as it was
};

struct CompactionReport {
  uint64_t bytes_before = 0;
  uint64_t bytes_after = 0;
  uint64_t rows = 0;
  uint64_t index_entries = 0;
  // Copies left beside the file by compactions that were killed, removed
  // first: one French line each (see leftover_copies.h).
  std::vector<std::string> leftovers;
};

// Both remove first the copies that killed compactions of `source` left
// beside it.
//
// Writes the compacted copy of `source` to `destination`, a new file (one
// there already is refused), checked and synced. On failure, a copy the
// check finds fault with included, no file is left there.
Result<CompactionReport> CompactInto(Database& source, const std::string& destination,
                                     const CompactionOptions& options = {});

// Replaces `source` (open for writing) by its compacted copy: the copy is
// made beside it, checked, synced, then renamed over it in one step and the
// folder synced, so that a crash at any point leaves the original whole or
// the copy whole. Busy when another program has the file open; a copy that
// the check finds fault with is thrown away, the original kept.
Result<CompactionReport> CompactInPlace(Database& source, const CompactionOptions& options = {});

}  // namespace zorpa::jet
