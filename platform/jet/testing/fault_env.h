// An Env around another one that counts the operations that change files
// (writes, truncations, syncs, folder syncs, removals) and can make one of them
// go wrong: fail just that one, cut all I/O off after it as a crash would (the
// last write possibly torn: only its first part reaches the file), or behave
// like a full disk from then on; the disk may also have only so much room.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/jet/file/env.h"

namespace zorpa::jet::testing {

enum class Fault {
  kNone,
  kFailOne,    // operation k returns an error and changes nothing; the others work
  kCrash,      // operation k is done, then every operation (reads too) fails and changes nothing
  kCrashTorn,  // like kCrash, but operation k, when a write, only writes its first half
  kDiskFull,   // from operation k, every write that would grow a file fails with "le disque est plein"
};

class FaultEnv : public Env {
 public:
  explicit FaultEnv(Env* base) : base_(base) {}

  // Arms a fault on the k-th (1-based) changing operation counted from now.
  void InjectAt(int k, Fault fault);
  // Counting from zero again, with no fault.
  void Heal();
  // Refuses to open files read-write, as a read-only folder or medium does.
  void set_read_only(bool read_only) { read_only_ = read_only; }
  // A disk with `bytes` left: a write that would grow the files by more
  // writes what fits, then fails with "le disque est plein", as a real one
  // does; a truncation or a removal gives the bytes back.
  void set_free_space(uint64_t bytes) { free_space_ = bytes; }
  uint64_t free_space() const { return free_space_; }

  int operations() const { return operations_; }
  int writes() const { return writes_; }
  int syncs() const { return syncs_; }
  bool cut_off() const { return cut_off_; }

  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status SyncDirectoryOf(const std::string& path) override;
  Status RenameOver(const std::string& from, const std::string& to) override;
  Result<FileIdentity> IdentityOf(const std::string& path) override { return base_->IdentityOf(path); }
  Result<std::string> FileBehind(const std::string& path) override { return base_->FileBehind(path); }
  Status CopyPermissions(const std::string& from, const std::string& to) override {
    return base_->CopyPermissions(from, to);
  }

 private:
  friend class FaultFile;
  enum class Verdict { kProceed, kFail, kTorn, kDiskFull };
  // Counts one changing operation and says what becomes of it.
  Verdict NextOperation(bool is_write);
  Status CutOffError() const;

  Env* base_;
  Fault fault_ = Fault::kNone;
  int fault_at_ = 0;
  int operations_ = 0;
  int writes_ = 0;
  int syncs_ = 0;
  bool cut_off_ = false;
  bool disk_full_ = false;
  bool read_only_ = false;
  uint64_t free_space_ = UINT64_MAX;  // no limit
};

}  // namespace zorpa::jet::testing
