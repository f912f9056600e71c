#include "platform/jet/base/interruption.h"

namespace zorpa::jet {

Status Interrupted() { return Status::Cancelled("instruction interrompue (Ctrl-C)"); }

}  // namespace zorpa::jet
