// An Env that keeps files in memory, for tests: fast, and able to fail or
// cut off writes and syncs on demand (through FaultEnv), and to lose what was
// not synced, as a power cut would.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/jet/env.h"

namespace zorpa::jet::testing {

class MemoryEnv : public Env {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status SyncDirectoryOf(const std::string& path) override;

  // Direct access to a file's bytes (what a reader sees now, synced or not).
  // SetContents makes the bytes durable at once.
  void SetContents(const std::string& path, std::vector<uint8_t> bytes);
  std::vector<uint8_t> Contents(const std::string& path);

  // From now on, remembers what each sync made durable: file bytes at
  // File::Sync, the list of files of a folder at SyncDirectoryOf. Off by
  // default because it copies a file at every sync.
  void KeepDurableState();
  // A power cut: every file goes back to its bytes as of its last sync, files
  // created since their folder's last sync vanish, removed ones come back.
  // Needs KeepDurableState. Files still open keep working on the new bytes.
  void PowerLoss();

 private:
  friend class MemoryFile;
  struct Node {
    std::vector<uint8_t> live;
    std::vector<uint8_t> durable;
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

}  // namespace zorpa::jet::testing
