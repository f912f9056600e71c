// Stands in for the engine's store until it is wired in: the window opens with
// empty fields and says why.
#include "platform/data/record_store.h"

namespace zorpa::platform {

Result<std::unique_ptr<RecordStore>> OpenRecordStore(const std::string& path) {
  return Status::NotSupported("impossible d'ouvrir « " + path + " » : moteur pas encore branché");
}

}  // namespace zorpa::platform
