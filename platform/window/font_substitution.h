// The window was designed with "MS Sans Serif", which a Linux desktop does not
// have: the nearest installed face stands in for it, sizes and weights kept.
#pragma once

#include <QFont>
#include <QString>

#include "platform/window/window_definition.h"

namespace zorpa::platform {

// The installed face that stands for `face` ("MS Sans Serif" → Liberation Sans,
// else DejaVu Sans); other faces are returned as they are.
QString SubstituteFace(std::string_view face);

QFont ToQFont(const FontDefinition& font);

}  // namespace zorpa::platform
