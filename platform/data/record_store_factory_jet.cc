// The data control's store on the engine: the file opened for reading and
// writing, other programs free to open it too.
#include "platform/data/jet_record_store.h"

namespace zorpa::platform {

Result<std::unique_ptr<RecordStore>> OpenRecordStore(const std::string& path, const jet::PasswordPrompt& password) {
  jet::OpenOptions options;
  options.read_only = false;
  options.password = password;
  Result<std::unique_ptr<jet::Database>> opened = jet::Database::Open(path, options);
  if (!opened.ok() && opened.status().code() == jet::Code::kReadOnly) {
    // A file we may not write is still shown; saving will say why it cannot.
    // Writing is refused before the password is asked (a file or a folder we
    // may not write): the reading opening asks it, once.
    options.read_only = true;
    opened = jet::Database::Open(path, options);
  }
  if (!opened.ok()) return opened.status();
  std::unique_ptr<jet::Database> db = std::move(opened).value();
  return std::unique_ptr<RecordStore>(new JetRecordStore(std::move(db)));
}

}  // namespace zorpa::platform
