#include "platform/jet/testing/memory_env.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/jet_errors.h"

namespace zorpa::jet::testing {
namespace {

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

class MemoryFile : public File {
 public:
  MemoryFile(MemoryEnv* env, std::shared_ptr<MemoryEnv::Node> node, bool writable)
      : env_(env), node_(std::move(node)), writable_(writable) {}

  Status ReadAt(uint64_t offset, size_t n, uint8_t* out) override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    const std::vector<uint8_t>& data = node_->live;
    if (offset > data.size() || n > data.size() - offset) return Status::Corrupt("lecture au-delà de la fin du fichier");
    std::memcpy(out, data.data() + offset, n);
    return Status::Ok();
  }
  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    if (!writable_) return Status::ReadOnly("fichier ouvert en lecture seule");
    std::lock_guard<std::mutex> lock(env_->mu_);
    std::vector<uint8_t>& live = node_->live;
    if (offset + n > live.size()) live.resize(offset + n);
    std::memcpy(live.data() + offset, data, n);
    return Status::Ok();
  }
  Status Sync() override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    env_->Synced(node_.get());
    return Status::Ok();
  }
  Result<uint64_t> Size() override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    return uint64_t(node_->live.size());
  }
  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::ReadOnly("fichier ouvert en lecture seule");
    std::lock_guard<std::mutex> lock(env_->mu_);
    node_->live.resize(size);
    return Status::Ok();
  }
  Status TryLockShared(uint64_t offset, uint64_t length) override { return TryLock(offset, length, false); }
  Status TryLockExclusive(uint64_t offset, uint64_t length) override { return TryLock(offset, length, true); }
  Status Unlock(uint64_t offset, uint64_t length) override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    DropLocks(offset, length);
    return Status::Ok();
  }
  ~MemoryFile() override {
    std::lock_guard<std::mutex> lock(env_->mu_);
    DropLocks(0, UINT64_MAX);
  }

 private:
  static bool Overlap(const MemoryEnv::Lock& l, uint64_t offset, uint64_t length) {
    return l.offset < offset + length && offset < l.offset + l.length;
  }
  Status TryLock(uint64_t offset, uint64_t length, bool exclusive) {
    std::lock_guard<std::mutex> lock(env_->mu_);
    for (const MemoryEnv::Lock& l : node_->locks)
      if (l.holder != this && Overlap(l, offset, length) && (exclusive || l.exclusive))
        return Status::Busy("le fichier est verrouillé par un autre programme");
    // Like fcntl, a new lock replaces this file's own lock on the range.
    DropLocks(offset, length);
    node_->locks.push_back(MemoryEnv::Lock{this, offset, length, exclusive});
    return Status::Ok();
  }
  // Only whole ranges are dropped: the pager never unlocks part of a range.
  void DropLocks(uint64_t offset, uint64_t length) {
    auto& locks = node_->locks;
    locks.erase(std::remove_if(locks.begin(), locks.end(),
                               [&](const MemoryEnv::Lock& l) {
                                 return l.holder == this && l.offset >= offset && l.offset + l.length <= offset + length;
                               }),
                locks.end());
  }

  MemoryEnv* env_;
  std::shared_ptr<MemoryEnv::Node> node_;
  bool writable_;
};

void MemoryEnv::Synced(Node* node) {
  if (keep_durable_) node->durable = node->live;
}

Result<std::unique_ptr<File>> MemoryEnv::Open(const std::string& path, OpenMode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = files_.find(path);
  if (mode == OpenMode::kCreateNew && it != files_.end()) return Status::InvalidArgument("le fichier " + QuotedPath(path) + " existe déjà");
  if (mode == OpenMode::kCreateNew || mode == OpenMode::kCreateOrTruncate) {
    if (mode == OpenMode::kCreateOrTruncate && it != files_.end()) {
      it->second->live.clear();
      return std::unique_ptr<File>(new MemoryFile(this, it->second, true));
    }
    auto node = std::make_shared<Node>();
    files_[path] = node;
    return std::unique_ptr<File>(new MemoryFile(this, node, true));
  }
  if (it == files_.end()) return Status::NotFound("le fichier " + QuotedPath(path) + " est introuvable", errors::kFileNotFound);
  return std::unique_ptr<File>(new MemoryFile(this, it->second, mode != OpenMode::kReadOnly));
}

bool MemoryEnv::Exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  return files_.count(path) != 0;
}

Status MemoryEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  files_.erase(path);
  return Status::Ok();
}

Status MemoryEnv::RenameOver(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = files_.find(from);
  if (it == files_.end()) return Status::NotFound("le fichier " + QuotedPath(from) + " est introuvable", errors::kFileNotFound);
  files_[to] = it->second;
  files_.erase(from);
  return Status::Ok();
}

Status MemoryEnv::SyncDirectoryOf(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!keep_durable_) return Status::Ok();
  const std::string folder = FolderOf(path);
  for (auto it = durable_files_.begin(); it != durable_files_.end();)
    it = FolderOf(it->first) == folder ? durable_files_.erase(it) : std::next(it);
  for (const auto& [name, node] : files_)
    if (FolderOf(name) == folder) durable_files_[name] = node;
  return Status::Ok();
}

void MemoryEnv::SetContents(const std::string& path, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  auto node = std::make_shared<Node>();
  node->live = std::move(bytes);
  if (keep_durable_) {
    node->durable = node->live;
    durable_files_[path] = node;
  }
  files_[path] = node;
}

std::vector<uint8_t> MemoryEnv::Contents(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = files_.find(path);
  return it == files_.end() ? std::vector<uint8_t>() : it->second->live;
}

void MemoryEnv::KeepDurableState() {
  std::lock_guard<std::mutex> lock(mu_);
  keep_durable_ = true;
  durable_files_ = files_;
  for (auto& [name, node] : files_) node->durable = node->live;
}

void MemoryEnv::PowerLoss(Unsynced bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  files_ = durable_files_;
  for (auto& [name, node] : files_) {
    if (bytes == Unsynced::kLost)
      node->live = node->durable;
    else
      node->durable = node->live;
  }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ProtectedFixturesDir() {
#ifdef ZORPA_SHARED_DIR
  std::string dir = std::string(ZORPA_SHARED_DIR) + "/fixtures-protected";
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
#endif
  return "";
}

std::string FixturesDir() {
#ifdef ZORPA_SHARED_DIR
  std::string dir = std::string(ZORPA_SHARED_DIR) + "/fixtures";
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
#endif
  return "";
}

}  // namespace zorpa::jet::testing
