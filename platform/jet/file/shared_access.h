// Sharing one database file between programs (docs/locking.md): the byte-range
// locks taken on the database file and the bounded waits for them. Below the
// pager and the lock file alike; the change counter lives in the lock file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/file/env.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Byte-range locks of the database file, all in one place so that the sharing
// between programs can grow from here. They lie far beyond any data a Jet file
// can hold (2 GB at most), so they never stand in the way of reads or writes.
struct PagerLocks {
  // Held exclusively from BeginWrite to Commit/Rollback: one commit at a time.
  static constexpr uint64_t kWriteOffset = 0x7FFFFFF000000000ull;
  // Held shared by every pager that keeps the journal file open between commits;
  // whoever takes it exclusively knows nobody uses the journal and may remove it.
  static constexpr uint64_t kJournalUserOffset = kWriteOffset + 1;
  // Held shared while a pager opens the lock file, exclusive while the last user
  // removes it: nobody opens a lock file that is being removed.
  static constexpr uint64_t kLockFileOffset = kWriteOffset + 2;
  // Held exclusive by a commit waiting for the readers to leave; a reader takes
  // it shared for a moment before kReadOffset, so new readers wait behind a
  // commit instead of keeping it out for ever.
  static constexpr uint64_t kPendingOffset = kWriteOffset + 3;
  // Held shared between BeginRead and EndRead, exclusive while a commit or a
  // playback writes pages of the database.
  static constexpr uint64_t kReadOffset = kWriteOffset + 4;
  // The queue of writes waiting for the write lock: kWriteQueueSlots bytes
  // from kWriteQueueOffset, the first at the front. A write that finds the
  // lock taken, or anyone in the queue, holds the last byte, then each one
  // ahead of it as it comes free, and tries the write lock only from the
  // front. So writes take the lock in the order they came, and a program
  // that has just committed goes behind those that were waiting instead of
  // taking the lock again before they wake up.
  static constexpr uint64_t kWriteQueueOffset = kWriteOffset + 5;
  static constexpr int kWriteQueueSlots = 8;
  static constexpr uint64_t kLength = 1;
  // How long any wait for another program lasts at most before the user is
  // told the file is busy: a write for another's commit, a commit for the
  // readers to leave, a reader for a commit's pages, an opening for the lock
  // file. The window and the tools all wait this long.
  static constexpr int kBusyWaitMilliseconds = 2000;
  // The first retry comes after this long; each later one waits twice as long
  // as the one before, up to kMaxRetryMilliseconds.
  static constexpr int kFirstRetryMilliseconds = 1;
  static constexpr int kMaxRetryMilliseconds = 20;
};

// What the user is told when a wait runs out.
inline constexpr char kWriteBusyMessage[] = "la base est en cours de modification par un autre programme";
inline constexpr char kReadersBusyMessage[] =
    "la base est en cours de lecture par un autre programme : l'enregistrement n'a pas pu se faire, réessayez";
inline constexpr char kWriterBusyMessage[] =
    "la base est en cours d'enregistrement par un autre programme depuis trop longtemps : réessayez";

// Successive pauses between tries of a busy lock: short at first, so that a
// commit of a few milliseconds costs little, longer later, each with some
// jitter so that programs waiting together do not retry in step.
class Backoff {
 public:
  explicit Backoff(int total_milliseconds = PagerLocks::kBusyWaitMilliseconds);
  // Sleeps before the next try; false once the time allowed is spent.
  bool Wait();
  // The same with the shortest pause, for a wait about to end (the front of a queue).
  bool WaitBriefly();

 private:
  int64_t deadline_ns_;
  int delay_us_;
};

// Tries a lock of the database file again and again, with Backoff, for at most
// `milliseconds`; then Busy with `busy_message`. Other errors come at once.
Status WaitForLock(File* file, bool exclusive, uint64_t offset, const std::string& busy_message,
                   int milliseconds = PagerLocks::kBusyWaitMilliseconds);

// The write lock, taken in turn (kWriteQueueOffset): waits as WaitForLock.
Status LockForWriting(File* file, const std::string& busy_message);

// Before a commit writes pages of the database: the pending lock first, so
// that new readers queue behind it, then the readers' lock once the last one
// has left. Busy with `busy_message` if they stay too long.
Status LockOutReaders(File* file, const std::string& busy_message);
void LetReadersIn(File* file);

// A read's share of the readers' lock, taken behind any commit waiting for it.
Status LockForReading(File* file, const std::string& busy_message);

}  // namespace zorpa::jet
