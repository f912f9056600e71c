// The independent readers (mdbtools and mdb-reader) run on a file we wrote:
// they must read back exactly what our own reader reads.
#pragma once

#include <string>

namespace zorpa::jet::testing {

struct OracleVerdict {
  bool ran = false;     // false when the readers or node are not installed
  bool agreed = false;
  std::string output;   // what the comparison printed
};

// Compares `zorpa-db export` with both readers for every user table of every
// .mdb file in `folder` (only `table` when given).
OracleVerdict CompareWithOracles(const std::string& folder, const std::string& table = "");

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir();

// Copies a file; false on failure.
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace zorpa::jet::testing
