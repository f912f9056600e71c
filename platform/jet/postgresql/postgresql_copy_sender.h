// The pieces of a COPY sent to the server on a thread of their own: while the server takes one
// piece, the file is read and the next pieces encoded, instead of each side waiting in turn.
// The connection is used by that thread alone from the first Send until Finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/jet/base/status.h"
#include "platform/jet/postgresql/postgresql_connection.h"

namespace zorpa::jet::postgresql {

class CopySender {
 public:
  explicit CopySender(Connection& connection);
  ~CopySender();  // finishes, the status then lost: call Finish

  // Queues a copy of `piece`, waiting while a few are queued already; a failure of an earlier
  // piece comes back here, and nothing more is sent.
  Status Send(std::string_view piece);
  // Waits until every piece queued is sent; the first failure.
  Status Finish();

 private:
  void Run();

  static constexpr size_t kMostWaiting = 4;
  Connection& connection_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  bool finishing_ = false;
  Status failure_;
  std::thread thread_;
};

}  // namespace zorpa::jet::postgresql
