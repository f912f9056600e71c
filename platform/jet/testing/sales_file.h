// A small file of clients and their orders, made by our writer as a Jet 3, a
// Jet 4 or an .accdb file, for the tests of the SELECT's forms; the rows a
// SELECT gives on it, and those SQLite gives for the same SQL on the same rows.
//   clients:   id  nom  ville          commandes:  n   client  montant
//              1   Ana  Lyon                       10  1       5
//              2   Bob  Paris                      11  1       7
//              3   Cy   Lyon                       12  2       3
//              4   Dé   NULL                       13  NULL    1
//              5   Ana  Nice                       14  2       4
//                                                  15  5       2
// commandes.client has an index, « commandes_client ».
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet::testing {

enum class FileKind { kJet3, kJet4, kAccdb };

// "Jet3", "Jet4", "Accdb": a test's parameter name.
std::string FileKindName(FileKind kind);

// The file at "/ventes" in `env`, opened for writing; nullptr, with a failure reported, when it cannot be made.
std::unique_ptr<Database> NewSalesFile(FileKind kind, Env* env);

// The column names, then each row: its values joined by " | " (NULL as
// Null, a text as it is, any other value as DescribeValue writes it).
Result<std::vector<std::string>> SelectRows(Database& db, std::u16string_view sql);

// A row as SQLite and we agree to write it: a number by its value (we write a
// Currency 12,0000, SQLite 12), anything else as it is.
std::string Normalized(const std::string& row);

// The rows of `sql` run by sqlite3 over a copy of the file's two tables made
// from our own reading of them, normalized, the header first (ours when
// SQLite gives no row, and so writes none). Failure when sqlite3 refuses.
Result<std::vector<std::string>> SqliteRows(Database& db, const std::string& sql);

// A SELECT and the rows it gives, the header first.
struct SelectCase {
  const char16_t* sql;
  std::vector<std::string> rows;
};

// The tests of a form of SELECT over the sales file, once in each format:
// INSTANTIATE_TEST_SUITE_P(EachFormat, T, kEachFileKind, FileKindParamName).
class SalesFileTest : public ::testing::TestWithParam<FileKind> {
 protected:
  void SetUp() override;
  // Each case gives its rows exactly.
  void ExpectRows(std::span<const SelectCase> cases);
  // On the Jet 4 file (skipped on the others, and without sqlite3): SQLite
  // gives the same rows for each case, normalized.
  void ExpectSqliteAgrees(std::span<const SelectCase> cases);

  MemoryEnv env_;
  std::unique_ptr<Database> db_;
};

inline const auto kEachFileKind = ::testing::Values(FileKind::kJet3, FileKind::kJet4, FileKind::kAccdb);
inline std::string FileKindParamName(const ::testing::TestParamInfo<FileKind>& info) {
  return FileKindName(info.param);
}

}  // namespace zorpa::jet::testing
