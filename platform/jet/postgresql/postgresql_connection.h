// One libpq connection, and what the migration asks of it: statements, a few rows, COPY in
// and COPY out. Every failure is a Status in French with the server's own words after it; the
// password of the URI never appears in one (UriWithoutPassword).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"

struct pg_conn;

namespace zorpa::jet::postgresql {

// The URI or key=value connection string with its password taken out
// (postgresql://caisse:secret@serveur/boutique gives postgresql://caisse@serveur/boutique).
std::string UriWithoutPassword(std::string_view uri);

using Row = std::vector<std::optional<std::string>>;

class Connection {
 public:
  // Connects, in UTF-8, dates as ISO, floats at their shortest exact digits, bytea in hex.
  static Result<std::unique_ptr<Connection>> Open(const std::string& uri);
  ~Connection();

  Status Execute(const std::string& sql);
  // The rows of a query, in text.
  Result<std::vector<Row>> Query(const std::string& sql);
  // COPY … FROM STDIN: Begin, then the data in pieces, then End (which says what the server
  // thought of it) or Abort.
  Status BeginCopyIn(const std::string& copy);
  Status PutCopyData(std::string_view data);
  Status EndCopyIn();
  void AbortCopyIn(const std::string& why);
  // COPY … TO STDOUT: each line, without its newline, to `line`.
  Status CopyOut(const std::string& copy, const std::function<Status(std::string_view)>& line);

 private:
  explicit Connection(pg_conn* connection, std::string password);
  // The server's last error, the password scrubbed from it.
  std::string ServerError() const;
  Status Failed(const std::string& what) const;

  pg_conn* connection_;
  std::string password_;
};

}  // namespace zorpa::jet::postgresql
