// A command tests each call's status at once; the first failure abandons the
// rest of the command by throwing, and RunCommand reports it.
#pragma once

#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/jet/base/status.h"
#include "platform/window/failure_report.h"

namespace zorpa::platform {

class CommandFailure : public std::runtime_error {
 public:
  explicit CommandFailure(jet::Status status)
      : std::runtime_error(status.message()), status_(std::move(status)) {}
  const jet::Status& status() const { return status_; }

 private:
  jet::Status status_;
};

inline void Check(const jet::Status& status) {
  if (!status.ok()) throw CommandFailure(status);
}

template <typename T>
T Check(jet::Result<T> result) {
  if (!result.ok()) throw CommandFailure(result.status());
  return std::move(result).value();
}

// Runs one command to its end, or to its first failure, which `reporter`
// shows; the program goes on either way. A step the user chose not to take
// (Code::kCancelled, an edit kept) ends the command with nothing to report.
inline void RunCommand(const std::function<void()>& command, FailureReporter& reporter) {
  try {
    command();
  } catch (const CommandFailure& failure) {
    if (failure.status().code() != jet::Code::kCancelled) reporter.Report(failure.status());
  }
}

}  // namespace zorpa::platform
