#include "platform/jet/postgresql/postgresql_copy_sender.h"

namespace zorpa::jet::postgresql {

CopySender::CopySender(Connection& connection) : connection_(connection), thread_([this] { Run(); }) {}

CopySender::~CopySender() { Finish(); }

Status CopySender::Send(std::string_view piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting || !failure_.ok(); });
  if (!failure_.ok()) return failure_;
  waiting_.emplace_back(piece);
  changed_.notify_all();
  return Status::Ok();
}

Status CopySender::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  return failure_;
}

void CopySender::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return !waiting_.empty() || finishing_; });
    if (waiting_.empty()) return;
    std::string piece = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    lock.unlock();
    Status sent = connection_.PutCopyData(piece);
    lock.lock();
    if (!sent.ok()) {
      failure_ = sent;
      waiting_.clear();
      changed_.notify_all();
      return;
    }
  }
}

}  // namespace zorpa::jet::postgresql
