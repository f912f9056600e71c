// Colours of the window definition are 0x00BBGGRR; Qt wants red, green, blue.
#pragma once

#include <QColor>

#include "platform/window/window_definition.h"

namespace zorpa::platform {

inline QColor ToQColor(ColourRef c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace zorpa::platform
