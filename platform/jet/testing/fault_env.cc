#include "platform/jet/testing/fault_env.h"

#include "platform/jet/base/quoted.h"

namespace zorpa::jet::testing {

class FaultFile : public File {
 public:
  FaultFile(FaultEnv* env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {}

  Status ReadAt(uint64_t offset, size_t n, uint8_t* out) override {
    if (env_->cut_off_) return env_->CutOffError();
    return base_->ReadAt(offset, n, out);
  }

  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    if (env_->cut_off_) return env_->CutOffError();
    switch (env_->NextOperation(/*is_write=*/true)) {
      case FaultEnv::Verdict::kProceed: break;
      case FaultEnv::Verdict::kFail: return Status::IoError("écriture impossible (panne simulée)");
      case FaultEnv::Verdict::kTorn:
        (void)base_->WriteAt(offset, data, n / 2);
        return env_->CutOffError();
      case FaultEnv::Verdict::kDiskFull: {
        Result<uint64_t> size = base_->Size();
        if (!size.ok()) return size.status();
        if (offset + n > *size) return Status::IoError("le disque est plein : écriture impossible (panne simulée)");
        break;
      }
    }
    return WithinFreeSpace(offset, data, n);
  }

  Status Sync() override { return Changing(/*is_write=*/false, [&] { return base_->Sync(); }); }
  Status Truncate(uint64_t size) override {
    return Changing(/*is_write=*/true, [&] {
      Result<uint64_t> before = base_->Size();
      ZORPA_RETURN_IF_ERROR(base_->Truncate(size));
      if (before.ok() && *before > size && env_->free_space_ != UINT64_MAX) env_->free_space_ += *before - size;
      return Status::Ok();
    });
  }

  Result<uint64_t> Size() override {
    if (env_->cut_off_) return env_->CutOffError();
    return base_->Size();
  }
  Status TryLockShared(uint64_t offset, uint64_t length) override { return base_->TryLockShared(offset, length); }
  Status TryLockExclusive(uint64_t offset, uint64_t length) override { return base_->TryLockExclusive(offset, length); }
  Status Unlock(uint64_t offset, uint64_t length) override { return base_->Unlock(offset, length); }
  Result<FileIdentity> Identity() override { return base_->Identity(); }

 private:
  template <typename Operation>
  Status Changing(bool is_write, Operation operation) {
    if (env_->cut_off_) return env_->CutOffError();
    FaultEnv::Verdict verdict = env_->NextOperation(is_write);
    if (verdict == FaultEnv::Verdict::kFail) return Status::IoError("opération impossible (panne simulée)");
    Status s = operation();
    // A torn truncation or sync does not mean anything: the crash comes right after it.
    if (verdict == FaultEnv::Verdict::kTorn) return env_->CutOffError();
    return s;
  }

  // The write, or what of it the disk's room takes before it is full.
  Status WithinFreeSpace(uint64_t offset, const uint8_t* data, size_t n) {
    uint64_t& room = env_->free_space_;
    if (room == UINT64_MAX) return base_->WriteAt(offset, data, n);
    ZORPA_ASSIGN_OR_RETURN(uint64_t size, base_->Size());
    const uint64_t end = offset + n;
    const uint64_t growth = end > size ? end - size : 0;
    if (growth <= room) {
      room -= growth;
      return base_->WriteAt(offset, data, n);
    }
    const uint64_t fits_end = size + room;
    if (offset < fits_end) (void)base_->WriteAt(offset, data, size_t(fits_end - offset));
    room = 0;
    return Status::IoError("le disque est plein : écriture impossible (disque simulé)");
  }

  FaultEnv* env_;
  std::unique_ptr<File> base_;
};

void FaultEnv::InjectAt(int k, Fault fault) {
  Heal();
  fault_at_ = k;
  fault_ = fault;
}

void FaultEnv::Heal() {
  fault_ = Fault::kNone;
  fault_at_ = 0;
  operations_ = writes_ = syncs_ = 0;
  cut_off_ = disk_full_ = false;
}

FaultEnv::Verdict FaultEnv::NextOperation(bool is_write) {
  ++operations_;
  (is_write ? writes_ : syncs_)++;
  if (operations_ == fault_at_) {
    switch (fault_) {
      case Fault::kNone: break;
      case Fault::kFailOne: return Verdict::kFail;
      case Fault::kCrash: cut_off_ = true; return Verdict::kProceed;
      case Fault::kCrashTorn: cut_off_ = true; return is_write ? Verdict::kTorn : Verdict::kProceed;
      case Fault::kDiskFull: disk_full_ = true; break;
    }
  }
  if (disk_full_ && is_write) return Verdict::kDiskFull;
  return Verdict::kProceed;
}

Status FaultEnv::CutOffError() const { return Status::IoError("plus aucune entrée-sortie possible (coupure simulée)"); }

Result<std::unique_ptr<File>> FaultEnv::Open(const std::string& path, OpenMode mode) {
  if (cut_off_) return CutOffError();
  if (read_only_ && mode != OpenMode::kReadOnly)
    return Status::ReadOnly("accès refusé au fichier " + QuotedPath(path) + " : lecture seule (simulée)");
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> file, base_->Open(path, mode));
  return std::unique_ptr<File>(new FaultFile(this, std::move(file)));
}

bool FaultEnv::Exists(const std::string& path) { return !cut_off_ && base_->Exists(path); }

Status FaultEnv::Remove(const std::string& path) {
  if (cut_off_) return CutOffError();
  Verdict verdict = NextOperation(/*is_write=*/true);
  if (verdict == Verdict::kFail) return Status::IoError("suppression impossible (panne simulée)");
  uint64_t freed = 0;
  if (Result<std::unique_ptr<File>> file = base_->Open(path, OpenMode::kReadOnly); file.ok())
    if (Result<uint64_t> size = (*file)->Size(); size.ok()) freed = *size;
  Status s = base_->Remove(path);
  if (s.ok() && free_space_ != UINT64_MAX) free_space_ += freed;
  return verdict == Verdict::kTorn ? CutOffError() : s;
}

Status FaultEnv::RenameOver(const std::string& from, const std::string& to) {
  if (cut_off_) return CutOffError();
  Verdict verdict = NextOperation(/*is_write=*/true);
  if (verdict == Verdict::kFail) return Status::IoError("renommage impossible (panne simulée)");
  Status s = base_->RenameOver(from, to);
  return verdict == Verdict::kTorn ? CutOffError() : s;
}

Status FaultEnv::SyncDirectoryOf(const std::string& path) {
  if (cut_off_) return CutOffError();
  Verdict verdict = NextOperation(/*is_write=*/false);
  if (verdict == Verdict::kFail) return Status::IoError("synchronisation du dossier impossible (panne simulée)");
  return base_->SyncDirectoryOf(path);
}

}  // namespace zorpa::jet::testing
