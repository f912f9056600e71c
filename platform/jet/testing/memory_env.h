// An Env that keeps files in memory, for tests: fast, and able to fail or
// cut off writes and syncs on demand (through FaultEnv), and to lose what was
// not synced, as a power cut would. Byte-range locks behave as on POSIX files:
// two open files of one path exclude each other.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/jet/file/env.h"

namespace zorpa::jet::testing {

class MemoryEnv : public Env {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status SyncDirectoryOf(const std::string& path) override;
  // Durable, as the other changes of a folder, once the folder is synced.
  Status RenameOver(const std::string& from, const std::string& to) override;

  // Direct access to a file's bytes (what a reader sees now, synced or not).
  // SetContents makes the bytes durable at once.
  void SetContents(const std::string& path, std::vector<uint8_t> bytes);
  std::vector<uint8_t> Contents(const std::string& path);

  // From now on, remembers what each sync made durable: file bytes at
  // File::Sync, the list of files of a folder at SyncDirectoryOf. Off by
  // default because it copies a file at every sync.
  void KeepDurableState();
  // A power cut: files created since their folder's last sync vanish, removed
  // ones come back, and the bytes written since a file's last sync are all lost
  // (kLost) or, as when the system had written its cache out just in time, all
  // kept (kWritten). Needs KeepDurableState. Files still open keep working on
  // the new bytes.
  enum class Unsynced { kLost, kWritten };
  void PowerLoss(Unsynced bytes = Unsynced::kLost);

 private:
  friend class MemoryFile;
  // A byte-range lock held through one open file, as fcntl's per-open-file locks.
  struct Lock {
    const void* holder;
    uint64_t offset, length;
    bool exclusive;
  };
  struct Node {
    std::vector<uint8_t> live;
    std::vector<uint8_t> durable;
    std::vector<Lock> locks;
  };
  void Synced(Node* node);

  std::mutex mu_;
  bool keep_durable_ = false;
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<std::string, std::shared_ptr<Node>> durable_files_;  // the folders as of their last sync
};

// Reads a whole real file (fixtures), or an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The folder of the shared Access-made files, or "" when it is absent.
std::string FixturesDir();
// The folder of the shared password-protected and encoded files, or "".
std::string ProtectedFixturesDir();

}  // namespace zorpa::jet::testing
