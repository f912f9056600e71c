// A PostgreSQL server of the test's own, made for it and gone after it: initdb and pg_ctl of
// Debian's postgresql package run in a fresh folder under /tmp, the server listening on a Unix
// socket in that folder and on no TCP port, as the `postgres` system user when the test runs as
// root (the server refuses root). A watcher process started first stops the server and removes
// the folder as soon as the test process ends, however it ends: a failed assertion, an abort or
// a kill leave nothing running.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/jet/testing/command_output.h"

namespace zorpa::jet::testing {

// The folder of the server's programs (initdb, pg_ctl, postgres, psql) of the newest
// /usr/lib/postgresql/N/bin, or "" when none is installed.
std::string PostgresBinDir();

class ThrowawayPostgres {
 public:
  // Starts the server; running() says whether it did, and why_not() why not. A test's server
  // writes without waiting for the disk; a `durable` one keeps PostgreSQL's own settings, as a
  // user's server does, for a measure of what commits cost.
  explicit ThrowawayPostgres(bool durable = false);
  ~ThrowawayPostgres();
  ThrowawayPostgres(const ThrowawayPostgres&) = delete;
  ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

  bool running() const { return running_; }
  // Empty when running; else what is missing or what failed, with the server's log.
  const std::string& why_not() const { return why_not_; }
  // A libpq connection URI to the `postgres` database as the cluster's superuser.
  const std::string& uri() const { return uri_; }
  // The folder of the cluster and of its socket.
  const std::string& folder() const { return folder_; }

  // Runs psql on the cluster with `arguments` (already quoted for the shell), stopping at the
  // first error; its standard output and error together.
  CommandOutput Psql(const std::string& arguments) const;
  // The rows of a query, unaligned and without headers (-At), fields separated by `|`.
  std::string Query(const std::string& sql) const;

 private:
  bool Start();
  bool StartWatcher(const std::string& as_server_user);
  std::string ServerLog() const;

  std::string bin_;
  std::string folder_;
  std::string uri_;
  std::string why_not_;
  bool durable_ = false;
  bool running_ = false;
  int watcher_pipe_ = -1;
  pid_t watcher_ = -1;
};

}  // namespace zorpa::jet::testing
