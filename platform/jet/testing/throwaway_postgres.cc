#include "platform/jet/testing/throwaway_postgres.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zorpa::jet::testing {

namespace {

constexpr const char* kServerUser = "postgres";
// The cluster's superuser, whom the URI names: trust authentication on the socket alone.
constexpr const char* kSuperuser = "zorpa";

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string PostgresBinDir() {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string best;
  int best_version = -1;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    std::string version = entry.path().filename().string();
    if (version.empty() || !std::all_of(version.begin(), version.end(), ::isdigit)) continue;
    std::string bin = entry.path().string() + "/bin";
    if (::access((bin + "/pg_ctl").c_str(), X_OK) != 0 || ::access((bin + "/initdb").c_str(), X_OK) != 0) continue;
    if (std::atoi(version.c_str()) > best_version) {
      best_version = std::atoi(version.c_str());
      best = bin;
    }
  }
  return best;
}

ThrowawayPostgres::ThrowawayPostgres(bool durable) : durable_(durable) { running_ = Start(); }

ThrowawayPostgres::~ThrowawayPostgres() {
  // The watcher sees the end of its pipe, stops the server and removes the folder; waiting for
  // it leaves nothing behind when the destructor returns.
  if (watcher_pipe_ >= 0) ::close(watcher_pipe_);
  if (watcher_ > 0) {
    int status = 0;
    ::waitpid(watcher_, &status, 0);
  }
}

bool ThrowawayPostgres::Start() {
  bin_ = PostgresBinDir();
  if (bin_.empty()) {
    why_not_ = "the PostgreSQL server is not installed (/usr/lib/postgresql/*/bin; scripts/setup.sh installs it)";
    return false;
  }
  bool root = ::geteuid() == 0;
  const struct passwd* server_user = root ? ::getpwnam(kServerUser) : nullptr;
  if (root && !server_user) {
    why_not_ = std::string("running as root, and there is no `") + kServerUser + "` user to run the server as";
    return false;
  }
  std::string as_server_user = root ? std::string("runuser -u ") + kServerUser + " -- " : "";

  // Under /tmp rather than TMPDIR: the server user must reach it, and a socket's path is short.
  std::string pattern = "/tmp/zorpa-pg-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    why_not_ = "cannot make a folder under /tmp";
    return false;
  }
  folder_ = pattern;
  if (root && ::chown(folder_.c_str(), server_user->pw_uid, server_user->pw_gid) != 0) {
    why_not_ = "cannot give " + folder_ + " to the server's user";
    std::filesystem::remove_all(folder_);
    return false;
  }
  if (!StartWatcher(as_server_user)) {
    why_not_ = "cannot start the process that removes the cluster at the end";
    std::filesystem::remove_all(folder_);
    return false;
  }

  std::string data = folder_ + "/data";
  CommandOutput made = RunCommand(as_server_user + ShellQuote(bin_ + "/initdb") + " -D " + ShellQuote(data) +
                                  " -A trust -U " + kSuperuser +
                                  " -E UTF8 --locale=C.UTF-8 --no-sync --no-instructions 2>&1");
  if (made.exit_code != 0) {
    why_not_ = "initdb failed: " + made.output;
    return false;
  }
  // No TCP at all (listen_addresses empty), the socket in the cluster's folder; durability is
  // of no use to a cluster thrown away, unless what it costs is what is measured.
  std::string server_options = "-c listen_addresses='' -k " + folder_;
  if (!durable_) server_options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
  CommandOutput started = RunCommand(as_server_user + ShellQuote(bin_ + "/pg_ctl") + " -D " + ShellQuote(data) +
                                     " -l " + ShellQuote(folder_ + "/server.log") + " -w -t 60 -o " +
                                     ShellQuote(server_options) + " start 2>&1");
  if (started.exit_code != 0) {
    why_not_ = "pg_ctl start failed: " + started.output + ServerLog();
    return false;
  }
  uri_ = "postgresql:///postgres?host=" + folder_ + "&user=" + kSuperuser;
  return true;
}

bool ThrowawayPostgres::StartWatcher(const std::string& as_server_user) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  // Built before the fork: between fork and exec the child may only make async-signal-safe calls.
  std::string script = "read _; " + as_server_user + ShellQuote(bin_ + "/pg_ctl") + " -D " +
                       ShellQuote(folder_ + "/data") + " -m immediate -w stop >/dev/null 2>&1; rm -rf " +
                       ShellQuote(folder_);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (child == 0) {
    // Its own session, so that a signal to the test's process group does not end it first.
    ::setsid();
    ::dup2(ends[0], 0);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);
  watcher_pipe_ = ends[1];
  watcher_ = child;
  return true;
}

std::string ThrowawayPostgres::ServerLog() const { return ReadWholeFile(folder_ + "/server.log"); }

CommandOutput ThrowawayPostgres::Psql(const std::string& arguments) const {
  return RunCommand(ShellQuote(bin_ + "/psql") + " -X -v ON_ERROR_STOP=1 -d " + ShellQuote(uri_) + " " + arguments +
                    " 2>&1");
}

std::string ThrowawayPostgres::Query(const std::string& sql) const {
  return Psql("-qAt -c " + ShellQuote(sql)).output;
}

}  // namespace zorpa::jet::testing
