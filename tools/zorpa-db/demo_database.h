// The example database of products that `zorpa-db demo` writes and that the window offers to
// make when it finds no file: the table the window shows, filled with French sample products (a
// quarter of them rice), small for trying the program out or large for measuring it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/base/status.h"
#include "platform/jet/db/database_creator.h"

namespace zorpa::tool {

inline constexpr int64_t kDemoRows = 12;

// Makes the example at `path`, never over a file already there (it is then refused, and left as
// it was). The file is written under a name of its own beside `path` and given its name once
// whole: a demo cut short leaves no half-made file under the name asked for.
// `create` chooses the file's format (Jet 4 by default, or an .accdb).
jet::Status CreateDemoDatabase(const std::string& path, const jet::CreateOptions& create = {},
                               int64_t rows = kDemoRows);

}  // namespace zorpa::tool
