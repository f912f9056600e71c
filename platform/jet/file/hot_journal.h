// A journal left beside a database by a commit cut short (its program died,
// or the machine stopped) is hot: until it is played back, the file holds part
// of that commit. Found and settled here, at opening and whenever the pager
// meets one (docs/journal.md); the journal's own format is journal.h.
#pragma once

#include <memory>
#include <string>

#include "platform/jet/file/env.h"
#include "platform/jet/file/journal.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Plays `journal` back into `database` when it holds a commit cut short,
// keeping readers out while pages are put back.
Result<JournalState> PlayBackForReaders(File* journal, File* database);

// Opens a journal to clear or play back; read-only when the folder forbids more.
Result<std::unique_ptr<File>> OpenLeftoverJournal(Env* env, const std::string& path);

// Before a pager reads the file at `path`: a leftover journal is played back
// and removed (even for a read-only opening, which would otherwise read half a
// commit). Nothing to do while another program writes: the journal is its own.
// A read-only file that needs it is refused with the reason.
Status RecoverLeftoverJournal(Env* env, const std::string& path, OpenMode mode);

}  // namespace zorpa::jet
