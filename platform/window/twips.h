// Twips to device-independent pixels: 1440 twips to the inch, 96 pixels to
// the inch, so 15 twips a pixel. Qt scales pixels itself on dense screens.
#pragma once

#include <cmath>

namespace zorpa::platform {

constexpr int kTwipsPerPixel = 15;

inline int TwipsToPixels(int twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

}  // namespace zorpa::platform
