// The consistency checker behind `zorpa-db check`: walks the whole file and
// reports every place where it does not follow the format or disagrees with
// itself (page ownership, rows, row counts, long values, every index entry).
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/database.h"

namespace zorpa::jet {

struct CheckReport {
  std::vector<std::string> problems;  // each a French sentence
  std::vector<std::string> notes;     // harmless oddities (space that could be reclaimed)
  uint64_t rows_checked = 0;
  uint64_t index_entries_checked = 0;
  bool clean() const { return problems.empty(); }
};

// Fails only when the file cannot be walked at all (catalog unreadable).
Result<CheckReport> CheckDatabase(Database& db);

}  // namespace zorpa::jet
