// The file `zorpa-db pieces-jointes --ajouter` or `--remplacer` puts into a
// database. It is read only when it is what it seems: a regular file named
// by the path itself, not a link to another one (the link's target would go
// into the database under the link's name), nor a device or a pipe that
// could give without end or block; and its size is checked before a byte of
// it is read, so that a file too big for a long value is refused up front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/base/status.h"

namespace zorpa::tool {

struct FileToAttach {
  std::u16string name;  // the last part of the path, as the attachment is named
  std::vector<uint8_t> content;
};

// The file at `path`, at most `most_bytes` long; a clear French refusal
// naming the path otherwise (missing, unreadable, a link, not a file, too big).
jet::Result<FileToAttach> ReadFileToAttach(const std::string& path, uint64_t most_bytes);

}  // namespace zorpa::tool
