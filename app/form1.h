// Form1 made from its definition, with each button's Click routed to its
// command.
#pragma once

#include <memory>

#include "platform/window/form.h"

namespace zorpa::app {

std::unique_ptr<platform::Form> CreateForm1(platform::FormServices services = {});

}  // namespace zorpa::app
