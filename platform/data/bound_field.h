// A field that shows one column of the current record as text and takes the
// user's typing; the data control writes and reads it through this.
#pragma once

#include <string>

namespace zorpa::platform {

class BoundField {
 public:
  virtual ~BoundField() = default;
  virtual std::u16string Text() const = 0;
  virtual void SetText(const std::u16string& text) = 0;
};

}  // namespace zorpa::platform
