// The lock file beside a database open for sharing, as Jet keeps it:
// `produits.mdb` → `produits.ldb`, one 64-byte entry per user (32 bytes of
// computer name, 32 of user name, zero padded). Which entries are live is told
// by byte-range locks on the lock file, not by its bytes: entry n (from 0) is
// live while someone holds the byte kFirstSlot + n. The last user to close
// removes the file. Past the 255 entries the file also holds the database's
// change counter, which every commit moves on: a reader whose cache was filled
// at another value must drop it (docs/locking.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/jet/file/env.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct LockFileLayout {
  static constexpr uint64_t kEntrySize = 64;
  static constexpr uint64_t kNameSize = 32;
  static constexpr int kMaxEntries = 255;
  // Jet's user locks: entry n is live while byte kFirstSlot + n is locked.
  static constexpr uint64_t kFirstSlot = 0x10000001ull;
  // Held shared by a user who could open the lock file only for reading: it
  // has no entry, but the file must not be removed under it.
  static constexpr uint64_t kGuest = kFirstSlot + kMaxEntries;
  // The change counter: 8 bytes, little-endian, right after the entries.
  static constexpr uint64_t kCounterOffset = kEntrySize * kMaxEntries;
};

// "dossier/produits.mdb" → "dossier/produits.ldb".
std::string LockFilePathFor(const std::string& database_path);

// The computer's and the user's names, as written in an entry.
std::string ComputerName();
std::string UserName();

class LockFile {
 public:
  // Opens (or, when `create`, creates) the lock file of `database_path` and
  // takes the first free entry. `database` is the database file itself: a shared lock on it
  // (PagerLocks::kLockFileOffset) keeps the last user from removing the lock
  // file while we open it. Read-only when the folder or the file forbids
  // writing (writable() tells); fails when neither works.
  static Result<std::unique_ptr<LockFile>> Open(Env* env, File* database, const std::string& database_path,
                                                bool create);

  bool writable() const { return slot_ >= 0; }
  int slot() const { return slot_; }
  const std::string& path() const { return path_; }

  // Whether another program holds an entry (or a guest's place) of this lock
  // file: a database it has open must not be mended under it.
  Result<bool> OthersUsing() const;

  // The change counter (0 when the file is too short to hold it).
  Result<uint64_t> ReadCounter();
  Status WriteCounter(uint64_t value);

  // Leaves the entry; removes the file when nobody else uses it (needs the
  // database open for writing, whose exclusive lock keeps openers out).
  void Close(File* database);
  ~LockFile();

 private:
  LockFile(Env* env, std::unique_ptr<File> file, std::string path, int slot)
      : env_(env), file_(std::move(file)), path_(std::move(path)), slot_(slot) {}

  Env* env_;
  std::unique_ptr<File> file_;
  std::string path_;
  int slot_;  // -1: a guest without an entry
};

}  // namespace zorpa::jet
