#include "tools/zorpa-db/attachment_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

bool IsSeparatorOrControl(char16_t c) { return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F; }

// The bytes before `limit`, not cutting a UTF-8 character in two.
size_t Utf8Cut(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s.size();
  while (limit > 0 && (uint8_t(s[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

std::string ShortenedKeepingExtension(const std::string& name) {
  if (name.size() <= kLongestFileName) return name;
  size_t dot = name.rfind('.');
  std::string extension = (dot != std::string::npos && name.size() - dot <= 16) ? name.substr(dot) : "";
  return name.substr(0, Utf8Cut(name, kLongestFileName - extension.size())) + extension;
}

// One name of a folder: not empty, no separator, neither "." nor "..".
bool IsOneName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

std::string SafeFileName(std::u16string_view name, std::string_view fallback) {
  std::u16string cleaned;
  for (char16_t c : name) cleaned.push_back(IsSeparatorOrControl(c) ? u'_' : c);
  size_t first = cleaned.find_first_not_of(u". ");
  size_t last = cleaned.find_last_not_of(u". ");
  if (first == std::u16string::npos) return std::string(fallback);
  std::string safe = ShortenedKeepingExtension(jet::Utf16ToUtf8(cleaned.substr(first, last - first + 1)));
  return safe.empty() ? std::string(fallback) : safe;
}

jet::Result<std::unique_ptr<AttachmentFolder>> AttachmentFolder::Open(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return jet::Status::IoError("le dossier " + jet::QuotedPath(path) + " ne peut être créé : " + std::strerror(errno));
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return jet::Status::IoError("le dossier " + jet::QuotedPath(path) + " ne peut être ouvert : " + std::strerror(errno));
  return std::unique_ptr<AttachmentFolder>(new AttachmentFolder(path, fd));
}

AttachmentFolder::~AttachmentFolder() { ::close(fd_); }

jet::Result<int> AttachmentFolder::OpenFolderIn(int parent, const std::string& name, const std::string& shown) {
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
    return jet::Status::IoError("le dossier " + jet::QuotedPath(shown) + " ne peut être créé : " + std::strerror(errno));
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return jet::Status::IoError(jet::QuotedPath(shown) + " n'est pas un dossier où écrire : " + std::strerror(errno));
  return fd;
}

jet::Status AttachmentFolder::Write(const std::vector<std::string>& folders, std::string_view file,
                                   jet::Bytes content) {
  std::string shown = path_;
  for (const std::string& f : folders) shown += "/" + f;
  const std::string where = jet::QuotedPath(shown + "/" + std::string(file));
  if (folders.empty() || !IsOneName(file) || !std::all_of(folders.begin(), folders.end(), IsOneName))
    return jet::Status::InvalidArgument("nom de fichier refusé : " + where);
  int folder = fd_;
  std::string walked = path_;
  for (const std::string& f : folders) {
    walked += "/" + f;
    jet::Result<int> next = OpenFolderIn(folder, f, walked);
    if (folder != fd_) ::close(folder);
    if (!next.ok()) return next.status();
    folder = *next;
  }
  const std::string name(file);
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    ::close(folder);
    if (error == EEXIST) return jet::Status::Conflict("le fichier " + where + " existe déjà : il n'est pas remplacé");
    return jet::Status::IoError("le fichier " + where + " ne peut être créé : " + std::strerror(error));
  }
  size_t written = 0;
  int error = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    written += size_t(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlinkat(folder, name.c_str(), 0);
  ::close(folder);
  if (error == ENOSPC) return jet::Status::IoError("le disque est plein : " + where + " n'est pas écrit");
  if (error != 0) return jet::Status::IoError("le fichier " + where + " n'a pu être écrit : " + std::strerror(error));
  return jet::Status::Ok();
}

}  // namespace zorpa::tool
