#include "tools/zorpa-db/attached_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

jet::Status CannotOpen(const std::string& path, int error) {
  const std::string shown = jet::QuotedPath(path);
  switch (error) {
    case ENOENT:
    case ENOTDIR: return jet::Status::NotFound("le fichier " + shown + " n'existe pas");
    case ELOOP:
      return jet::Status::InvalidArgument(shown + " est un lien symbolique : donnez le chemin du fichier lui-même");
    case EACCES:
    case EPERM: return jet::Status::IoError("le fichier " + shown + " ne peut être lu : permission refusée");
    default: return jet::Status::IoError("le fichier " + shown + " ne peut être ouvert : " + std::strerror(error));
  }
}

std::string LastPart(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

jet::Result<FileToAttach> ReadFileToAttach(const std::string& path, uint64_t most_bytes) {
  const std::string shown = jet::QuotedPath(path);
  // O_NONBLOCK: a pipe or a device is refused below, not waited for here.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return CannotOpen(path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return CannotOpen(path, errno);
  if (S_ISDIR(st.st_mode)) return jet::Status::InvalidArgument(shown + " est un dossier, pas un fichier");
  if (!S_ISREG(st.st_mode)) return jet::Status::InvalidArgument(shown + " n'est pas un fichier ordinaire");
  if (uint64_t(st.st_size) > most_bytes)
    return jet::Status::InvalidArgument("le fichier " + shown + " est trop grand pour une pièce jointe (" +
                                        std::to_string(st.st_size) + " octets, au plus " +
                                        std::to_string(most_bytes) + ")");
  FileToAttach file;
  file.name = jet::Utf8ToUtf16(LastPart(path));
  file.content.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < file.content.size()) {
    ssize_t n = ::read(fd.get(), file.content.data() + done, file.content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return jet::Status::IoError("le fichier " + shown + " n'a pu être lu : " + std::strerror(errno));
    if (n == 0) return jet::Status::IoError("le fichier " + shown + " a raccourci pendant sa lecture");
    done += size_t(n);
  }
  uint8_t more;
  ssize_t n;
  do n = ::read(fd.get(), &more, 1);
  while (n < 0 && errno == EINTR);
  if (n > 0) return jet::Status::IoError("le fichier " + shown + " a grandi pendant sa lecture");
  return file;
}

}  // namespace zorpa::tool
