#include "platform/jet/file/hot_journal.h"

#include "platform/jet/file/shared_access.h"

namespace zorpa::jet {

Result<JournalState> PlayBackForReaders(File* journal, File* database) {
  ZORPA_ASSIGN_OR_RETURN(JournalState state, RecoverFromJournal(journal, database, /*dry_run=*/true));
  // An idle or torn journal asks for nothing: no need to read it again.
  if (state == JournalState::kEmpty || state == JournalState::kIncomplete) return state;
  if (state != JournalState::kPlayedBack) return RecoverFromJournal(journal, database);
  ZORPA_RETURN_IF_ERROR(jet::LockOutReaders(database, kReadersBusyMessage));
  Result<JournalState> played = RecoverFromJournal(journal, database);
  jet::LetReadersIn(database);
  return played;
}

Result<std::unique_ptr<File>> OpenLeftoverJournal(Env* env, const std::string& path) {
  Result<std::unique_ptr<File>> journal = env->Open(path, OpenMode::kReadWrite);
  if (journal.ok() || journal.status().code() != Code::kReadOnly) return journal;
  return env->Open(path, OpenMode::kReadOnly);
}

namespace {

// With the write lock held: nobody commits, so whatever the journal says is
// stale. Puts the file back if needed, clears the journal, and removes it
// when no other pager keeps it open.
Status SettleLeftoverJournal(Env* env, File* database, const std::string& journal_path) {
  Result<std::unique_ptr<File>> journal = OpenLeftoverJournal(env, journal_path);
  if (!journal.ok()) return journal.status().code() == Code::kNotFound ? Status::Ok() : journal.status();
  ZORPA_ASSIGN_OR_RETURN(JournalState state, PlayBackForReaders(journal->get(), database));
  // A journal left full after a playback is harmless (playing it again gives the
  // same file), so failing to clear or remove it is not an error.
  if (state != JournalState::kEmpty) (void)ClearJournal(journal->get());
  journal->reset();
  if (database->TryLockExclusive(PagerLocks::kJournalUserOffset, PagerLocks::kLength).ok()) {
    (void)env->Remove(journal_path);
    (void)database->Unlock(PagerLocks::kJournalUserOffset, PagerLocks::kLength);
  }
  return Status::Ok();
}

// A read-only opening cannot put the file back; it can only say so.
Status CheckLeftoverJournalReadOnly(Env* env, const std::string& path) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> database, env->Open(path, OpenMode::kReadOnly));
  // A writer at work holds its lock: the journal is its own, not a leftover.
  if (!database->TryLockShared(PagerLocks::kWriteOffset, PagerLocks::kLength).ok()) return Status::Ok();
  Result<std::unique_ptr<File>> journal = env->Open(JournalPathFor(path), OpenMode::kReadOnly);
  if (!journal.ok()) return journal.status().code() == Code::kNotFound ? Status::Ok() : journal.status();
  // (The shared lock goes when `database` is closed.)
  ZORPA_ASSIGN_OR_RETURN(JournalState state, RecoverFromJournal(journal->get(), database.get(), /*dry_run=*/true));
  if (state != JournalState::kPlayedBack) return Status::Ok();
  return Status::ReadOnly("la base « " + path +
                          " » doit être remise en état après une modification interrompue (journal « " +
                          JournalPathFor(path) + " »), mais le fichier ne peut pas être écrit : "
                          "ouvrez-la une fois avec le droit d'écriture");
}

}  // namespace

Status RecoverLeftoverJournal(Env* env, const std::string& path, OpenMode mode) {
  const std::string journal_path = JournalPathFor(path);
  if (!env->Exists(journal_path)) return Status::Ok();
  // Even a read-only opening puts the file back first: otherwise it would read
  // half a commit.
  Result<std::unique_ptr<File>> database = env->Open(path, OpenMode::kReadWrite);
  if (!database.ok()) {
    if (mode == OpenMode::kReadOnly && database.status().code() == Code::kReadOnly)
      return CheckLeftoverJournalReadOnly(env, path);
    return database.status();
  }
  Status locked = (*database)->TryLockExclusive(PagerLocks::kWriteOffset, PagerLocks::kLength);
  // Busy: another program is writing, and the journal is its own (its
  // BeginWrite put back any older one); it will finish or undo the commit
  // itself. A program that dies lets go of the lock at once, so there is no
  // need to wait.
  if (locked.code() == Code::kBusy) return Status::Ok();
  ZORPA_RETURN_IF_ERROR(locked);
  Status settled = SettleLeftoverJournal(env, database->get(), journal_path);
  (void)(*database)->Unlock(PagerLocks::kWriteOffset, PagerLocks::kLength);
  if (!settled.ok()) return settled.WithContext("« " + path + " »");
  return Status::Ok();
}

}  // namespace zorpa::jet
