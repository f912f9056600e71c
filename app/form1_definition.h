// The window Form1 as it was drawn: its sixteen controls, their places and
// sizes in twips, colours, fonts and focus order; and its data settings.
#pragma once

#include "platform/window/window_definition.h"

namespace zorpa::app {

const platform::FormDefinition& Form1Definition();

}  // namespace zorpa::app
