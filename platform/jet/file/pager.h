// The pager: every page of the file is read through here, decoded when the
// database is encoded, checked against the file's size, and kept in a small
// cache so that memory stays bounded whatever the file's size.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/jet/file/env.h"
#include "platform/jet/base/format.h"
#include "platform/jet/file/header_page.h"
#include "platform/jet/file/lock_file.h"
#include "platform/jet/file/page_codec.h"
#include "platform/jet/file/shared_access.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

using Page = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const Page>;

class Pager {
 public:
  // Opens the file and reads its header. A file with a password opens once
  // `prompt` gives it (page_codec.h); an encoded one reads and writes through its codec.
  static Result<std::unique_ptr<Pager>> Open(Env* env, const std::string& path, OpenMode mode,
                                             const PasswordPrompt& prompt = {});
  // Makes a new, empty file (refused if it exists) for a database of that
  // version; its pages, the header page first, come from AppendPage and Commit.
  static Result<std::unique_ptr<Pager>> Create(Env* env, const std::string& path, JetVersion version);

  // Makes a new, empty file (refused if it exists) whose pages are stored as
  // those of `model`: its header page, appended first by the caller, is a
  // copy of model's, and every other page goes through model's codec.
  static Result<std::unique_ptr<Pager>> CreateLike(Env* env, const std::string& path, const Pager& model);

  const Format& format() const { return *format_; }
  const HeaderPage& header() const { return header_; }
  const std::string& path() const { return path_; }
  Env* env() const { return env_; }
  uint32_t page_size() const { return format_->page_size; }
  // Whole pages in the file.
  uint32_t page_count() const { return page_count_; }

  // A page's bytes (decoded). Fails for page numbers outside the file.
  Result<PageRef> Read(uint32_t page_number);
  // `count` consecutive pages from `first`, as Read gives them, into `out`
  // (count × page_size() bytes): one read of the file for all of them, and
  // the cache left alone, so that a scan through a large table neither pays a
  // call a page nor pushes out the pages others keep using.
  Status ReadPagesInto(uint32_t first, uint32_t count, uint8_t* out);
  // The same straight from the file, changing nothing in the pager, so that
  // several threads may call it at once while another uses the pager. It
  // does not stand in for Read: inside a write, before a cut commit is put
  // back, or past the end of the file it fails, and the caller goes through Read.
  Status ReadPagesDirect(uint32_t first, uint32_t count, uint8_t* out) const;
  // The same, page i into outs[i].
  Status ReadPagesDirect(uint32_t first, uint32_t count, uint8_t* const* outs) const;

  // Reads the header again from page 0 (after a write changed it: its password, say).
  Status RereadHeader();

  // Drops every cached page (after another process may have changed the file).
  void ForgetCache();

  // Reads and writes go through `codec` from now on (null: plain), the cache
  // dropped: for the tests that need a codec failing on demand.
  void UseCodecForTesting(std::unique_ptr<PageCodec> codec);

  // ---- Keeping what was decoded from a page (an index page, say) from one
  // write or read to the next. Every version of a page this pager holds has a
  // stamp of its own, never given again: a page read from the file gets a new
  // one, and so does a page at each Modify. What was decoded from a page
  // stays right while its stamp does. 0 when the page is not held (not read
  // yet, or pushed out of the cache): decode it again. Counts as a use of the
  // page, as a read does, so that a page in use stays in the cache.
  uint64_t Stamp(uint32_t page_number);
  // Changes whenever decoded pages may have been changed without their pages
  // changing: a write rolled back (its changes may have reached what was
  // decoded from its pages before they reached the pages) or the cache dropped.
  uint64_t decoded_epoch() const { return caches_dropped_ + rollbacks_; }
  // The pages something was decoded from, each with its stamp then.
  using PageStamps = std::vector<std::pair<uint32_t, uint64_t>>;
  // While a log is set, every page Read gives (and ReadPagesInto reads) is
  // noted in it: what is decoded meanwhile is right while StillSame says so.
  PageStamps* read_log() const { return read_log_; }
  void set_read_log(PageStamps* log) { read_log_ = log; }
  // Whether every page of `pages` still has the stamp noted.
  bool StillSame(const PageStamps& pages);
  // Counts the times the cache was dropped because the file changed outside
  // this pager: what was learnt from pages read before (a query's place in a
  // table, say) may no longer hold once it moves.
  uint64_t outside_changes() const { return outside_changes_; }
  // Changes whenever what was decoded from pages read before (a table's
  // definition, say) may no longer be the file's state: the cache dropped, or
  // a write begun. Meaningless inside a write, whose pages change as it goes.
  uint64_t view_serial() const { return caches_dropped_ + write_serial_; }

  // ---- Reading while other programs write (docs/locking.md). Every top-level
  // operation (a query, a fetch, opening a table) reads between BeginRead and
  // EndRead: no commit writes pages meanwhile, and the cache is dropped first if
  // another program has committed since this pager last looked. Waits a bounded
  // time for a commit under way, then gives Busy. Calls nest; inside a write of
  // this pager they cost nothing.
  Status BeginRead();
  void EndRead();
  // The lock file's entry of this pager, or null (a new file, or none could be opened).
  const LockFile* lock_file() const { return lock_file_.get(); }

  // ---- Writing. All changes to the file happen inside one write at a time:
  // BeginWrite, any number of Modify/AppendPage, then Commit (all pages reach the
  // file, or none do, even through a crash: see journal.h and docs/journal.md)
  // or Rollback (nothing reaches it).
  bool writable() const { return writable_; }
  // Why a file opened for writing was not (empty when it was, or when asked to read only).
  const std::string& read_only_reason() const { return read_only_reason_; }
  bool in_write() const { return in_write_; }
  // Changes at every BeginWrite: what was learnt about pages during one write
  // (decoded index pages, say) is valid only while it stays the same.
  uint64_t write_serial() const { return write_serial_; }
  // Takes the write lock (waiting PagerLocks::kBusyWaitMilliseconds at most for
  // other programs' commits) and puts back the file if an earlier commit was cut
  // short. Refused once the path no longer names the file opened (deleted, or
  // another file renamed over it): nothing would reach the user's file.
  Status BeginWrite();
  // The page's bytes for changing; later Read calls of this write see the change.
  // The pointer stays valid until Commit or Rollback.
  Result<Page*> Modify(uint32_t page_number);
  // A new zeroed page at the end of the file, owned by this write.
  Result<uint32_t> AppendPage();
  // Counts the calls of Modify and AppendPage: a step of a write that leaves
  // it the same has changed no page, so a failed step that did not move it can
  // be passed over without undoing the write.
  uint64_t modifications() const { return modifications_; }
  // Makes the write durable: journal written and synced, pages written, file
  // synced. On failure the write is undone, in memory and in the file.
  Status Commit();
  // Forgets the write; the file was not touched.
  void Rollback();

  ~Pager();

 private:
  struct DirtyPage {
    std::shared_ptr<Page> bytes;
    PageRef original;  // null for an appended page
    uint64_t stamp = 0;
  };

  Pager(Env* env, std::unique_ptr<File> file, std::string path, HeaderPage header, uint32_t page_count, bool writable);
  void OpenLockFile(OpenMode mode);
  // With the read lock (or the write lock) held: drops the cache if another
  // program committed since we last looked.
  Status CatchUp(bool* cut_commit = nullptr);
  Status RecoverCutCommit();
  // Ok while the path still names the file we have open.
  Status CheckStillAtPath();
  Result<bool> FileIsWhole();
  Status LockOutReaders();
  void LetReadersIn();
  Status WriteCounter(uint64_t value);
  Result<PageRef> ReadFromFile(uint32_t page_number);
  Status DecodeFromFile(uint32_t page_number, std::span<uint8_t> page) const;
  Status EncodeForFile();
  const uint8_t* StoredAfter(uint32_t number, const DirtyPage& page) const;
  const uint8_t* StoredBefore(uint32_t number, const DirtyPage& page) const;
  Result<PageRef> ReadClean(uint32_t page_number);
  void Remember(uint32_t page_number, PageRef page, uint64_t stamp);
  void ReleaseWriteLock();
  Status OpenJournal();
  Status RecoverUnderLock();
  Status PlayBackUnderLock();
  Status WritePages();
  Status UndoInFile();
  void EndWrite();
  void ClearOwnJournal();
  void RemoveJournalIfUnused();

  Env* env_;
  std::unique_ptr<File> file_;
  std::string path_;
  // The file path_ names when it is a symbolic link, path_ otherwise: the
  // journal and the lock file are beside it, so that a program opening the
  // file by its own name and another through a link find the same ones.
  std::string beside_;
  HeaderPage header_;
  const Format* format_;
  // How pages are stored, when not as they read (null: plain).
  // Shared with the pagers of files made like this one (CreateLike).
  std::shared_ptr<const PageCodec> codec_;
  uint32_t page_count_;
  bool writable_;
  // Why an opening for writing ended read-only (told at the first write).
  std::string read_only_reason_;

  // Sharing with other programs: our entry in the lock file and the change
  // counter it holds, as of our last look (kUnknownCounter: never looked, or
  // no lock file to look in, so the cache is dropped at every operation).
  std::unique_ptr<LockFile> lock_file_;
  static constexpr uint64_t kUnknownCounter = ~uint64_t(0);
  uint64_t seen_counter_ = kUnknownCounter;
  // A file we made ourselves and nobody can know of yet: no need to look.
  bool alone_ = false;
  int read_depth_ = 0;
  uint64_t outside_changes_ = 0;
  uint64_t caches_dropped_ = 0;
  uint64_t rollbacks_ = 0;
  uint64_t last_stamp_ = 0;
  PageStamps* read_log_ = nullptr;

  static constexpr size_t kCachePages = 2048;
  std::list<uint32_t> lru_;  // most recently used first
  struct CacheEntry {
    PageRef page;
    std::list<uint32_t>::iterator position;
    uint64_t stamp = 0;
  };
  std::unordered_map<uint32_t, CacheEntry> cache_;

  // The write under way.
  bool in_write_ = false;
  uint64_t write_serial_ = 0;
  uint64_t modifications_ = 0;
  uint32_t page_count_before_ = 0;
  uint64_t size_before_ = 0;
  std::map<uint32_t, DirtyPage> dirty_;  // ordered: the file is written front to back
  // An encoded file's pages of the commit under way as they go to the file and the journal.
  std::map<uint32_t, Page> stored_after_, stored_before_;

  // The journal file, kept open from the first commit until the pager closes so
  // that a commit does not create (and sync the folder for) a new file each time.
  std::unique_ptr<File> journal_;
  uint64_t journal_size_ = 0;  // its length as we last made it (it only grows while open)
  bool journal_needs_clearing_ = false;
  // A commit failed and its undo failed too: the file holds part of it until the
  // journal is played back (the next BeginWrite, Read or Open does it).
  bool needs_recovery_ = false;
  // The path was found to name another file, or none: every write is refused.
  bool replaced_ = false;
};

// A read of the pager for the length of a scope (Pager::BeginRead).
class ReadScope {
 public:
  explicit ReadScope(Pager& pager) : pager_(pager), status_(pager.BeginRead()) {}
  ~ReadScope() {
    if (status_.ok()) pager_.EndRead();
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  const Status& status() const { return status_; }

 private:
  Pager& pager_;
  Status status_;
};

}  // namespace zorpa::jet
