// The subcommands of zorpa-db and what they share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/base/status.h"

namespace zorpa::tool {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFileProblems = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCannotOpen = 3;

using Args = std::vector<std::string>;

int RunTables(const Args& args);
int RunSchema(const Args& args);
int RunExport(const Args& args);
int RunQuery(const Args& args);
int RunCheck(const Args& args);
int RunRepair(const Args& args);
int RunCompact(const Args& args);
int RunCreate(const Args& args);
int RunDemo(const Args& args);
int RunImport(const Args& args);
int RunSql(const Args& args);
int RunAttachments(const Args& args);
int RunPassword(const Args& args);
int RunQueries(const Args& args);
int RunMigrate(const Args& args);

// Prints "zorpa-db : message" on standard error.
void PrintError(const std::string& message);
// Prints a usage error and returns kExitUsage.
int UsageError(const std::string& message);
// How the commands open `path`: the password, when the file has one, asked
// as password_input.h says.
jet::OpenOptions OpenOptionsFor(const std::string& path, bool write);
// Opens the database read-only, printing why it cannot be opened.
std::unique_ptr<jet::Database> OpenOrReport(const std::string& path);
// Tells on standard error that a file of a version newer than the engine knows is opened read-only.
void SayWhenNewerThanKnown(const std::string& path, jet::Database& db);
// The exit code for a failure met while reading an opened file.
int ExitCodeFor(const jet::Status& status);

// Buffered standard output.
class Output {
 public:
  ~Output() { Flush(); }
  std::string& buffer() { return buffer_; }
  void MaybeFlush() { if (buffer_.size() >= (1u << 16)) Flush(); }
  void Flush();
  // Whether any bytes have gone out yet.
  bool flushed() const { return flushed_; }

 private:
  std::string buffer_;
  bool flushed_ = false;
};

}  // namespace zorpa::tool
