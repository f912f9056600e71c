// Form1 made from its definition, with each button's Click routed to its
// command.
#pragma once

#include <memory>
#include <string>

#include "platform/window/form.h"

namespace zorpa::app {

std::unique_ptr<platform::Form> CreateForm1(platform::FormServices services = {});

// The example the window offers at its first start, the same as `zorpa-db
// demo`, at `path`: its folder is made when the desktop has none yet, and a
// file already there is never replaced.
jet::Status CreateExampleDatabase(const std::string& path);

}  // namespace zorpa::app
