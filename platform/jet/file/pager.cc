#include "platform/jet/file/pager.h"

#include <random>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/hot_journal.h"
#include "platform/jet/file/journal.h"

namespace zorpa::jet {
namespace {

// The most pages a Jet file can hold (1 GB for Jet 3, 2 GB for Jet 4).
uint64_t MaxPages(JetVersion version) {
  return version == JetVersion::kJet3 ? (1u << 30) / 2048 : (1u << 31) / 4096;
}

uint32_t WholePages(uint64_t size, JetVersion version) {
  uint64_t pages = size / Format::For(version).page_size;
  return uint32_t(std::min(pages, MaxPages(version)));
}

std::string ReplacedMessage(const std::string& path) {
  return "le fichier « " + path + " » a été supprimé ou remplacé depuis son ouverture : la modification "
         "n'a pas été enregistrée";
}

uint32_t NewSalt() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return uint32_t(generator());
}

}  // namespace

namespace {

// Where the journal and the lock file go (Pager::beside_); a path that
// cannot be followed keeps them beside itself, as before links were.
std::string FileBeside(Env* env, const std::string& path) {
  Result<std::string> behind = env->FileBehind(path);
  return behind.ok() ? *behind : path;
}

}  // namespace

Result<std::unique_ptr<Pager>> Pager::Open(Env* env, const std::string& path, OpenMode mode,
                                           const PasswordPrompt& prompt) {
  if (mode == OpenMode::kReadOnly || mode == OpenMode::kReadWrite)
    ZORPA_RETURN_IF_ERROR(RecoverLeftoverJournal(env, FileBeside(env, path), mode));
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> file, env->Open(path, mode));
  ZORPA_ASSIGN_OR_RETURN(uint64_t size, file->Size());
  if (size < kHeaderProbeSize)
    return Status::Corrupt("le fichier « " + path + " » est trop court pour être une base de données Access");
  // The whole of page 0 when the file has it: an encrypted .accdb describes its
  // encryption beyond the probe.
  std::vector<uint8_t> probe(size_t(std::min<uint64_t>(size, Format::For(JetVersion::kJet4).page_size)));
  ZORPA_RETURN_IF_ERROR(file->ReadAt(0, probe.size(), probe.data()));
  Result<HeaderPage> header = ParseHeaderPage(probe);
  if (!header.ok()) return header.status().WithContext("« " + path + " »");
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<PageCodec> codec, OpenPageCodec(path, *header, probe, prompt));
  uint32_t pages = WholePages(size, header->version);
  if (pages < 3) return Status::Corrupt("le fichier « " + path + " » est tronqué : il ne contient pas le catalogue");
  auto pager = std::unique_ptr<Pager>(new Pager(env, std::move(file), path, *header, pages, mode != OpenMode::kReadOnly));
  if (header->newer_than_known && pager->writable_) {
    pager->writable_ = false;
    pager->read_only_reason_ = "version de fichier inconnue (" + std::to_string(header->version_number) +
                               ") : ouverte en lecture seule";
  }
  pager->codec_ = std::move(codec);
  pager->OpenLockFile(pager->writable_ ? mode : OpenMode::kReadOnly);
  return pager;
}

// Our entry in the lock file beside the database. Without one we may still
// read (dropping the cache at every operation, since we cannot see commits
// coming), but not write: other programs could not see our commits coming.
void Pager::OpenLockFile(OpenMode mode) {
  // A reader alone (zorpa-db export, say) leaves no trace in the folder; it uses
  // the lock file of the writers when there is one.
  Result<std::unique_ptr<LockFile>> lock_file = LockFile::Open(env_, file_.get(), beside_, mode != OpenMode::kReadOnly);
  if (lock_file.ok()) lock_file_ = std::move(lock_file).value();
  if (mode == OpenMode::kReadOnly || !writable_) return;
  if (!lock_file.ok()) {
    writable_ = false;
    read_only_reason_ = lock_file.status().message();
  } else if (!lock_file_->writable()) {
    writable_ = false;
    read_only_reason_ = "le fichier de verrouillage « " + lock_file_->path() + " » ne peut pas être écrit";
  }
}

Result<std::unique_ptr<Pager>> Pager::Create(Env* env, const std::string& path, JetVersion version) {
  // A journal beside a file that does not exist belongs to an older database of
  // that name: played back onto the new file, it would wreck it.
  if (!env->Exists(path) && env->Exists(JournalPathFor(path))) ZORPA_RETURN_IF_ERROR(env->Remove(JournalPathFor(path)));
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> file, env->Open(path, OpenMode::kCreateNew));
  ZORPA_RETURN_IF_ERROR(env->SyncDirectoryOf(path));
  HeaderPage header;
  header.version = version;
  auto pager = std::unique_ptr<Pager>(new Pager(env, std::move(file), path, header, 0, /*writable=*/true));
  pager->alone_ = true;
  return pager;
}

Result<std::unique_ptr<Pager>> Pager::CreateLike(Env* env, const std::string& path, const Pager& model) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> pager, Create(env, path, model.header_.version));
  pager->header_ = model.header_;
  pager->format_ = model.format_;
  pager->codec_ = model.codec_;
  return pager;
}

Pager::Pager(Env* env, std::unique_ptr<File> file, std::string path, HeaderPage header, uint32_t page_count,
             bool writable)
    : env_(env),
      file_(std::move(file)),
      path_(std::move(path)),
      beside_(FileBeside(env, path_)),
      header_(header),
      format_(&Format::For(header.version)),
      page_count_(page_count),
      writable_(writable) {}

Pager::~Pager() {
  if (in_write_) Rollback();
  RemoveJournalIfUnused();
  if (lock_file_) lock_file_->Close(file_.get());
}

// ---- Reading

Result<PageRef> Pager::Read(uint32_t page_number) {
  if (in_write_) {
    auto it = dirty_.find(page_number);
    if (it != dirty_.end()) {
      if (read_log_) read_log_->emplace_back(page_number, it->second.stamp);
      return PageRef(it->second.bytes);
    }
  } else if (needs_recovery_) {
    ZORPA_RETURN_IF_ERROR(LockForWriting(file_.get(), kWriteBusyMessage));
    Status s = RecoverUnderLock();
    ReleaseWriteLock();
    if (!s.ok()) return s.WithContext("la base « " + path_ + " » doit être remise en état après une modification interrompue");
  }
  ZORPA_ASSIGN_OR_RETURN(PageRef page, ReadClean(page_number));
  if (read_log_) read_log_->emplace_back(page_number, cache_.at(page_number).stamp);
  return page;
}

bool Pager::StillSame(const PageStamps& pages) {
  for (const auto& [number, stamp] : pages)
    if (stamp == 0 || Stamp(number) != stamp) return false;
  return true;
}

Status Pager::ReadPagesInto(uint32_t first, uint32_t count, uint8_t* out) {
  const uint32_t size = page_size();
  if (in_write_ || needs_recovery_ || read_log_ || uint64_t(first) + count > page_count_) {
    // Pages changed by the write under way, a file to put back first, pages
    // to note, or a page beyond the end (whose error Read words): one page at a time.
    for (uint32_t i = 0; i < count; ++i) {
      ZORPA_ASSIGN_OR_RETURN(PageRef page, Read(first + i));
      std::copy(page->begin(), page->end(), out + size_t(i) * size);
    }
    return Status::Ok();
  }
  return ReadPagesDirect(first, count, out);
}

Status Pager::ReadPagesDirect(uint32_t first, uint32_t count, uint8_t* out) const {
  if (in_write_ || needs_recovery_ || uint64_t(first) + count > page_count_)
    return Status::InvalidArgument("lecture directe de pages impossible ici");
  const uint32_t size = page_size();
  ZORPA_RETURN_IF_ERROR(file_->ReadAt(uint64_t(first) * size, size_t(count) * size, out));
  for (uint32_t i = 0; i < count; ++i)
    ZORPA_RETURN_IF_ERROR(DecodeFromFile(first + i, std::span<uint8_t>(out + size_t(i) * size, size)));
  return Status::Ok();
}

Status Pager::ReadPagesDirect(uint32_t first, uint32_t count, uint8_t* const* outs) const {
  if (in_write_ || needs_recovery_ || uint64_t(first) + count > page_count_)
    return Status::InvalidArgument("lecture directe de pages impossible ici");
  const uint32_t size = page_size();
  ZORPA_RETURN_IF_ERROR(file_->ReadBlocksAt(uint64_t(first) * size, size, outs, count));
  for (uint32_t i = 0; i < count; ++i) ZORPA_RETURN_IF_ERROR(DecodeFromFile(first + i, std::span<uint8_t>(outs[i], size)));
  return Status::Ok();
}

Status Pager::DecodeFromFile(uint32_t page_number, std::span<uint8_t> page) const {
  if (!codec_ || page_number == 0) return Status::Ok();
  Status s = codec_->Decode(page_number, page);
  if (!s.ok()) return s.WithContext("la page " + std::to_string(page_number) + " de « " + path_ + " » ne peut pas être déchiffrée");
  return s;
}

Result<PageRef> Pager::ReadClean(uint32_t page_number) {
  auto it = cache_.find(page_number);
  if (it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second.position);
    return it->second.page;
  }
  ZORPA_ASSIGN_OR_RETURN(PageRef page, ReadFromFile(page_number));
  Remember(page_number, page, ++last_stamp_);
  return page;
}

Result<PageRef> Pager::ReadFromFile(uint32_t page_number) {
  if (page_number >= page_count_)
    return Status::Corrupt("la page " + std::to_string(page_number) + " est au-delà de la fin du fichier (" +
                           std::to_string(page_count_) + " pages)");
  auto page = std::make_shared<Page>(page_size());
  ZORPA_RETURN_IF_ERROR(file_->ReadAt(uint64_t(page_number) * page_size(), page_size(), page->data()));
  ZORPA_RETURN_IF_ERROR(DecodeFromFile(page_number, *page));
  return PageRef(std::move(page));
}

void Pager::Remember(uint32_t page_number, PageRef page, uint64_t stamp) {
  auto it = cache_.find(page_number);
  if (it != cache_.end()) {
    it->second.page = std::move(page);
    it->second.stamp = stamp;
    lru_.splice(lru_.begin(), lru_, it->second.position);
    return;
  }
  if (cache_.size() >= kCachePages) {
    cache_.erase(lru_.back());
    lru_.pop_back();
  }
  lru_.push_front(page_number);
  cache_[page_number] = CacheEntry{std::move(page), lru_.begin(), stamp};
}

uint64_t Pager::Stamp(uint32_t page_number) {
  if (in_write_) {
    auto it = dirty_.find(page_number);
    if (it != dirty_.end()) return it->second.stamp;
  } else if (needs_recovery_) {
    return 0;
  }
  auto it = cache_.find(page_number);
  if (it == cache_.end()) return 0;
  lru_.splice(lru_.begin(), lru_, it->second.position);
  return it->second.stamp;
}

Status Pager::RereadHeader() {
  ZORPA_ASSIGN_OR_RETURN(PageRef page0, Read(0));
  ZORPA_ASSIGN_OR_RETURN(header_, ParseHeaderPage(*page0));
  return Status::Ok();
}

void Pager::UseCodecForTesting(std::unique_ptr<PageCodec> codec) {
  codec_ = std::move(codec);
  ForgetCache();
}

void Pager::ForgetCache() {
  ++caches_dropped_;
  cache_.clear();
  lru_.clear();
}

// ---- Reading while other programs write

Status Pager::BeginRead() {
  if (in_write_ || read_depth_ > 0) {
    ++read_depth_;
    return Status::Ok();
  }
  // Twice at most: a commit found cut short is put back once, then we look again.
  for (int attempt = 0;; ++attempt) {
    ZORPA_RETURN_IF_ERROR(LockForReading(file_.get(), kWriterBusyMessage));
    bool cut_commit = false;
    Status caught_up = CatchUp(&cut_commit);
    if (caught_up.ok()) {
      read_depth_ = 1;
      return Status::Ok();
    }
    (void)file_->Unlock(PagerLocks::kReadOffset, PagerLocks::kLength);
    if (!cut_commit || attempt > 0) return caught_up;
    ZORPA_RETURN_IF_ERROR(RecoverCutCommit());
  }
}

void Pager::EndRead() {
  if (read_depth_ == 0) return;
  if (--read_depth_ == 0 && !in_write_) (void)file_->Unlock(PagerLocks::kReadOffset, PagerLocks::kLength);
}

Status Pager::CatchUp(bool* cut_commit) {
  if (alone_) return Status::Ok();
  uint64_t counter = kUnknownCounter;
  if (lock_file_) {
    ZORPA_ASSIGN_OR_RETURN(counter, lock_file_->ReadCounter());
    // Odd: a commit was writing pages, and since we hold the readers' lock, it
    // is no more. Whoever can write puts the file back first.
    if (counter & 1) {
      // A pager that may not write cannot put it back, but it can see whether
      // there is anything to put back (the opening may have done it already).
      ZORPA_ASSIGN_OR_RETURN(bool whole, !writable_ ? FileIsWhole() : Result<bool>(false));
      if (!whole) {
        if (cut_commit) *cut_commit = writable_;
        return Status::ReadOnly("la base « " + path_ + " » doit être remise en état après une modification "
                                "interrompue, ce qu'une ouverture en lecture seule ne peut pas faire : "
                                "ouvrez-la une fois avec le droit d'écriture");
      }
      // Until a writer moves the counter on, every read starts afresh.
      counter = kUnknownCounter;
    }
    if (counter != kUnknownCounter && counter == seen_counter_) return Status::Ok();
  }
  if (seen_counter_ != kUnknownCounter || !lock_file_) ++outside_changes_;
  ForgetCache();
  ZORPA_ASSIGN_OR_RETURN(uint64_t size, file_->Size());
  page_count_ = WholePages(size, format_->version);
  seen_counter_ = counter;
  return Status::Ok();
}

// With the readers' lock held (no commit writes pages): true unless a journal
// holds a commit that stopped half way through the file.
Result<bool> Pager::FileIsWhole() {
  Result<std::unique_ptr<File>> journal = env_->Open(JournalPathFor(beside_), OpenMode::kReadOnly);
  if (!journal.ok()) return journal.status().code() == Code::kNotFound ? Result<bool>(true) : journal.status();
  ZORPA_ASSIGN_OR_RETURN(JournalState state, RecoverFromJournal(journal->get(), file_.get(), /*dry_run=*/true));
  return state != JournalState::kPlayedBack;
}

// Another program died in the middle of writing pages: its journal puts them back.
Status Pager::RecoverCutCommit() {
  const std::string context = "la base « " + path_ + " » doit être remise en état après une modification interrompue";
  ZORPA_RETURN_IF_ERROR(LockForWriting(file_.get(), kWriteBusyMessage));
  Status s = RecoverUnderLock();
  ReleaseWriteLock();
  return s.ok() ? s : s.WithContext(context);
}

Status Pager::LockOutReaders() { return jet::LockOutReaders(file_.get(), kReadersBusyMessage); }

void Pager::LetReadersIn() {
  jet::LetReadersIn(file_.get());
  // A read of ours under way keeps its share of the lock.
  if (read_depth_ > 0) (void)file_->TryLockShared(PagerLocks::kReadOffset, PagerLocks::kLength);
}

Status Pager::WriteCounter(uint64_t value) {
  if (!lock_file_ || alone_) return Status::Ok();
  ZORPA_RETURN_IF_ERROR(lock_file_->WriteCounter(value));
  seen_counter_ = value;
  return Status::Ok();
}

// ---- Writing

Status Pager::CheckStillAtPath() {
  if (replaced_) return Status::IoError(ReplacedMessage(path_));
  Result<FileIdentity> open = file_->Identity();
  // An environment that cannot tell (the tests' memory files) is taken at its word.
  if (!open.ok() && open.status().code() == Code::kNotSupported) return Status::Ok();
  ZORPA_RETURN_IF_ERROR(open.status());
  bool same = open->links > 0;
  if (same) {
    Result<FileIdentity> named = env_->IdentityOf(path_);
    if (!named.ok() && named.status().code() != Code::kNotFound) return named.status();
    same = named.ok() && named->device == open->device && named->inode == open->inode;
  }
  if (same) return Status::Ok();
  replaced_ = true;
  return Status::IoError(ReplacedMessage(path_));
}

Status Pager::BeginWrite() {
  if (!writable_)
    return Status::ReadOnly("la base « " + path_ + " » est ouverte en lecture seule" +
                            (read_only_reason_.empty() ? std::string(" : les modifications ne peuvent pas y être enregistrées")
                                                       : " : " + read_only_reason_));
  if (in_write_) return Status::InvalidArgument("une modification de la base est déjà en cours");
  ZORPA_RETURN_IF_ERROR(LockForWriting(file_.get(), kWriteBusyMessage));
  // A file no longer at its path takes nothing more (and its journal, beside
  // the path, is now another file's).
  Status recovered = CheckStillAtPath();
  // A commit cut short, here or in another program that has died since, left
  // its journal: the file must be put back before anything is built on it.
  if (recovered.ok()) recovered = RecoverUnderLock();
  // Another program's commits since we last looked: our cache knows nothing of them.
  if (recovered.ok()) recovered = CatchUp();
  Result<uint64_t> size = recovered.ok() ? file_->Size() : Result<uint64_t>(recovered);
  if (!size.ok()) {
    ReleaseWriteLock();
    return size.status();
  }
  size_before_ = *size;
  // CatchUp goes by the change counter (and a file made here by nothing): a
  // length other than the one the cache knows is taken afresh all the same,
  // so that a write starts from the file's real end.
  if (WholePages(size_before_, format_->version) != page_count_) {
    ForgetCache();
    page_count_ = WholePages(size_before_, format_->version);
  }
  page_count_before_ = page_count_;
  ++write_serial_;
  in_write_ = true;
  return Status::Ok();
}

Result<Page*> Pager::Modify(uint32_t page_number) {
  if (!in_write_) return Status::InvalidArgument("modification d'une page hors d'une écriture");
  ++modifications_;
  auto it = dirty_.find(page_number);
  if (it != dirty_.end()) {
    // The caller may change the bytes through the pointer: what was decoded from them is out of date.
    it->second.stamp = ++last_stamp_;
    return it->second.bytes.get();
  }
  ZORPA_ASSIGN_OR_RETURN(PageRef clean, ReadClean(page_number));
  auto copy = std::make_shared<Page>(*clean);
  Page* bytes = copy.get();
  dirty_.emplace(page_number, DirtyPage{std::move(copy), std::move(clean), ++last_stamp_});
  return bytes;
}

Result<uint32_t> Pager::AppendPage() {
  if (!in_write_) return Status::InvalidArgument("ajout d'une page hors d'une écriture");
  if (page_count_ >= MaxPages(format_->version))
    return Status::NotSupported("la base « " + path_ + " » a atteint la taille maximale d'un fichier Access");
  uint32_t number = page_count_;
  PageRef original;
  // A file that ends in part of a page (damaged, or not written by Jet) loses
  // that part under the first new page: the journal keeps it like a page's.
  uint64_t offset = uint64_t(number) * page_size();
  if (number == page_count_before_ && size_before_ > offset) {
    auto tail = std::make_shared<Page>(page_size(), 0);
    ZORPA_RETURN_IF_ERROR(file_->ReadAt(offset, size_t(size_before_ - offset), tail->data()));
    original = std::move(tail);
  }
  ++page_count_;
  ++modifications_;
  dirty_.emplace(number, DirtyPage{std::make_shared<Page>(page_size(), 0), std::move(original), ++last_stamp_});
  return number;
}

void Pager::Rollback() {
  if (!in_write_) return;
  page_count_ = page_count_before_;
  ++rollbacks_;
  EndWrite();
}

Status Pager::Commit() {
  if (!in_write_) return Status::InvalidArgument("aucune modification de la base n'est en cours");
  if (dirty_.empty()) {
    EndWrite();
    return Status::Ok();
  }
  // A page the write took but left as it was (an index node whose entries
  // stayed, a map whose bits came back) needs neither a journal record nor a
  // write: each page less is one place less for the file's sync to reach.
  std::vector<std::pair<uint32_t, DirtyPage>> unchanged;
  for (auto it = dirty_.begin(); it != dirty_.end();) {
    const DirtyPage& page = it->second;
    if (it->first < page_count_before_ && page.original && *page.original == *page.bytes) {
      unchanged.emplace_back(it->first, std::move(it->second));
      it = dirty_.erase(it);
    } else {
      ++it;
    }
  }
  // What was decoded from them in the write stays good: same bytes.
  auto remember_unchanged = [&] {
    for (auto& [number, page] : unchanged) Remember(number, std::move(page.bytes), page.stamp);
  };
  if (dirty_.empty()) {
    remember_unchanged();
    EndWrite();
    return Status::Ok();
  }
  // (1, 2) The journal: the original of every page that existed, and the
  // fingerprint of what the file will be, synced before the file is touched.
  JournalHeader header;
  header.page_size = page_size();
  header.size_before = size_before_;
  header.size_after = page_count_ > page_count_before_ ? uint64_t(page_count_) * page_size() : size_before_;
  header.salt = NewSalt();
  // Both as the file stores them: an encoded file's journal holds encoded
  // pages. A page that cannot be encoded stops the commit before the journal
  // or the file is touched.
  Status s = EncodeForFile();
  if (!s.ok()) {
    Rollback();
    return s;
  }
  std::vector<JournalPage> originals;
  AfterDigest digest(header.size_after);
  for (const auto& [number, page] : dirty_)
    if (page.original) {
      originals.push_back(JournalPage{number, StoredBefore(number, page)});
      digest.AddPage(number, StoredAfter(number, page), page_size());
    }
  for (uint32_t number = page_count_before_; number < page_count_; ++number)
    digest.AddPage(number, StoredAfter(number, dirty_.at(number)), page_size());
  header.digest_after = digest.value();
  // Checked again at the last moment before anything is written.
  s = CheckStillAtPath();
  if (!s.ok()) {
    Rollback();
    return s;
  }
  s = OpenJournal();
  if (s.ok()) s = WriteJournal(journal_.get(), header, originals, &journal_size_);
  if (!s.ok()) {
    ClearOwnJournal();
    Rollback();
    return s;
  }
  // Readers out while the pages change; the counter, odd meanwhile, tells them
  // if we die half way, and its next even value tells them to drop their cache.
  const uint64_t counter = seen_counter_ == kUnknownCounter ? 0 : seen_counter_;
  s = LockOutReaders();
  if (s.ok()) {
    s = WriteCounter(counter + 1);
    if (!s.ok()) LetReadersIn();
  }
  if (!s.ok()) {
    ClearOwnJournal();
    Rollback();
    return s;
  }
  // (3, 4) The pages, then the sync: once it returns, the commit is done (a
  // leftover journal is recognised by its fingerprint and not played back).
  s = WritePages();
  if (s.ok()) s = file_->Sync();
  if (!s.ok()) {
    if (UndoInFile().ok()) {
      ClearOwnJournal();
      (void)WriteCounter(counter + 2);
    } else {
      needs_recovery_ = true;
    }
    LetReadersIn();
    Rollback();
    return s;
  }
  // Left odd if this fails: the next reader puts things in order (nothing to
  // play back, the journal shows the commit complete).
  (void)WriteCounter(counter + 2);
  LetReadersIn();
  for (auto& [number, page] : dirty_) Remember(number, std::move(page.bytes), page.stamp);
  remember_unchanged();
  // (5) Clearing the journal only tidies up; if it fails the next write or open does it.
  ClearOwnJournal();
  EndWrite();
  return Status::Ok();
}

Status Pager::WritePages() {
  // Neighbouring pages go out in one write: appending many pages costs one call.
  constexpr size_t kMaxRun = 64;
  std::vector<uint8_t> run;
  auto it = dirty_.begin();
  while (it != dirty_.end()) {
    uint32_t first = it->first;
    auto end = std::next(it);
    size_t count = 1;
    while (end != dirty_.end() && end->first == first + count && count < kMaxRun) ++end, ++count;
    uint64_t offset = uint64_t(first) * page_size();
    if (count == 1) {
      ZORPA_RETURN_IF_ERROR(file_->WriteAt(offset, StoredAfter(it->first, it->second), page_size()));
    } else {
      run.clear();
      for (auto p = it; p != end; ++p) {
        const uint8_t* bytes = StoredAfter(p->first, p->second);
        run.insert(run.end(), bytes, bytes + page_size());
      }
      ZORPA_RETURN_IF_ERROR(file_->WriteAt(offset, run.data(), run.size()));
    }
    it = end;
  }
  return Status::Ok();
}

// Puts the original pages back from memory after a failed commit; the journal
// holds the same bytes if this fails too.
Status Pager::UndoInFile() {
  for (const auto& [number, page] : dirty_)
    if (page.original)
      ZORPA_RETURN_IF_ERROR(file_->WriteAt(uint64_t(number) * page_size(), StoredBefore(number, page), page_size()));
  ZORPA_RETURN_IF_ERROR(file_->Truncate(size_before_));
  return file_->Sync();
}

// Encoded copies of the write's pages, before and after, for the journal and the file.
Status Pager::EncodeForFile() {
  stored_after_.clear();
  stored_before_.clear();
  if (!codec_) return Status::Ok();
  auto encode = [&](uint32_t number, Page& page) -> Status {
    Status s = codec_->Encode(number, page);
    if (!s.ok())
      return s.WithContext("la page " + std::to_string(number) + " de « " + path_ +
                           " » ne peut pas être chiffrée, la modification n'est pas enregistrée");
    return s;
  };
  for (const auto& [number, page] : dirty_) {
    if (number == 0) continue;
    ZORPA_RETURN_IF_ERROR(encode(number, stored_after_.emplace(number, *page.bytes).first->second));
    // A page the write appended has, at most, the file's unfinished tail as
    // its original, kept as it was read: stored bytes already.
    if (page.original && number < page_count_before_)
      ZORPA_RETURN_IF_ERROR(encode(number, stored_before_.emplace(number, *page.original).first->second));
  }
  return Status::Ok();
}

const uint8_t* Pager::StoredAfter(uint32_t number, const DirtyPage& page) const {
  auto it = stored_after_.find(number);
  return it != stored_after_.end() ? it->second.data() : page.bytes->data();
}

const uint8_t* Pager::StoredBefore(uint32_t number, const DirtyPage& page) const {
  auto it = stored_before_.find(number);
  return it != stored_before_.end() ? it->second.data() : page.original->data();
}

void Pager::EndWrite() {
  dirty_.clear();
  stored_after_.clear();
  stored_before_.clear();
  in_write_ = false;
  ReleaseWriteLock();
}

void Pager::ReleaseWriteLock() { (void)file_->Unlock(PagerLocks::kWriteOffset, PagerLocks::kLength); }

Status Pager::OpenJournal() {
  if (journal_) return Status::Ok();
  const std::string journal_path = JournalPathFor(beside_);
  Result<std::unique_ptr<File>> journal = env_->Open(journal_path, OpenMode::kReadWrite);
  if (!journal.ok() && journal.status().code() == Code::kNotFound) journal = env_->Open(journal_path, OpenMode::kCreateNew);
  if (!journal.ok()) return journal.status().WithContext("journal de reprise impossible à ouvrir ou à créer");
  // A journal whose folder entry is lost in a power cut would leave the file
  // half written with nothing to put it back. Synced even when the file was
  // already there: whoever made it may have failed to.
  ZORPA_RETURN_IF_ERROR(env_->SyncDirectoryOf(journal_path));
  ZORPA_RETURN_IF_ERROR(file_->TryLockShared(PagerLocks::kJournalUserOffset, PagerLocks::kLength));
  Result<uint64_t> size = (*journal)->Size();
  journal_size_ = size.ok() ? *size : 0;
  journal_ = std::move(journal).value();
  return Status::Ok();
}

void Pager::ClearOwnJournal() {
  if (journal_) journal_needs_clearing_ = !ClearJournal(journal_.get(), journal_size_).ok();
}

Status Pager::RecoverUnderLock() {
  ZORPA_RETURN_IF_ERROR(PlayBackUnderLock());
  if (!lock_file_ || !lock_file_->writable() || alone_) return Status::Ok();
  // An odd counter left by a commit that died (or could not finish its
  // bookkeeping): the file is now whole again, the counter moves on to even.
  ZORPA_ASSIGN_OR_RETURN(uint64_t counter, lock_file_->ReadCounter());
  if ((counter & 1) == 0) return Status::Ok();
  ZORPA_RETURN_IF_ERROR(LockOutReaders());
  Status s = WriteCounter(counter + 1);
  LetReadersIn();
  ForgetCache();
  ZORPA_ASSIGN_OR_RETURN(uint64_t size, file_->Size());
  page_count_ = WholePages(size, format_->version);
  return s;
}

Status Pager::PlayBackUnderLock() {
  std::unique_ptr<File> leftover;
  File* journal = journal_.get();
  if (!journal) {
    if (!env_->Exists(JournalPathFor(beside_))) return Status::Ok();
    Result<std::unique_ptr<File>> opened = OpenLeftoverJournal(env_, JournalPathFor(beside_));
    if (!opened.ok()) return opened.status().code() == Code::kNotFound ? Status::Ok() : opened.status();
    leftover = std::move(opened).value();
    journal = leftover.get();
  }
  ZORPA_ASSIGN_OR_RETURN(JournalState state, PlayBackForReaders(journal, file_.get()));
  if (state != JournalState::kEmpty) {
    ZORPA_RETURN_IF_ERROR(ClearJournal(journal));
    // Another program's commit may have been put back or finished: the cache
    // and the page count describe a file that is no more.
    ForgetCache();
    ZORPA_ASSIGN_OR_RETURN(uint64_t size, file_->Size());
    page_count_ = WholePages(size, format_->version);
  }
  journal_needs_clearing_ = false;
  needs_recovery_ = false;
  if (leftover && file_->TryLockExclusive(PagerLocks::kJournalUserOffset, PagerLocks::kLength).ok()) {
    leftover.reset();
    (void)env_->Remove(JournalPathFor(beside_));
    (void)file_->Unlock(PagerLocks::kJournalUserOffset, PagerLocks::kLength);
  }
  return Status::Ok();
}

// On closing: the journal goes away unless a commit must still be put back or
// another pager keeps using it.
void Pager::RemoveJournalIfUnused() {
  if (!journal_) return;
  // The journal at the path belongs to whatever file is there now.
  if (!replaced_ && !needs_recovery_ && CheckStillAtPath().ok() && file_->TryLockExclusive(PagerLocks::kWriteOffset, PagerLocks::kLength).ok()) {
    if (RecoverUnderLock().ok() &&
        file_->TryLockExclusive(PagerLocks::kJournalUserOffset, PagerLocks::kLength).ok()) {
      journal_.reset();
      (void)env_->Remove(JournalPathFor(beside_));
    }
    ReleaseWriteLock();
  }
  journal_.reset();
  (void)file_->Unlock(PagerLocks::kJournalUserOffset, PagerLocks::kLength);
}

}  // namespace zorpa::jet
