// File I/O behind an interface, so that tests can fail or cut off any read,
// write or sync. The real one uses pread/pwrite/fsync/fcntl.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Which file an open file, or the one a path names, is: the same device and
// inode mean the same file. `links` is 0 once the file was deleted.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t links = 1;
};

class File {
 public:
  virtual ~File() = default;
  // Reads exactly n bytes at offset; a short read is an error. Reads may
  // come from several threads at once (a query's workers); every other call
  // comes from one thread at a time.
  virtual Status ReadAt(uint64_t offset, size_t n, uint8_t* out) = 0;
  // Reads `count` blocks of `size` bytes that follow each other from offset
  // on, each into its own buffer; the same rules as ReadAt.
  virtual Status ReadBlocksAt(uint64_t offset, size_t size, uint8_t* const* outs, size_t count) {
    for (size_t i = 0; i < count; ++i) ZORPA_RETURN_IF_ERROR(ReadAt(offset + i * size, size, outs[i]));
    return Status::Ok();
  }
  virtual Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) = 0;
  virtual Status Sync() = 0;
  virtual Result<uint64_t> Size() = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Byte-range locks (advisory, fcntl-style). Try* never wait.
  virtual Status TryLockShared(uint64_t offset, uint64_t length) = 0;
  virtual Status TryLockExclusive(uint64_t offset, uint64_t length) = 0;
  virtual Status Unlock(uint64_t offset, uint64_t length) = 0;
  // NotSupported where files have no identity to tell (memory files).
  virtual Result<FileIdentity> Identity() { return Status::NotSupported("identité de fichier inconnue"); }
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,       // the file must exist
  kCreateNew,       // fails if the file exists
  kCreateOrTruncate,
};

class Env {
 public:
  virtual ~Env() = default;
  virtual Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual Status Remove(const std::string& path) = 0;
  // Makes a created or removed directory entry durable.
  virtual Status SyncDirectoryOf(const std::string& path) = 0;
  // Gives the file `from` the name `to`, in one step, refused when `to` exists.
  virtual Status RenameNoReplace(const std::string& from, const std::string& to) {
    return Status::InvalidArgument("renommer « " + from + " » en « " + to + " » n'est pas possible ici");
  }
  // Gives the file `from` the name `to` in one step, replacing the file `to`
  // named: a reader of `to` sees the old file or the new one, never neither.
  virtual Status RenameOver(const std::string& from, const std::string& to) {
    return Status::InvalidArgument("remplacer « " + to + " » par « " + from + " » n'est pas possible ici");
  }
  // The path of the file `path` names, through every symbolic link: where a
  // file replaced by a new one must be renamed so that the link keeps naming
  // it, and beside which its journal and lock file are, whatever name each
  // program opened it by. `path` itself when it is no link.
  virtual Result<std::string> FileBehind(const std::string& path) { return path; }
  // Gives the file `to` the permission bits of the file `from`, so that a
  // file replaced by a new one stays open to those it was open to.
  virtual Status CopyPermissions(const std::string& from, const std::string& to) {
    (void)from;
    (void)to;
    return Status::Ok();
  }
  // The file `path` names now; NotFound when none does.
  virtual Result<FileIdentity> IdentityOf(const std::string& path) {
    (void)path;
    return Status::NotSupported("identité de fichier inconnue");
  }

  // The process-wide POSIX environment.
  static Env* Default();
};

}  // namespace zorpa::jet
