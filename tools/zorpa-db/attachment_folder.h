// Where `zorpa-db pieces-jointes` puts the files it takes out of a table: one
// folder per row inside the folder it was given, each file under its own name.
// The names come from the database, which anyone may have written: each is
// made into a single file name of that folder, and every file is created
// through the folder's own descriptors, never by a path, so that no name and
// no link planted beside them can make a file appear anywhere else.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/status.h"

namespace zorpa::tool {

// The longest name a folder holds (NAME_MAX on Linux), in bytes.
inline constexpr size_t kLongestFileName = 255;

// `name` as one file name: no '/' or '\', no control character, no leading
// dot (neither "." nor ".." nor a hidden file), no trailing dot or space, at
// most kLongestFileName bytes of UTF-8 (the extension kept when it is cut).
// `fallback` when nothing is left.
std::string SafeFileName(std::u16string_view name, std::string_view fallback);

class AttachmentFolder {
 public:
  // The folder at `path`, made when it is missing.
  static jet::Result<std::unique_ptr<AttachmentFolder>> Open(const std::string& path);
  ~AttachmentFolder();
  AttachmentFolder(const AttachmentFolder&) = delete;
  AttachmentFolder& operator=(const AttachmentFolder&) = delete;

  // Writes `content` to ROW/FILE, both safe names (SafeFileName), making the
  // row's folder when it is missing. An existing file is never replaced, and
  // a ROW that is a link rather than a folder is refused; a file not written
  // whole is removed.
  jet::Status Write(std::string_view row, std::string_view file, jet::Bytes content) {
    return Write(std::vector<std::string>{std::string(row)}, file, content);
  }
  // The same in FOLDER/FOLDER…/FILE, each folder a safe name.
  jet::Status Write(const std::vector<std::string>& folders, std::string_view file, jet::Bytes content);

  const std::string& path() const { return path_; }

 private:
  AttachmentFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // The folder `name` inside the folder open as `parent`, made when missing.
  jet::Result<int> OpenFolderIn(int parent, const std::string& name, const std::string& shown);

  std::string path_;
  int fd_;
};

}  // namespace zorpa::tool
