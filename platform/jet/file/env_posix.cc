// The real environment: POSIX files and fcntl byte-range locks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/file/env.h"

namespace zorpa::jet {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }

  Status ReadAt(uint64_t offset, size_t n, uint8_t* out) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, out + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Status::IoError("lecture impossible dans « " + path_ + " » : " + ErrnoText(errno));
      if (r == 0) return Status::Corrupt("le fichier « " + path_ + " » est plus court que prévu (tronqué ?)");
      done += size_t(r);
    }
    return Status::Ok();
  }

  // One system call for a run of pages, straight into their buffers.
  Status ReadBlocksAt(uint64_t offset, size_t size, uint8_t* const* outs, size_t count) override {
    std::vector<iovec> parts;
    for (size_t first = 0; first < count;) {
      const size_t n = std::min<size_t>(count - first, IOV_MAX);
      parts.resize(n);
      for (size_t i = 0; i < n; ++i) parts[i] = iovec{outs[first + i], size};
      ssize_t r;
      do r = ::preadv(fd_, parts.data(), int(n), off_t(offset + first * size));
      while (r < 0 && errno == EINTR);
      if (r < 0) return Status::IoError("lecture impossible dans « " + path_ + " » : " + ErrnoText(errno));
      // A short read: the rest block by block, which tells a file cut short.
      const size_t whole = size_t(r) / size, part = size_t(r) % size;
      if (whole < n) {
        const uint64_t at = offset + (first + whole) * size;
        ZORPA_RETURN_IF_ERROR(ReadAt(at + part, size - part, outs[first + whole] + part));
        for (size_t i = whole + 1; i < n; ++i) ZORPA_RETURN_IF_ERROR(ReadAt(offset + (first + i) * size, size, outs[first + i]));
      }
      first += n;
    }
    return Status::Ok();
  }

  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, data + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        if (errno == ENOSPC) return Status::IoError("le disque est plein : écriture impossible dans « " + path_ + " »");
        return Status::IoError("écriture impossible dans « " + path_ + " » : " + ErrnoText(errno));
      }
      done += size_t(r);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (::fdatasync(fd_) != 0) return Status::IoError("synchronisation impossible de « " + path_ + " » : " + ErrnoText(errno));
    return Status::Ok();
  }

  Result<uint64_t> Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::IoError("taille inconnue pour « " + path_ + " » : " + ErrnoText(errno));
    return uint64_t(st.st_size);
  }

  Status Truncate(uint64_t size) override {
    if (::ftruncate(fd_, off_t(size)) != 0) return Status::IoError("impossible de raccourcir « " + path_ + " » : " + ErrnoText(errno));
    return Status::Ok();
  }

  Result<FileIdentity> Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::IoError("état inconnu pour « " + path_ + " » : " + ErrnoText(errno));
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_nlink)};
  }

  Status TryLockShared(uint64_t offset, uint64_t length) override { return Lock(F_RDLCK, offset, length); }
  Status TryLockExclusive(uint64_t offset, uint64_t length) override { return Lock(F_WRLCK, offset, length); }
  Status Unlock(uint64_t offset, uint64_t length) override { return Lock(F_UNLCK, offset, length); }

 private:
  Status Lock(short type, uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    // Open-file-description locks are per open file, not per process, so two
    // handles in one process exclude each other like two processes do.
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return Status::Ok();
    if (errno == EAGAIN || errno == EACCES) return Status::Busy("le fichier « " + path_ + " » est verrouillé par un autre programme");
    return Status::IoError("verrouillage impossible de « " + path_ + " » : " + ErrnoText(errno));
  }

  int fd_;
  std::string path_;
};

class PosixEnv : public Env {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadOnly: flags |= O_RDONLY; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
      case OpenMode::kCreateOrTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) return Status::NotFound("le fichier « " + path + " » est introuvable", errors::kFileNotFound);
      if (err == EEXIST) return Status::InvalidArgument("le fichier « " + path + " » existe déjà");
      if (err == EACCES || err == EROFS || err == EPERM)
        return Status::ReadOnly("accès refusé au fichier « " + path + " » : " + ErrnoText(err));
      return Status::IoError("ouverture impossible de « " + path + " » : " + ErrnoText(err));
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Status::InvalidArgument("« " + path + " » est un dossier, pas un fichier");
    }
    return std::unique_ptr<File>(new PosixFile(fd, path));
  }

  bool Exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }

  Result<FileIdentity> IdentityOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT)
        return Status::NotFound("le fichier « " + path + " » est introuvable", errors::kFileNotFound);
      return Status::IoError("état inconnu pour « " + path + " » : " + ErrnoText(errno));
    }
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_nlink)};
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Status::IoError("suppression impossible de « " + path + " » : " + ErrnoText(errno));
    return Status::Ok();
  }

  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::Ok();
    if (errno == EEXIST) return Status::InvalidArgument("le fichier « " + to + " » existe déjà : il n'est pas remplacé");
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return Status::IoError("impossible de nommer « " + from + " » « " + to + " » : " + ErrnoText(errno));
    // A file system that cannot rename so: a second name, then the first one
    // removed (link refuses a name in use).
    if (::link(from.c_str(), to.c_str()) != 0) {
      const int err = errno;
      if (err == EEXIST) return Status::InvalidArgument("le fichier « " + to + " » existe déjà : il n'est pas remplacé");
      return Status::IoError("impossible de nommer « " + from + " » « " + to + " » : " + ErrnoText(err));
    }
    if (::unlink(from.c_str()) != 0)
      return Status::IoError("suppression impossible de « " + from + " » : " + ErrnoText(errno));
    return Status::Ok();
  }

  Status CopyPermissions(const std::string& from, const std::string& to) override {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0)
      return Status::IoError("impossible de lire les droits de « " + from + " » : " + ErrnoText(errno));
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0)
      return Status::IoError("impossible de donner à « " + to + " » les droits de « " + from + " » : " + ErrnoText(errno));
    return Status::Ok();
  }

  Status RenameOver(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
    return Status::IoError("impossible de remplacer « " + to + " » par « " + from + " » : " + ErrnoText(errno));
  }

  Result<std::string> FileBehind(const std::string& path) override {
    // A path that is no link is kept as written, for the messages that name it;
    // links among its folders name the same folder for every program.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
      if (errno == ENOENT) return Status::NotFound("le fichier « " + path + " » est introuvable", errors::kFileNotFound);
      return Status::IoError("chemin introuvable pour « " + path + " » : " + ErrnoText(errno));
    }
    return std::string(resolved.get());
  }

  Status SyncDirectoryOf(const std::string& path) override {
    std::string dir = ".";
    if (auto slash = path.find_last_of('/'); slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::IoError("dossier inaccessible « " + dir + " » : " + ErrnoText(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) return Status::IoError("synchronisation impossible du dossier « " + dir + " » : " + ErrnoText(err));
    return Status::Ok();
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

}  // namespace zorpa::jet
