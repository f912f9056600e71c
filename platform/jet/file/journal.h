// The rollback journal kept beside a database ("produits.mdb-journal"): the
// original bytes of every page a commit is about to overwrite, written and
// synced before the database itself is touched. A journal left behind by a
// crash puts the database back as it was before that commit. Layout and the
// whole protocol: docs/journal.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/file/env.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

inline std::string JournalPathFor(const std::string& database_path) { return database_path + "-journal"; }

inline constexpr size_t kJournalHeaderSize = 64;
inline constexpr size_t kJournalRecordHeaderSize = 16;
inline constexpr uint32_t kJournalVersion = 1;

// What a journal says about its commit.
struct JournalHeader {
  uint32_t page_size = 0;
  uint64_t size_before = 0;   // the database's size in bytes before the commit
  uint64_t size_after = 0;    // ... and once the commit is done
  uint32_t record_count = 0;  // pages saved, each with its original bytes
  uint32_t salt = 0;          // differs for every commit: an older journal's records never pass for this one's
  uint64_t digest_after = 0;  // fingerprint of the commit's pages as they will be once written (see AfterDigest)
};

// One page saved in the journal: its number and its bytes before the commit.
struct JournalPage {
  uint32_t page_number;
  const uint8_t* original;  // page_size bytes
};

// A 64-bit checksum of bytes; `seed` chains several pieces together.
uint64_t Checksum64(const uint8_t* data, size_t n, uint64_t seed);

// Fingerprint of the database once a commit is done: its size, then the bytes of
// each saved page (in journal order) followed by those of each appended page.
// A leftover journal whose fingerprint matches the file belongs to a commit that
// finished, so it must not be played back.
class AfterDigest {
 public:
  explicit AfterDigest(uint64_t size_after);
  void AddPage(uint32_t page_number, const uint8_t* bytes, size_t page_size);
  uint64_t value() const { return value_; }

 private:
  uint64_t value_;
};

// The journal's bytes: header then records.
std::vector<uint8_t> EncodeJournal(const JournalHeader& header, const std::vector<JournalPage>& pages);

// Writes the journal from offset 0 in one write and syncs it. The database may
// be touched only after this succeeded. Bytes of a longer, older journal may stay
// after it: the header says how many records count, and their checksums carry
// the new salt. (Not cutting them keeps the file's size, hence the sync cheap.)
// With `journal_size` (the file's length as the caller knows it, updated), a
// journal too long for the file grows it ahead, with zeros, to
// JournalSizeFor: most later commits then fit, and their sync has only data
// to write, no new length or blocks. When that longer write is refused (a
// full disk), the journal is written at its own length instead.
Status WriteJournal(File* journal, const JournalHeader& header, const std::vector<JournalPage>& pages,
                    uint64_t* journal_size = nullptr);

// The length a journal file of `size` bytes is given when `needed` bytes do not
// fit: at least double, in whole 64 KB steps, at most 16 MB beyond the need.
uint64_t JournalSizeFor(uint64_t needed, uint64_t size);

// Marks the journal as done by zeroing its header in place, without a sync: a
// journal whose commit finished never needs to be read again (see docs/journal.md).
// `known_size`, when at least a header long, is the file's length as the caller
// last made it (which saves asking for it).
Status ClearJournal(File* journal, uint64_t known_size = 0);

// What Recover found in a journal.
enum class JournalState {
  kEmpty,       // no bytes or a zeroed header: an idle journal, nothing to do
  kIncomplete,  // torn or short: the crash came before the database was touched
  kFinished,    // complete, but its commit reached the database entirely
  kPlayedBack,  // complete and the commit was cut short: the original pages were put back
};

// Reads a leftover journal and, when its commit was cut short, writes the
// original pages back into the database, truncates it to its earlier size and
// syncs it. Afterwards the journal is of no more use; the caller clears or
// removes it. `database` must be open read-write unless `dry_run`, in which case
// nothing is written and kPlayedBack means "would need playing back".
Result<JournalState> RecoverFromJournal(File* journal, File* database, bool dry_run = false);

}  // namespace zorpa::jet
