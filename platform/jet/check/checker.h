// The consistency checker behind `zorpa-db check`: walks the whole file and
// reports every place where it does not follow the format or disagrees with
// itself (page ownership, rows, row counts, long values, every index entry).
#pragma once

#include <string>
#include <vector>

#include "platform/jet/db/database.h"

namespace zorpa::jet {

// A table definition whose stored row count is not the rows there.
struct StaleRowCount {
  uint32_t tdef_page = 0;
  std::string table;  // its name, in UTF-8
  uint32_t stored = 0;
  uint32_t live = 0;
};

// An index whose entries are missing, extra or out of order, while its tree
// walks and every row gives its key: the rows can fill it again.
struct IndexToRebuild {
  uint32_t tdef_page = 0;
  std::string table;        // in UTF-8
  size_t real_index = 0;    // its position among the table's real indexes
  std::string name;         // « index « … » de la table « … » », as the problems name it
  std::vector<std::string> problems;  // those of `problems` below that a rebuild mends
};

// A table's map of the pages with room that leaves out some of them or
// names pages that are not the table's: rebuilt from the pages themselves.
struct FreeMapToRebuild {
  uint32_t tdef_page = 0;
  std::string table;                     // in UTF-8
  std::vector<uint32_t> pages_with_room;  // the table's data pages that have room, ascending
  std::vector<std::string> problems;     // those of `problems` below that a rebuild mends
};

struct CheckReport {
  std::vector<std::string> problems;  // each a French sentence
  std::vector<std::string> notes;     // harmless oddities (space that could be reclaimed)
  // What the notes say, for the mending: the stale counts, and the pages the
  // global map marks used that no table, index, map or live row's long value holds.
  std::vector<StaleRowCount> stale_row_counts;
  std::vector<uint32_t> unclaimed_pages;
  std::vector<IndexToRebuild> indexes_to_rebuild;
  std::vector<FreeMapToRebuild> free_maps_to_rebuild;
  uint64_t rows_checked = 0;
  uint64_t index_entries_checked = 0;
  bool clean() const { return problems.empty(); }
};

// Fails only when the file cannot be walked at all (catalog unreadable).
Result<CheckReport> CheckDatabase(Database& db);

}  // namespace zorpa::jet
