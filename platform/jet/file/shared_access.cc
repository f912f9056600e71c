#include "platform/jet/file/shared_access.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace zorpa::jet {
namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Status TryLock(File* file, bool exclusive, uint64_t offset) {
  return exclusive ? file->TryLockExclusive(offset, PagerLocks::kLength)
                   : file->TryLockShared(offset, PagerLocks::kLength);
}

// Tries `attempt` again and again with Backoff; Busy with `busy_message` once
// the time is spent (after one last try: the holder may just have let go).
template <typename Attempt>
Status Retry(Attempt&& attempt, const std::string& busy_message, int milliseconds) {
  Backoff backoff(milliseconds);
  for (;;) {
    Status s = attempt();
    if (s.code() != Code::kBusy) return s;
    if (!backoff.Wait()) {
      s = attempt();
      return s.code() == Code::kBusy ? Status::Busy(busy_message) : s;
    }
  }
}

}  // namespace

Backoff::Backoff(int total_milliseconds)
    : deadline_ns_(NowNs() + int64_t(total_milliseconds) * 1000000),
      delay_us_(PagerLocks::kFirstRetryMilliseconds * 1000) {}

bool Backoff::Wait() {
  const int64_t now = NowNs();
  if (now >= deadline_ns_) return false;
  thread_local std::mt19937 generator{std::random_device{}()};
  // Between half and the whole of the current delay, never past the deadline.
  std::uniform_int_distribution<int> jitter(delay_us_ / 2, delay_us_);
  const int64_t pause_ns = std::min<int64_t>(int64_t(jitter(generator)) * 1000, deadline_ns_ - now);
  std::this_thread::sleep_for(std::chrono::nanoseconds(pause_ns));
  delay_us_ = std::min(delay_us_ * 2, PagerLocks::kMaxRetryMilliseconds * 1000);
  return true;
}

bool Backoff::WaitBriefly() {
  const int64_t now = NowNs();
  if (now >= deadline_ns_) return false;
  std::this_thread::sleep_for(
      std::chrono::nanoseconds(std::min<int64_t>(PagerLocks::kFirstRetryMilliseconds * 1000000, deadline_ns_ - now)));
  return true;
}

Status WaitForLock(File* file, bool exclusive, uint64_t offset, const std::string& busy_message, int milliseconds) {
  return Retry([&] { return TryLock(file, exclusive, offset); }, busy_message, milliseconds);
}

namespace {

// A write's place in the queue of PagerLocks::kWriteQueueOffset (-1: none yet).
class WriteQueue {
 public:
  explicit WriteQueue(File* file) : file_(file) {}
  ~WriteQueue() {
    if (place_ >= 0) (void)file_->Unlock(Slot(place_), PagerLocks::kLength);
  }
  bool at_front() const { return place_ == 0; }

  // One try at the write lock; Busy while others hold it or come first.
  Status Try() {
    if (place_ < 0) {
      if (Empty()) {
        Status s = TryLock(file_, /*exclusive=*/true, PagerLocks::kWriteOffset);
        if (s.code() != Code::kBusy) return s;
      }
      if (TryLock(file_, /*exclusive=*/true, Slot(kBack)).ok()) place_ = kBack;
      return Status::Busy("");
    }
    while (place_ > 0 && TryLock(file_, /*exclusive=*/true, Slot(place_ - 1)).ok()) {
      (void)file_->Unlock(Slot(place_), PagerLocks::kLength);
      --place_;
    }
    if (place_ > 0) return Status::Busy("");
    Status s = TryLock(file_, /*exclusive=*/true, PagerLocks::kWriteOffset);
    if (s.code() != Code::kBusy) {
      (void)file_->Unlock(Slot(0), PagerLocks::kLength);
      place_ = -1;
    }
    return s;
  }

 private:
  static constexpr int kBack = PagerLocks::kWriteQueueSlots - 1;
  static uint64_t Slot(int place) { return PagerLocks::kWriteQueueOffset + uint64_t(place); }
  // Nobody waits: one shared try over every slot at once, which fails when
  // any of them is held. (Only asked while we hold no place: a shared try of a
  // byte we held would give it up.)
  bool Empty() {
    const uint64_t slots = uint64_t(PagerLocks::kWriteQueueSlots) * PagerLocks::kLength;
    if (!file_->TryLockShared(Slot(0), slots).ok()) return false;
    (void)file_->Unlock(Slot(0), slots);
    return true;
  }

  File* file_;
  int place_ = -1;
};

}  // namespace

Status LockForWriting(File* file, const std::string& busy_message) {
  WriteQueue queue(file);
  Backoff backoff(PagerLocks::kBusyWaitMilliseconds);
  for (;;) {
    Status s = queue.Try();
    if (s.code() != Code::kBusy) return s;
    // At the front the lock is ours as soon as the holder lets go: look often.
    if (!(queue.at_front() ? backoff.WaitBriefly() : backoff.Wait())) {
      s = queue.Try();
      return s.code() == Code::kBusy ? Status::Busy(busy_message) : s;
    }
  }
}

Status LockOutReaders(File* file, const std::string& busy_message) {
  ZORPA_RETURN_IF_ERROR(WaitForLock(file, /*exclusive=*/true, PagerLocks::kPendingOffset, busy_message));
  Status s = WaitForLock(file, /*exclusive=*/true, PagerLocks::kReadOffset, busy_message);
  if (!s.ok()) (void)file->Unlock(PagerLocks::kPendingOffset, PagerLocks::kLength);
  return s;
}

void LetReadersIn(File* file) {
  (void)file->Unlock(PagerLocks::kReadOffset, PagerLocks::kLength);
  (void)file->Unlock(PagerLocks::kPendingOffset, PagerLocks::kLength);
}

Status LockForReading(File* file, const std::string& busy_message) {
  return Retry(
      [&]() -> Status {
        // The pending lock first: a commit waiting for readers holds it.
        ZORPA_RETURN_IF_ERROR(TryLock(file, /*exclusive=*/false, PagerLocks::kPendingOffset));
        Status s = TryLock(file, /*exclusive=*/false, PagerLocks::kReadOffset);
        (void)file->Unlock(PagerLocks::kPendingOffset, PagerLocks::kLength);
        return s;
      },
      busy_message, PagerLocks::kBusyWaitMilliseconds);
}

}  // namespace zorpa::jet
