/*
 * Names a compaction's working copy after its database and process, and clears away the copies of
 * processes that no longer run. RemoveLeftoverCopies walks the database's folder and passes names
 * through CopyMaker, which gets back the process id that CompactionCopyPath wrote; the two must
 * change together. A file goes only when that id is another process's, the system no longer knows
 * it, and the entry is a regular file.
 */
#include "platform/jet/compact/leftover_copies.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/jet/base/quoted.h"

namespace zorpa::jet {
namespace {

constexpr std::string_view kCopyMark = ".compactage-";

// The process a name of the pattern was made by; nothing for any other
// name. Digits only, as the copy's name writes them, without a leading zero.
std::optional<pid_t> CopyMaker(std::string_view name, std::string_view database_name) {
  if (name.size() <= database_name.size() + kCopyMark.size() || !name.starts_with(database_name)) return std::nullopt;
  name.remove_prefix(database_name.size());
  if (!name.starts_with(kCopyMark)) return std::nullopt;
  name.remove_prefix(kCopyMark.size());
  // A journal counts as its copy's: base.mdb.compactage-417-journal is read as 417.
  if (name.ends_with("-journal")) name.remove_suffix(std::string_view("-journal").size());
  if (name.empty() || name.front() == '0') return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // from_chars stops at the first character that is no digit, so 417.bak ends early and is
  // refused, as is a number too large for pid_t.
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A process that cannot be signalled for want of rights is alive all the same.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string CompactionCopyPath(const std::string& database_path, pid_t pid) {
  return database_path + std::string(kCopyMark) + std::to_string(pid);
}

std::vector<std::string> RemoveLeftoverCopies(const std::string& database_path) {
  namespace fs = std::filesystem;
  const fs::path path(database_path);
  const std::string database_name = path.filename().string();
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::vector<std::string> said;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that cannot be opened or a failed step ends the walk; the lines gathered so far are
  // still returned.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::optional<pid_t> maker = CopyMaker(name, database_name);
    if (!maker || *maker == ::getpid() || !ProcessGone(*maker)) continue;
    std::error_code kind;
    // symlink_status looks at the link itself, where status would look at its target.
    if (!fs::is_regular_file(it->symlink_status(kind)) || kind) continue;
    const std::string left = QuotedPath(it->path().string()) + ", laissé par un compactage interrompu (processus " +
                             std::to_string(*maker) + " arrêté)";
    std::error_code removed;
    fs::remove(it->path(), removed);
    said.push_back(removed ? left + ", n'a pas pu être effacé : " + removed.message() : left + ", est effacé");
  }
  return said;
}

}  // namespace zorpa::jet
