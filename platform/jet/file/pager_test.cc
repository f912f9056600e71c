// Page-level writes: a commit reaches the file whole, a rollback leaves it
// byte for byte as it was, and a crash at any point of a commit leaves either
// the file before or the file after it, never a mix.
#include "platform/jet/file/pager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/journal.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::Fault;
using testing::FaultEnv;
using testing::MemoryEnv;

const std::string kPath = "/base/produits.mdb";

// A file the pager accepts: a header page (no password, maybe encoded) and
// pages of recognisable bytes.
std::vector<uint8_t> MakeDatabase(JetVersion version, uint32_t pages, uint32_t encoding_key = 0) {
  const uint32_t page_size = Format::For(version).page_size;
  std::vector<uint8_t> bytes(size_t(pages) * page_size);
  for (size_t i = page_size; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / page_size);
  WriteHeaderIdentity(version, std::span<uint8_t>(bytes.data(), page_size));
  PutU32(bytes.data() + kHeaderEncodingKeyOffset, encoding_key);
  ToggleHeaderMask(version, std::span<uint8_t>(bytes.data(), page_size));
  return bytes;
}

std::unique_ptr<Pager> OpenOrDie(Env* env, const std::string& path, OpenMode mode = OpenMode::kReadWrite) {
  Result<std::unique_ptr<Pager>> pager = Pager::Open(env, path, mode);
  EXPECT_TRUE(pager.ok()) << pager.status().message();
  return pager.ok() ? std::move(pager).value() : nullptr;
}

void Fill(Page* page, uint8_t value) { std::fill(page->begin(), page->end(), value); }

// The write every test makes: changes pages 1, 2 and 5 (and a byte of the
// header page far past its header), appends three pages.
Status ChangeSeveralPages(Pager& pager) {
  ZORPA_RETURN_IF_ERROR(pager.BeginWrite());
  for (uint32_t number : {1u, 2u, 5u}) {
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(number));
    Fill(page, uint8_t(0xA0 + number));
  }
  ZORPA_ASSIGN_OR_RETURN(Page * header, pager.Modify(0));
  (*header)[pager.page_size() - 1] ^= 0xFF;
  for (int i = 0; i < 3; ++i) {
    ZORPA_ASSIGN_OR_RETURN(uint32_t number, pager.AppendPage());
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(number));
    Fill(page, uint8_t(0xC0 + i));
  }
  return pager.Commit();
}

// What the file is after ChangeSeveralPages on `before`, done without trouble.
std::vector<uint8_t> StateAfterChange(const std::vector<uint8_t>& before) {
  MemoryEnv env;
  env.SetContents(kPath, before);
  auto pager = OpenOrDie(&env, kPath);
  EXPECT_TRUE(ChangeSeveralPages(*pager).ok());
  return env.Contents(kPath);
}

// A temporary folder on the real disk, removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/zorpa-pager-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteRealFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A write that finds someone already waiting for the write lock, whatever
// their place in the queue, takes it only after them, even though the lock
// itself is free (two descriptions of the same file, as two programs have).
TEST(WriteQueueTest, AWriteComesAfterAnyoneAlreadyWaiting) {
  TempDir dir;
  const std::string path = dir.File("produits.mdb");
  WriteRealFile(path, MakeDatabase(JetVersion::kJet4, 4));
  auto waiter = std::move(Env::Default()->Open(path, OpenMode::kReadWrite)).value();
  auto newcomer = std::move(Env::Default()->Open(path, OpenMode::kReadWrite)).value();
  for (int place : {0, 3, PagerLocks::kWriteQueueSlots - 1}) {
    const uint64_t slot = PagerLocks::kWriteQueueOffset + uint64_t(place);
    ASSERT_TRUE(waiter->TryLockExclusive(slot, PagerLocks::kLength).ok());
    std::atomic<bool> released{false};
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      released = true;
      (void)waiter->Unlock(slot, PagerLocks::kLength);
    });
    Status s = LockForWriting(newcomer.get(), "occupé");
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(released) << "the write lock was taken past the write waiting at place " << place;
    release.join();
    (void)newcomer->Unlock(PagerLocks::kWriteOffset, PagerLocks::kLength);
  }
  // Nobody waiting: at once.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(LockForWriting(newcomer.get(), "occupé").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

// ---- Ordinary commits and rollbacks, in memory and on the real disk

class PagerWriteTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    before_ = MakeDatabase(JetVersion::kJet4, 8);
    if (GetParam()) {
      env_ = Env::Default();
      path_ = dir_.File("produits.mdb");
      WriteRealFile(path_, before_);
    } else {
      env_ = &memory_;
      path_ = kPath;
      memory_.SetContents(path_, before_);
    }
  }
  std::vector<uint8_t> Contents() { return GetParam() ? testing::ReadWholeFile(path_) : memory_.Contents(path_); }

  TempDir dir_;
  MemoryEnv memory_;
  Env* env_ = nullptr;
  std::string path_;
  std::vector<uint8_t> before_;
};

TEST_P(PagerWriteTest, CommitReachesTheFileAndSurvivesReopening) {
  std::vector<uint8_t> expected = StateAfterChange(before_);
  {
    auto pager = OpenOrDie(env_, path_);
    ASSERT_TRUE(ChangeSeveralPages(*pager).ok());
    EXPECT_EQ(pager->page_count(), 11u);
    EXPECT_EQ(Contents(), expected);
    // What is read afterwards is what was committed, whether cached or not.
    Result<PageRef> page5 = pager->Read(5);
    ASSERT_TRUE(page5.ok());
    EXPECT_EQ((**page5)[100], 0xA5);
    pager->ForgetCache();
    Result<PageRef> page9 = pager->Read(9);
    ASSERT_TRUE(page9.ok());
    EXPECT_EQ((**page9)[0], 0xC1);
  }
  EXPECT_FALSE(env_->Exists(JournalPathFor(path_))) << "the journal is removed when the pager closes";
  auto reopened = OpenOrDie(env_, path_, OpenMode::kReadOnly);
  EXPECT_EQ(reopened->page_count(), 11u);
  EXPECT_EQ(Contents(), expected);
}

TEST_P(PagerWriteTest, RollbackLeavesTheFileAsItWas) {
  auto pager = OpenOrDie(env_, path_);
  Result<PageRef> original = pager->Read(2);
  ASSERT_TRUE(original.ok());
  ASSERT_TRUE(pager->BeginWrite().ok());
  Result<Page*> page = pager->Modify(2);
  ASSERT_TRUE(page.ok());
  Fill(*page, 0x11);
  Result<uint32_t> appended = pager->AppendPage();
  ASSERT_TRUE(appended.ok());
  EXPECT_EQ(*appended, 8u);
  // Read-your-writes while the write lasts.
  EXPECT_EQ((**pager->Read(2))[7], 0x11);
  EXPECT_EQ((**pager->Read(8))[7], 0x00);
  EXPECT_EQ(pager->page_count(), 9u);
  pager->Rollback();
  EXPECT_FALSE(pager->in_write());
  EXPECT_EQ(pager->page_count(), 8u);
  // The cache kept the page as it is in the file.
  EXPECT_EQ(**pager->Read(2), **original);
  EXPECT_FALSE(pager->Read(8).ok());
  EXPECT_EQ(Contents(), before_);
  // And the pager writes again afterwards.
  ASSERT_TRUE(ChangeSeveralPages(*pager).ok());
  EXPECT_EQ(Contents(), StateAfterChange(before_));
}

TEST_P(PagerWriteTest, SuccessiveCommitsReuseTheJournal) {
  auto pager = OpenOrDie(env_, path_);
  for (uint8_t round = 1; round <= 3; ++round) {
    ASSERT_TRUE(pager->BeginWrite().ok());
    Result<Page*> page = pager->Modify(3);
    ASSERT_TRUE(page.ok());
    Fill(*page, round);
    ASSERT_TRUE(pager->Commit().ok());
    EXPECT_EQ(Contents()[3 * 4096 + 9], round);
    EXPECT_TRUE(env_->Exists(JournalPathFor(path_)));
  }
  // Another opener in the meantime leaves the idle journal to its owner.
  auto other = OpenOrDie(env_, path_, OpenMode::kReadOnly);
  EXPECT_TRUE(env_->Exists(JournalPathFor(path_)));
  EXPECT_EQ((**other->Read(3))[0], 3);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, PagerWriteTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "RealFile" : "MemoryEnv"; });

TEST(PagerTest, RefusesWritesItCannotDo) {
  MemoryEnv env;
  env.SetContents(kPath, MakeDatabase(JetVersion::kJet3, 4));
  auto read_only = OpenOrDie(&env, kPath, OpenMode::kReadOnly);
  EXPECT_FALSE(read_only->writable());
  EXPECT_EQ(read_only->BeginWrite().code(), Code::kReadOnly);

  auto pager = OpenOrDie(&env, kPath);
  EXPECT_FALSE(pager->Modify(1).ok()) << "no write begun";
  ASSERT_TRUE(pager->BeginWrite().ok());
  EXPECT_FALSE(pager->BeginWrite().ok()) << "one write at a time";
  EXPECT_FALSE(pager->Modify(4).ok()) << "past the end";
  EXPECT_TRUE(pager->Commit().ok()) << "an empty write commits";
  EXPECT_FALSE(env.Exists(JournalPathFor(kPath)));
}

// Two pagers on one real file: the second commit waits, then gives up.
TEST(PagerTest, OneCommitAtATime) {
  TempDir dir;
  std::string path = dir.File("produits.mdb");
  WriteRealFile(path, MakeDatabase(JetVersion::kJet4, 4));
  auto first = OpenOrDie(Env::Default(), path);
  auto second = OpenOrDie(Env::Default(), path);
  ASSERT_TRUE(first->BeginWrite().ok());
  auto start = std::chrono::steady_clock::now();
  Status busy = second->BeginWrite();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(busy.code(), Code::kBusy);
  EXPECT_EQ(busy.message(), "la base est en cours de modification par un autre programme");
  EXPECT_GE(waited, std::chrono::milliseconds(PagerLocks::kBusyWaitMilliseconds - 50));
  // Readers are not held up.
  EXPECT_TRUE(second->Read(2).ok());
  ASSERT_TRUE(first->Commit().ok());
  EXPECT_TRUE(second->BeginWrite().ok());
  second->Rollback();
}

// The cost of durability: after the first commit, a one-page save syncs twice.
TEST(PagerTest, OnePageCommitSyncsTwice) {
  MemoryEnv memory;
  memory.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  FaultEnv env(&memory);
  auto pager = OpenOrDie(&env, kPath);
  for (int round = 0; round < 3; ++round) {
    env.Heal();
    ASSERT_TRUE(pager->BeginWrite().ok());
    Fill(*pager->Modify(4), uint8_t(0x40 + round));
    ASSERT_TRUE(pager->Commit().ok());
    // journal written, synced; change counter made odd; page written, synced;
    // counter made even; journal emptied. The very first commit also syncs the
    // folder for the new journal. (The counter, in the lock file, is never synced.)
    EXPECT_EQ(env.syncs(), round == 0 ? 3 : 2);
    EXPECT_EQ(env.writes(), 5);
  }
}

// A page taken for writing but left byte for byte as it was is neither
// journaled nor written; a write that changed no page at all touches nothing.
TEST(PagerTest, PagesLeftAsTheyWereAreNotWritten) {
  MemoryEnv memory;
  memory.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  FaultEnv env(&memory);
  auto pager = OpenOrDie(&env, kPath);
  env.Heal();
  ASSERT_TRUE(pager->BeginWrite().ok());
  Page* same = *pager->Modify(2);
  (*same)[10] ^= 1;
  (*same)[10] ^= 1;
  Fill(*pager->Modify(4), 0x44);
  ASSERT_TRUE(pager->Commit().ok());
  // Journal, counter, page 4 alone, counter, journal cleared.
  EXPECT_EQ(env.writes(), 5);
  std::vector<uint8_t> journal = memory.Contents(JournalPathFor(kPath));
  ASSERT_GT(journal.size(), kJournalHeaderSize + 4);
  EXPECT_EQ(U32(journal, kJournalHeaderSize), 4u) << "the first record is page 4's";
  EXPECT_EQ(memory.Contents(kPath)[4 * 4096], 0x44);

  const std::vector<uint8_t> before = memory.Contents(kPath);
  env.Heal();
  ASSERT_TRUE(pager->BeginWrite().ok());
  ASSERT_TRUE(pager->Modify(1).ok());
  Page* page4 = *pager->Modify(4);
  Fill(page4, 0x45);
  Fill(page4, 0x44);
  ASSERT_TRUE(pager->Commit().ok());
  EXPECT_EQ(env.writes(), 0);
  EXPECT_EQ(env.syncs(), 0);
  EXPECT_EQ(memory.Contents(kPath), before);
  EXPECT_EQ((**pager->Read(4))[0], 0x44);
}

TEST(PagerTest, FullDiskFailsTheCommitAndKeepsTheFile) {
  MemoryEnv memory;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet4, 6);
  memory.SetContents(kPath, before);
  FaultEnv env(&memory);
  auto pager = OpenOrDie(&env, kPath);
  // The journal fits; the appended pages do not.
  env.InjectAt(3, Fault::kDiskFull);
  Status s = ChangeSeveralPages(*pager);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find("le disque est plein"), std::string::npos) << s.message();
  EXPECT_FALSE(pager->in_write());
  EXPECT_EQ(pager->page_count(), 6u);
  EXPECT_EQ(memory.Contents(kPath), before);
  EXPECT_EQ((**pager->Read(1))[0], before[4096]);
}

// A second, bigger commit of the same session would have its journal grown
// ahead to twice the first's: on a disk without room for that, the commit
// still goes through with the journal at its own length, as it would in a
// session of its own.
TEST(PagerTest, NearlyFullDiskTakesASecondBiggerCommit) {
  MemoryEnv memory;
  memory.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 50));
  FaultEnv env(&memory);
  auto pager = OpenOrDie(&env, kPath);
  auto change_pages = [&](uint32_t count, uint8_t value) -> Status {
    ZORPA_RETURN_IF_ERROR(pager->BeginWrite());
    for (uint32_t number = 1; number <= count; ++number) {
      ZORPA_ASSIGN_OR_RETURN(Page * page, pager->Modify(number));
      Fill(page, value);
    }
    return pager->Commit();
  };
  ASSERT_TRUE(change_pages(20, 0x11).ok());
  ASSERT_EQ(memory.Contents(JournalPathFor(kPath)).size(), 128u * 1024) << "20 pages' journal, in whole steps";
  // 40 pages need 164 544 bytes of journal: 33 472 more, where doubling would take 131 072.
  env.set_free_space(50000);
  Status s = change_pages(40, 0x22);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(memory.Contents(JournalPathFor(kPath)).size(), 64u + 40 * (16 + 4096));
  EXPECT_EQ(memory.Contents(kPath)[40 * 4096], 0x22);
  EXPECT_EQ((**pager->Read(40))[0], 0x22);
}

TEST(PagerTest, CreateMakesANewFileFromAppendedPages) {
  MemoryEnv env;
  std::vector<uint8_t> wanted = MakeDatabase(JetVersion::kJet3, 4);
  // A journal left by an older file of that name must not touch the new one.
  env.SetContents(JournalPathFor(kPath), std::vector<uint8_t>(3000, 1));
  {
    Result<std::unique_ptr<Pager>> pager = Pager::Create(&env, kPath, JetVersion::kJet3);
    ASSERT_TRUE(pager.ok()) << pager.status().message();
    EXPECT_EQ((*pager)->page_count(), 0u);
    ASSERT_TRUE((*pager)->BeginWrite().ok());
    for (uint32_t number = 0; number < 4; ++number) {
      ASSERT_EQ(*(*pager)->AppendPage(), number);
      Page* page = *(*pager)->Modify(number);
      std::copy_n(wanted.begin() + number * 2048, 2048, page->begin());
    }
    ASSERT_TRUE((*pager)->Commit().ok());
  }
  EXPECT_EQ(env.Contents(kPath), wanted);
  auto reopened = OpenOrDie(&env, kPath, OpenMode::kReadOnly);
  EXPECT_EQ(reopened->page_count(), 4u);
  EXPECT_FALSE(Pager::Create(&env, kPath, JetVersion::kJet3).ok()) << "an existing file is never overwritten";
}

// ---- Journals found when opening

// The journal a commit cut short after writing part of the file leaves behind.
struct CrashedCommit {
  MemoryEnv env;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet4, 8);
  CrashedCommit() {
    env.SetContents(kPath, before);
    FaultEnv faulty(&env);
    auto pager = OpenOrDie(&faulty, kPath);
    // folder sync, journal write and sync, change counter made odd, one page
    // written: then the crash.
    faulty.InjectAt(5, Fault::kCrashTorn);
    EXPECT_FALSE(ChangeSeveralPages(*pager).ok());
    EXPECT_NE(env.Contents(kPath), before);
  }
};

TEST(PagerRecoveryTest, LeftoverJournalIsPlayedBackOnOpen) {
  for (OpenMode mode : {OpenMode::kReadWrite, OpenMode::kReadOnly}) {
    CrashedCommit crashed;
    auto pager = OpenOrDie(&crashed.env, kPath, mode);
    EXPECT_EQ(crashed.env.Contents(kPath), crashed.before);
    EXPECT_FALSE(crashed.env.Exists(JournalPathFor(kPath)));
    EXPECT_EQ(pager->page_count(), 8u);
  }
}

TEST(PagerRecoveryTest, ReadOnlyFileWithLeftoverJournalIsRefused) {
  CrashedCommit crashed;
  FaultEnv read_only(&crashed.env);
  read_only.set_read_only(true);
  Result<std::unique_ptr<Pager>> pager = Pager::Open(&read_only, kPath, OpenMode::kReadOnly);
  ASSERT_FALSE(pager.ok());
  EXPECT_EQ(pager.status().code(), Code::kReadOnly);
  EXPECT_NE(pager.status().message().find("doit être remise en état"), std::string::npos) << pager.status().message();
  EXPECT_TRUE(crashed.env.Exists(JournalPathFor(kPath)));
}

TEST(PagerRecoveryTest, TornJournalIsRemovedAndTheFileKept) {
  MemoryEnv env;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet3, 5);
  env.SetContents(kPath, before);
  std::vector<uint8_t> page(2048, 0xEE);
  JournalHeader header;
  header.page_size = 2048;
  header.size_before = header.size_after = before.size();
  std::vector<uint8_t> journal = EncodeJournal(header, {JournalPage{1, page.data()}, JournalPage{2, page.data()}});
  journal.resize(journal.size() - 100);  // the last record never made it
  env.SetContents(JournalPathFor(kPath), journal);
  auto pager = OpenOrDie(&env, kPath, OpenMode::kReadOnly);
  EXPECT_EQ(env.Contents(kPath), before);
  EXPECT_FALSE(env.Exists(JournalPathFor(kPath)));
}

// A pager whose commit failed and whose undo failed too puts the file back by
// itself once the disk answers again.
TEST(PagerRecoveryTest, FailedUndoIsRepairedOnTheNextRead) {
  MemoryEnv memory;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet4, 8);
  memory.SetContents(kPath, before);
  FaultEnv env(&memory);
  auto pager = OpenOrDie(&env, kPath);
  env.InjectAt(5, Fault::kCrash);
  ASSERT_FALSE(ChangeSeveralPages(*pager).ok());
  EXPECT_NE(memory.Contents(kPath), before);
  env.Heal();
  Result<PageRef> page = pager->Read(1);
  ASSERT_TRUE(page.ok()) << page.status().message();
  EXPECT_EQ(**page, std::vector<uint8_t>(before.begin() + 4096, before.begin() + 8192));
  EXPECT_EQ(memory.Contents(kPath), before);
  ASSERT_TRUE(ChangeSeveralPages(*pager).ok());
  EXPECT_EQ(memory.Contents(kPath), StateAfterChange(before));
}

TEST(PagerRecoveryTest, AppendOnlyCommitCutShortIsTruncatedBack) {
  MemoryEnv memory;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet4, 5);
  memory.SetContents(kPath, before);
  {
    FaultEnv env(&memory);
    auto pager = OpenOrDie(&env, kPath);
    ASSERT_TRUE(pager->BeginWrite().ok());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pager->AppendPage().ok());
    // folder sync, journal (its header alone) written and synced, change
    // counter made odd, then the crash in the middle of writing the pages.
    env.InjectAt(5, Fault::kCrashTorn);
    EXPECT_FALSE(pager->Commit().ok());
    EXPECT_EQ(memory.Contents(kPath).size(), before.size() + 2 * 4096);
  }
  auto reopened = OpenOrDie(&memory, kPath);
  EXPECT_EQ(memory.Contents(kPath), before);
  EXPECT_EQ(reopened->page_count(), 5u);
}

// A file ending in part of a page: the first appended page covers that part,
// and a commit cut short must give it back.
TEST(PagerRecoveryTest, PartialLastPageComesBack) {
  MemoryEnv memory;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet4, 6);
  before.resize(before.size() - 1000);
  memory.SetContents(kPath, before);
  {
    FaultEnv env(&memory);
    auto pager = OpenOrDie(&env, kPath);
    EXPECT_EQ(pager->page_count(), 5u);
    ASSERT_TRUE(pager->BeginWrite().ok());
    Fill(*pager->Modify(2), 0x22);
    ASSERT_EQ(*pager->AppendPage(), 5u);
    ASSERT_TRUE(pager->AppendPage().ok());
    env.InjectAt(5, Fault::kCrashTorn);  // page 2 written, then half of the new pages
    EXPECT_FALSE(pager->Commit().ok());
  }
  auto reopened = OpenOrDie(&memory, kPath);
  EXPECT_EQ(memory.Contents(kPath), before);
}

// Another pager of the same file died in the middle of a commit (its locks
// went with it): the next write of a pager still open puts the file back first.
TEST(PagerRecoveryTest, NextWriteRepairsAnotherPagersCrash) {
  MemoryEnv memory;
  std::vector<uint8_t> before = MakeDatabase(JetVersion::kJet4, 8);
  memory.SetContents(kPath, before);
  auto survivor = OpenOrDie(&memory, kPath);
  ASSERT_TRUE(survivor->Read(1).ok());  // cached before the crash
  {
    FaultEnv env(&memory);
    auto victim = OpenOrDie(&env, kPath);
    env.InjectAt(5, Fault::kCrashTorn);
    EXPECT_FALSE(ChangeSeveralPages(*victim).ok());
  }
  ASSERT_NE(memory.Contents(kPath), before);
  ASSERT_TRUE(survivor->BeginWrite().ok());
  EXPECT_EQ(memory.Contents(kPath), before);
  EXPECT_EQ(survivor->page_count(), 8u);
  survivor->Rollback();
  ASSERT_TRUE(ChangeSeveralPages(*survivor).ok());
  EXPECT_EQ(memory.Contents(kPath), StateAfterChange(before));
}

// ---- The crash test

enum class Power { kStaysOn, kCutLosingUnsynced, kCutKeepingWritten };

struct CrashCase {
  Fault fault;
  Power power;  // what follows the fault
  bool warm;    // a first commit already made the journal file
};

std::string Describe(const CrashCase& c, int k) {
  const char* faults[] = {"none", "fail-one", "crash", "crash-torn", "disk-full"};
  const char* power[] = {"", " + power cut", " + power cut after write-back"};
  return std::string(faults[int(c.fault)]) + power[int(c.power)] + (c.warm ? " (warm)" : "") + " at operation " +
         std::to_string(k);
}

// Where the crash test's file lives: in memory, where power cuts can be
// simulated, or on the real disk, where only the program's own crash can.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual Env* env() = 0;
  virtual std::string path() = 0;
  // The file alone, with these bytes, durable.
  virtual void Reset(const std::vector<uint8_t>& bytes) = 0;
  virtual std::vector<uint8_t> Contents() = 0;
  virtual void PowerCut(Power) {}
  virtual bool can_cut_power() const { return false; }
};

class MemoryDisk : public Disk {
 public:
  Env* env() override { return memory_.get(); }
  std::string path() override { return kPath; }
  void Reset(const std::vector<uint8_t>& bytes) override {
    memory_ = std::make_unique<MemoryEnv>();
    memory_->SetContents(kPath, bytes);
    memory_->KeepDurableState();
  }
  std::vector<uint8_t> Contents() override { return memory_->Contents(kPath); }
  void PowerCut(Power power) override {
    if (power != Power::kStaysOn)
      memory_->PowerLoss(power == Power::kCutLosingUnsynced ? MemoryEnv::Unsynced::kLost : MemoryEnv::Unsynced::kWritten);
  }
  bool can_cut_power() const override { return true; }

 private:
  std::unique_ptr<MemoryEnv> memory_;
};

class RealDisk : public Disk {
 public:
  Env* env() override { return Env::Default(); }
  std::string path() override { return dir_.File("produits.mdb"); }
  void Reset(const std::vector<uint8_t>& bytes) override {
    ::unlink(JournalPathFor(path()).c_str());
    WriteRealFile(path(), bytes);
  }
  std::vector<uint8_t> Contents() override { return testing::ReadWholeFile(path()); }

 private:
  TempDir dir_;
};

// Counts the changing operations of a healthy ChangeSeveralPages, pager closing included.
int OperationsOfTheChange(Disk& disk, const std::vector<uint8_t>& initial, bool warm) {
  disk.Reset(initial);
  FaultEnv env(disk.env());
  auto pager = OpenOrDie(&env, disk.path());
  if (warm) {
    EXPECT_TRUE(ChangeSeveralPages(*pager).ok());
  }
  env.Heal();
  EXPECT_TRUE(ChangeSeveralPages(*pager).ok());
  pager.reset();
  return env.operations();
}

// For every k, the change goes wrong at its k-th operation; the file reopened
// must be the state before or the state after.
void CheckEveryCut(Disk& disk, JetVersion version, const CrashCase& c) {
  const std::vector<uint8_t> initial = MakeDatabase(version, 9);
  const std::vector<uint8_t> before = c.warm ? StateAfterChange(initial) : initial;
  const std::vector<uint8_t> after = StateAfterChange(before);
  ASSERT_NE(before, after);
  const int operations = OperationsOfTheChange(disk, initial, c.warm);
  ASSERT_GE(operations, 8);
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE(Describe(c, k));
    disk.Reset(initial);
    FaultEnv env(disk.env());
    bool committed = false;
    {
      auto pager = OpenOrDie(&env, disk.path());
      if (c.warm) {
        ASSERT_TRUE(ChangeSeveralPages(*pager).ok());
      }
      env.InjectAt(k, c.fault);
      committed = ChangeSeveralPages(*pager).ok();
    }  // closing is part of it: its removal of the journal may be cut off too
    disk.PowerCut(c.power);
    auto reopened = OpenOrDie(disk.env(), disk.path());
    ASSERT_TRUE(reopened);
    const std::vector<uint8_t> now = disk.Contents();
    EXPECT_TRUE(now == before || now == after) << "a mix of the two states";
    if (committed) {
      EXPECT_EQ(now, after) << "a commit reported done must last";
    }
    if (!committed && (c.fault == Fault::kFailOne || c.fault == Fault::kDiskFull)) {
      EXPECT_EQ(now, before) << "a failed commit must be undone";
    }
    EXPECT_FALSE(disk.env()->Exists(JournalPathFor(disk.path()))) << "the opening settles the journal";
    reopened.reset();
    if (disk.can_cut_power()) {
      // What the opening put right must survive a power cut of its own, even
      // once the journal's removal is durable (anyone may sync the folder).
      ASSERT_TRUE(disk.env()->SyncDirectoryOf(disk.path()).ok());
      disk.PowerCut(Power::kCutLosingUnsynced);
    }
    auto again = OpenOrDie(disk.env(), disk.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(disk.Contents(), now) << "the recovery did not last";
    // And the file takes the change normally afterwards.
    if (now == before) {
      ASSERT_TRUE(ChangeSeveralPages(*again).ok());
      EXPECT_EQ(disk.Contents(), after);
    }
  }
}

TEST(PagerCrashTest, EveryCutLeavesTheFileBeforeOrAfter) {
  const CrashCase cases[] = {
      {Fault::kCrash, Power::kStaysOn, false},
      {Fault::kCrashTorn, Power::kStaysOn, false},
      {Fault::kCrash, Power::kCutLosingUnsynced, false},
      {Fault::kCrashTorn, Power::kCutLosingUnsynced, false},
      {Fault::kCrash, Power::kCutKeepingWritten, false},
      {Fault::kCrashTorn, Power::kCutKeepingWritten, false},
      {Fault::kFailOne, Power::kStaysOn, false},
      {Fault::kDiskFull, Power::kStaysOn, false},
      {Fault::kCrash, Power::kStaysOn, true},
      {Fault::kCrashTorn, Power::kCutLosingUnsynced, true},
      {Fault::kCrashTorn, Power::kCutKeepingWritten, true},
      {Fault::kFailOne, Power::kStaysOn, true},
  };
  MemoryDisk disk;
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4})
    for (const CrashCase& c : cases) CheckEveryCut(disk, version, c);
}

// The same through real files: the program's own crash, torn writes, failures.
TEST(PagerCrashTest, EveryCutOnTheRealDisk) {
  const CrashCase cases[] = {
      {Fault::kCrashTorn, Power::kStaysOn, false},
      {Fault::kFailOne, Power::kStaysOn, false},
      {Fault::kCrash, Power::kStaysOn, true},
  };
  RealDisk disk;
  for (const CrashCase& c : cases) CheckEveryCut(disk, JetVersion::kJet4, c);
}

}  // namespace
}  // namespace zorpa::jet

namespace zorpa::jet {
namespace {

// An encoded file's pages go to the disk encoded, each by its own number, a
// page appended too; the header stays plain; and they read back as written.
TEST(PagerTest, WritesAnEncodedFileThroughItsCodec) {
  constexpr uint32_t kKey = 0x1234;
  const std::string path = "/base/encodee.mdb";
  MemoryEnv env;
  env.SetContents(path, MakeDatabase(JetVersion::kJet4, 4, kKey));
  const std::vector<uint8_t> start = env.Contents(path);
  const std::vector<uint8_t> header_before(start.begin(), start.begin() + 4096);
  {
    auto pager = OpenOrDie(&env, path);
    ASSERT_TRUE(pager->BeginWrite().ok());
    Result<Page*> page = pager->Modify(2);
    ASSERT_TRUE(page.ok());
    Fill(*page, 0x5A);
    Result<uint32_t> appended = pager->AppendPage();
    ASSERT_TRUE(appended.ok());
    Fill(*pager->Modify(*appended), 0xA5);
    ASSERT_TRUE(pager->Commit().ok());
  }
  const std::vector<uint8_t> disk = env.Contents(path);
  ASSERT_EQ(disk.size(), 5u * 4096);
  EXPECT_EQ(std::vector<uint8_t>(disk.begin(), disk.begin() + 4096), header_before);
  JetRc4PageCodec codec(kKey);
  auto reopened = OpenOrDie(&env, path);
  for (uint32_t n : {2u, 4u}) {
    SCOPED_TRACE(n);
    Page stored(disk.begin() + n * 4096, disk.begin() + (n + 1) * 4096);
    Page plain = **reopened->Read(n);
    EXPECT_NE(stored, plain);
    codec.Decode(n, stored);
    EXPECT_EQ(stored, plain);
    EXPECT_EQ(plain[9], n == 2 ? 0x5A : 0xA5);
  }
}

// A codec that fails when told to, as libcrypto may: the Jet RC4 one otherwise.
class FailingCodec final : public PageCodec {
 public:
  explicit FailingCodec(uint32_t key) : inner_(key) {}
  Status Decode(uint32_t page_number, std::span<uint8_t> page) const override {
    return fail_decode ? Status::IoError("déchiffrement en panne") : inner_.Decode(page_number, page);
  }
  Status Encode(uint32_t page_number, std::span<uint8_t> page) const override {
    return fail_encode ? Status::IoError("chiffrement en panne") : inner_.Encode(page_number, page);
  }
  bool fail_decode = false, fail_encode = false;

 private:
  JetRc4PageCodec inner_;
};

// A page the codec cannot decode is never handed on (nor kept in the cache),
// and a commit whose pages cannot be encoded leaves the file and its journal
// untouched; both say why in French.
TEST(PagerTest, ACodecFailureIsToldAndNothingUndecodableIsWritten) {
  constexpr uint32_t kKey = 0x4321;
  const std::string path = "/base/encodee.mdb";
  MemoryEnv env;
  env.SetContents(path, MakeDatabase(JetVersion::kJet4, 6, kKey));
  const std::vector<uint8_t> start = env.Contents(path);
  auto pager = OpenOrDie(&env, path);
  auto owned = std::make_unique<FailingCodec>(kKey);
  FailingCodec* codec = owned.get();
  pager->UseCodecForTesting(std::move(owned));
  const Page plain = **pager->Read(3);

  pager->ForgetCache();
  codec->fail_decode = true;
  Result<PageRef> unread = pager->Read(3);
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.status().message(), "la page 3 de « " + path + " » ne peut pas être déchiffrée : déchiffrement en panne");
  std::vector<uint8_t> pages(2 * 4096);
  EXPECT_FALSE(pager->ReadPagesInto(2, 2, pages.data()).ok());
  EXPECT_FALSE(pager->ReadPagesDirect(2, 2, pages.data()).ok());
  codec->fail_decode = false;
  EXPECT_EQ(**pager->Read(3), plain);

  codec->fail_encode = true;
  Status refused = ChangeSeveralPages(*pager);
  EXPECT_EQ(refused.code(), Code::kIoError);
  EXPECT_NE(refused.message().find("ne peut pas être chiffrée, la modification n'est pas enregistrée"), std::string::npos)
      << refused.message();
  EXPECT_EQ(env.Contents(path), start);
  EXPECT_FALSE(pager->in_write());
  EXPECT_EQ(**pager->Read(3), plain) << "the write's pages are forgotten";
  if (env.Exists(JournalPathFor(path))) EXPECT_TRUE(env.Contents(JournalPathFor(path)).empty());

  codec->fail_encode = false;
  ASSERT_TRUE(ChangeSeveralPages(*pager).ok());
  auto reopened = OpenOrDie(&env, path, OpenMode::kReadOnly);
  EXPECT_EQ((**reopened->Read(5))[9], 0xA5);
  EXPECT_EQ(reopened->page_count(), 9u);
}

}  // namespace
}  // namespace zorpa::jet
