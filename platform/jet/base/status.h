// Status and Result: every engine operation says whether it worked, and if not,
// why, in a French sentence a user can read.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zorpa::jet {

enum class Code {
  kOk = 0,
  kNotFound,        // a file, table, column or record that is not there
  kCorrupt,         // the file does not follow the format
  kNotSupported,    // a valid file or request we do not handle
  kInvalidArgument, // a bad request from the caller (syntax error, bad value)
  kConstraint,      // a rule of the table refuses the change
  kIoError,         // the operating system refused a read, write or sync
  kBusy,            // another program holds the file
  kReadOnly,        // the file is opened read-only
  kConflict,        // another program changed the record meanwhile
  kCancelled,       // the user chose not to go on: nothing failed, nothing to report
  kDenied,          // the file's password was not given, or a wrong one was
};

class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string m, int jet = 0) { return Status(Code::kNotFound, std::move(m), jet); }
  static Status Corrupt(std::string m) { return Status(Code::kCorrupt, std::move(m)); }
  static Status NotSupported(std::string m) { return Status(Code::kNotSupported, std::move(m)); }
  static Status InvalidArgument(std::string m, int jet = 0) { return Status(Code::kInvalidArgument, std::move(m), jet); }
  static Status Constraint(std::string m, int jet = 0) { return Status(Code::kConstraint, std::move(m), jet); }
  static Status IoError(std::string m) { return Status(Code::kIoError, std::move(m)); }
  static Status Busy(std::string m) { return Status(Code::kBusy, std::move(m)); }
  static Status ReadOnly(std::string m) { return Status(Code::kReadOnly, std::move(m)); }
  static Status Conflict(std::string m, int jet = 0) { return Status(Code::kConflict, std::move(m), jet); }
  static Status Cancelled(std::string m) { return Status(Code::kCancelled, std::move(m)); }
  static Status Denied(std::string m, int jet = 0) { return Status(Code::kDenied, std::move(m), jet); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // The French sentence describing the failure; empty when ok().
  const std::string& message() const { return message_; }
  // The Jet error number that matches this failure (3022 duplicate, ...), 0 if none.
  int jet_error() const { return jet_error_; }

  // The same failure with `context` put in front ("page 12 : ...").
  Status WithContext(const std::string& context) const;

 private:
  Status(Code c, std::string m, int jet = 0) : code_(c), message_(std::move(m)), jet_error_(jet) {}
  Code code_ = Code::kOk;
  std::string message_;
  int jet_error_ = 0;
};

// A value or the status that explains why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}    // NOLINT: implicit by design
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace zorpa::jet

#define ZORPA_CONCAT_INNER(a, b) a##b
#define ZORPA_CONCAT(a, b) ZORPA_CONCAT_INNER(a, b)

// Returns the status from the enclosing function when `expr` failed.
#define ZORPA_RETURN_IF_ERROR(expr)                   \
  do {                                                \
    ::zorpa::jet::Status zorpa_status_ = (expr);      \
    if (!zorpa_status_.ok()) return zorpa_status_;    \
  } while (0)

// `lhs = value of expr`, or returns its status when it failed.
#define ZORPA_ASSIGN_OR_RETURN(lhs, expr) \
  ZORPA_ASSIGN_OR_RETURN_IMPL(ZORPA_CONCAT(zorpa_result_, __LINE__), lhs, expr)
#define ZORPA_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                                \
  if (!tmp.ok()) return tmp.status();               \
  lhs = std::move(tmp).value()
