#include "platform/jet/file/lock_file.h"

#include <cstdlib>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/shared_access.h"

namespace zorpa::jet {
namespace {

// Names are cut to what an entry holds, never in the middle of a UTF-8 character.
std::string FitName(std::string name) {
  if (name.size() <= LockFileLayout::kNameSize) return name;
  size_t end = LockFileLayout::kNameSize;
  while (end > 0 && (uint8_t(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// The opening and the removal of the lock file exclude each other through a
// lock on the database file: shared while opening, exclusive while removing.
Status HoldOpeningLock(File* database) {
  // (The caller names the lock file in its Busy.)
  return WaitForLock(database, /*exclusive=*/false, PagerLocks::kLockFileOffset, "");
}

Result<std::unique_ptr<File>> OpenOrCreate(Env* env, const std::string& path, bool create) {
  Result<std::unique_ptr<File>> file = env->Open(path, OpenMode::kReadWrite);
  if (file.ok() || file.status().code() != Code::kNotFound || !create) return file;
  file = env->Open(path, OpenMode::kCreateNew);
  // Someone else made it between our two tries.
  if (!file.ok() && file.status().code() == Code::kInvalidArgument) file = env->Open(path, OpenMode::kReadWrite);
  return file;
}

Result<int> TakeFreeSlot(File* file) {
  for (int n = 0; n < LockFileLayout::kMaxEntries; ++n) {
    Status s = file->TryLockExclusive(LockFileLayout::kFirstSlot + uint64_t(n), 1);
    if (s.ok()) return n;
    if (s.code() != Code::kBusy) return s;
  }
  return Status::Busy("les " + std::to_string(LockFileLayout::kMaxEntries) +
                      " places du fichier de verrouillage sont prises : trop d'utilisateurs ont la base ouverte");
}

Status WriteEntry(File* file, int slot) {
  std::vector<uint8_t> entry(LockFileLayout::kEntrySize, 0);
  std::string computer = FitName(ComputerName()), user = FitName(UserName());
  std::copy(computer.begin(), computer.end(), entry.begin());
  std::copy(user.begin(), user.end(), entry.begin() + LockFileLayout::kNameSize);
  return file->WriteAt(uint64_t(slot) * LockFileLayout::kEntrySize, entry.data(), entry.size());
}

}  // namespace

std::string LockFilePathFor(const std::string& database_path) {
  size_t slash = database_path.find_last_of("/\\");
  size_t dot = database_path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return database_path + ".ldb";
  return database_path.substr(0, dot) + ".ldb";
}

std::string ComputerName() {
#ifdef _WIN32
  const char* name = std::getenv("COMPUTERNAME");
  return name ? name : "";
#else
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

std::string UserName() {
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"})
    if (const char* name = std::getenv(variable); name && *name) return name;
  // Jet's own name for a user when security is not set up.
  return "Admin";
}

Result<std::unique_ptr<LockFile>> LockFile::Open(Env* env, File* database, const std::string& database_path,
                                                 bool create) {
  const std::string path = LockFilePathFor(database_path);
  Status held = HoldOpeningLock(database);
  if (!held.ok())
    return held.code() == Code::kBusy
               ? Status::Busy("le fichier de verrouillage « " + path + " » reste pris par un autre programme")
               : held;
  Result<std::unique_ptr<LockFile>> opened = [&]() -> Result<std::unique_ptr<LockFile>> {
    Result<std::unique_ptr<File>> file = OpenOrCreate(env, path, create);
    if (file.ok()) {
      ZORPA_ASSIGN_OR_RETURN(int slot, TakeFreeSlot(file->get()));
      // The names only tell people who is connected: failing to write them
      // does not stop anyone.
      (void)WriteEntry(file->get(), slot);
      return std::unique_ptr<LockFile>(new LockFile(env, std::move(file).value(), path, slot));
    }
    if (file.status().code() != Code::kReadOnly) return file.status();
    // A lock file we may only read still gives us the change counter.
    Result<std::unique_ptr<File>> read_only = env->Open(path, OpenMode::kReadOnly);
    if (!read_only.ok() && read_only.status().code() == Code::kNotFound) {
      // None there, and none could be made: the folder is what is read-only.
      const size_t slash = path.find_last_of('/');
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      return Status::ReadOnly("le dossier « " + folder + " » est en lecture seule : le fichier de verrouillage « " +
                              path + " » ne peut pas y être créé");
    }
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> reading, std::move(read_only));
    ZORPA_RETURN_IF_ERROR(reading->TryLockShared(LockFileLayout::kGuest, 1));
    return std::unique_ptr<LockFile>(new LockFile(env, std::move(reading), path, -1));
  }();
  (void)database->Unlock(PagerLocks::kLockFileOffset, PagerLocks::kLength);
  return opened;
}

Result<uint64_t> LockFile::ReadCounter() {
  uint8_t bytes[8];
  ZORPA_ASSIGN_OR_RETURN(uint64_t size, file_->Size());
  if (size < LockFileLayout::kCounterOffset + 8) return uint64_t(0);
  ZORPA_RETURN_IF_ERROR(file_->ReadAt(LockFileLayout::kCounterOffset, 8, bytes));
  return U64(Bytes(bytes, 8), 0);
}

Status LockFile::WriteCounter(uint64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, value);
  return file_->WriteAt(LockFileLayout::kCounterOffset, bytes, 8);
}

Result<bool> LockFile::OthersUsing() const {
  if (!file_) return false;
  // A byte we can take is nobody's; ours (our entry, or the guest's place we
  // hold ourselves) is not tried, as taking and leaving it would drop our own lock.
  auto taken_by_another = [&](uint64_t byte) -> Result<bool> {
    Status s = file_->TryLockExclusive(byte, 1);
    if (s.code() == Code::kBusy) return true;
    ZORPA_RETURN_IF_ERROR(s);
    ZORPA_RETURN_IF_ERROR(file_->Unlock(byte, 1));
    return false;
  };
  for (int n = 0; n < LockFileLayout::kMaxEntries; ++n) {
    if (n == slot_) continue;
    ZORPA_ASSIGN_OR_RETURN(bool taken, taken_by_another(LockFileLayout::kFirstSlot + uint64_t(n)));
    if (taken) return true;
  }
  if (slot_ < 0) return false;
  return taken_by_another(LockFileLayout::kGuest);
}

void LockFile::Close(File* database) {
  if (!file_) return;
  // Removing needs the opening lock exclusive (nobody half way through opening)
  // and every entry free but ours.
  if (database && database->TryLockExclusive(PagerLocks::kLockFileOffset, PagerLocks::kLength).ok()) {
    if (slot_ >= 0 &&
        file_->TryLockExclusive(LockFileLayout::kFirstSlot, uint64_t(LockFileLayout::kMaxEntries) + 1).ok())
      (void)env_->Remove(path_);
    file_.reset();
    (void)database->Unlock(PagerLocks::kLockFileOffset, PagerLocks::kLength);
    return;
  }
  file_.reset();
}

LockFile::~LockFile() { Close(nullptr); }

}  // namespace zorpa::jet
