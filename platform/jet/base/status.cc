#include "platform/jet/base/status.h"

namespace zorpa::jet {

Status Status::WithContext(const std::string& context) const {
  if (ok()) return *this;
  return Status(code_, context + " : " + message_, jet_error_);
}

}  // namespace zorpa::jet
