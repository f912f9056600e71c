// Several pagers on one file, as several programs would have it: the lock
// file's entries, the change counter that keeps every reader's cache in step,
// and the readers' lock that keeps a commit's pages out of a read.
#include "platform/jet/file/lock_file.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/header_page.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::FaultEnv;
using testing::MemoryEnv;

const std::string kPath = "/base/produits.mdb";
const std::string kLockPath = "/base/produits.ldb";

std::vector<uint8_t> MakeDatabase(JetVersion version, uint32_t pages) {
  const uint32_t page_size = Format::For(version).page_size;
  std::vector<uint8_t> bytes(size_t(pages) * page_size, 0x11);
  std::memset(bytes.data(), 0, page_size);
  WriteHeaderIdentity(version, std::span<uint8_t>(bytes.data(), page_size));
  ToggleHeaderMask(version, std::span<uint8_t>(bytes.data(), page_size));
  return bytes;
}

std::unique_ptr<Pager> OpenOrDie(Env* env, OpenMode mode = OpenMode::kReadWrite) {
  Result<std::unique_ptr<Pager>> pager = Pager::Open(env, kPath, mode);
  EXPECT_TRUE(pager.ok()) << pager.status().message();
  return pager.ok() ? std::move(pager).value() : nullptr;
}

Status Store(Pager& pager, uint32_t number, uint8_t value) {
  ZORPA_RETURN_IF_ERROR(pager.BeginWrite());
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(number));
  std::fill(page->begin(), page->end(), value);
  return pager.Commit();
}

uint8_t FirstByte(Pager& pager, uint32_t number) {
  ReadScope reading(pager);
  EXPECT_TRUE(reading.status().ok()) << reading.status().message();
  Result<PageRef> page = pager.Read(number);
  EXPECT_TRUE(page.ok()) << page.status().message();
  return page.ok() ? (**page)[0] : 0;
}

std::string EntryName(MemoryEnv& env, int slot, size_t field) {
  std::vector<uint8_t> bytes = env.Contents(kLockPath);
  size_t at = size_t(slot) * LockFileLayout::kEntrySize + field * LockFileLayout::kNameSize;
  if (bytes.size() < at + LockFileLayout::kNameSize) return "";
  return std::string(reinterpret_cast<const char*>(bytes.data() + at));
}

TEST(LockFileTest, PathBesideTheDatabase) {
  EXPECT_EQ(LockFilePathFor("/d/produits.mdb"), "/d/produits.ldb");
  EXPECT_EQ(LockFilePathFor("produits"), "produits.ldb");
  EXPECT_EQ(LockFilePathFor("/d.v2/produits"), "/d.v2/produits.ldb");
}

// One entry per user, names in it; the file goes with the last user.
TEST(LockFileTest, EntriesWhileOpenRemovedByTheLastUser) {
  MemoryEnv env;
  env.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  auto first = OpenOrDie(&env);
  auto second = OpenOrDie(&env);
  ASSERT_TRUE(first->lock_file() && second->lock_file());
  EXPECT_EQ(first->lock_file()->slot(), 0);
  EXPECT_EQ(second->lock_file()->slot(), 1);
  EXPECT_EQ(EntryName(env, 1, 0), ComputerName().substr(0, 32));
  EXPECT_EQ(EntryName(env, 1, 1), UserName().substr(0, 32));
  first.reset();
  EXPECT_TRUE(env.Exists(kLockPath)) << "another user still has the file open";
  auto third = OpenOrDie(&env);
  EXPECT_EQ(third->lock_file()->slot(), 0) << "the first free entry is taken again";
  second.reset();
  third.reset();
  EXPECT_FALSE(env.Exists(kLockPath));
}

// A program opening the file through a symbolic link takes its entry in the
// lock file of the file itself, where one opening it by its own name takes
// its own: beside the link, neither would see the other, and a rewrite of
// the file (a password set) would go ahead under the other's feet.
TEST(LockFileTest, ALinkAndTheFileItNamesShareOneLockFile) {
  char folder_template[] = "/tmp/zorpa-lien-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  ASSERT_EQ(::mkdir((folder + "/partage").c_str(), 0755), 0);
  const std::string real = folder + "/partage/produits.mdb", link = folder + "/produits.mdb";
  {
    const std::vector<uint8_t> bytes = MakeDatabase(JetVersion::kJet4, 6);
    Result<std::unique_ptr<File>> file = Env::Default()->Open(real, OpenMode::kCreateNew);
    ASSERT_TRUE(file.ok()) << file.status().message();
    ASSERT_TRUE((*file)->WriteAt(0, bytes.data(), bytes.size()).ok());
  }
  ASSERT_EQ(::symlink("partage/produits.mdb", link.c_str()), 0);
  {
    Result<std::unique_ptr<Pager>> by_name = Pager::Open(Env::Default(), real, OpenMode::kReadWrite);
    Result<std::unique_ptr<Pager>> by_link = Pager::Open(Env::Default(), link, OpenMode::kReadWrite);
    ASSERT_TRUE(by_name.ok() && by_link.ok());
    ASSERT_TRUE((*by_name)->lock_file() && (*by_link)->lock_file());
    EXPECT_EQ((*by_link)->lock_file()->path(), folder + "/partage/produits.ldb");
    Result<bool> others = (*by_link)->lock_file()->OthersUsing();
    ASSERT_TRUE(others.ok());
    EXPECT_TRUE(*others);
    EXPECT_EQ((*by_link)->path(), link) << "messages name the file as the user did";
  }
  std::filesystem::remove_all(folder);
}

// A reader alone leaves no lock file; beside writers it uses theirs.
TEST(LockFileTest, ReaderAloneCreatesNone) {
  MemoryEnv env;
  env.SetContents(kPath, MakeDatabase(JetVersion::kJet3, 6));
  auto reader = OpenOrDie(&env, OpenMode::kReadOnly);
  EXPECT_FALSE(env.Exists(kLockPath));
  EXPECT_EQ(FirstByte(*reader, 3), 0x11);
  auto writer = OpenOrDie(&env);
  ASSERT_TRUE(Store(*writer, 3, 0x22).ok());
  // Without a counter to look at, the reader drops its cache at every read.
  EXPECT_EQ(FirstByte(*reader, 3), 0x22);
}

// A folder we may not write in: the file opens, read-only, and the first
// write says why in French.
TEST(LockFileTest, NoLockFileMeansReadOnlyWithTheReason) {
  MemoryEnv memory;
  memory.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  FaultEnv env(&memory);
  // Another program's lock file that we may only read.
  auto other = OpenOrDie(&memory);
  env.set_read_only(true);
  Result<std::unique_ptr<Pager>> pager = Pager::Open(&env, kPath, OpenMode::kReadWrite);
  if (!pager.ok()) {
    // The database file itself cannot be opened for writing: the caller falls
    // back to a read-only opening.
    EXPECT_EQ(pager.status().code(), Code::kReadOnly);
    pager = Pager::Open(&env, kPath, OpenMode::kReadOnly);
  }
  ASSERT_TRUE(pager.ok()) << pager.status().message();
  Status refused = (*pager)->BeginWrite();
  EXPECT_EQ(refused.code(), Code::kReadOnly);
  EXPECT_NE(refused.message().find("lecture seule"), std::string::npos) << refused.message();
  // It still follows the other program's commits.
  EXPECT_EQ(FirstByte(**pager, 2), 0x11);
  ASSERT_TRUE(Store(*other, 2, 0x33).ok());
  EXPECT_EQ(FirstByte(**pager, 2), 0x33);
}

// A folder where files may be written but none created: no lock file can be
// made beside the database.
class NoNewFileEnv : public MemoryEnv {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override {
    if (mode == OpenMode::kCreateNew || mode == OpenMode::kCreateOrTruncate)
      return Status::ReadOnly("accès refusé au fichier « " + path + " » : Permission non accordée");
    return MemoryEnv::Open(path, mode);
  }
};

TEST(LockFileTest, AReadOnlyFolderIsNamedAsSuchNotTheLockFileAsMissing) {
  NoNewFileEnv env;
  env.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  std::unique_ptr<Pager> pager = OpenOrDie(&env);
  ASSERT_NE(pager, nullptr);
  const Status refused = pager->BeginWrite();
  EXPECT_EQ(refused.code(), Code::kReadOnly);
  EXPECT_NE(refused.message().find("le dossier « /base » est en lecture seule"), std::string::npos)
      << refused.message();
  EXPECT_EQ(refused.message().find("introuvable"), std::string::npos) << refused.message();
}

// The heart of sharing: a page cached before another pager's commit is not
// served after it, whichever pages the commit touched or added.
TEST(PagerSharingTest, CommitsOfOthersReachTheCache) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    MemoryEnv env;
    env.SetContents(kPath, MakeDatabase(version, 6));
    auto reader = OpenOrDie(&env);
    auto writer = OpenOrDie(&env);
    EXPECT_EQ(FirstByte(*reader, 4), 0x11);
    const uint64_t changes = reader->outside_changes();
    ASSERT_TRUE(Store(*writer, 4, 0x44).ok());
    EXPECT_EQ(FirstByte(*reader, 4), 0x44);
    EXPECT_GT(reader->outside_changes(), changes);
    // A page added by the other pager is there too.
    ASSERT_TRUE(writer->BeginWrite().ok());
    Result<uint32_t> added = writer->AppendPage();
    ASSERT_TRUE(added.ok());
    std::fill((*writer->Modify(*added))->begin(), (*writer->Modify(*added))->end(), 0x55);
    ASSERT_TRUE(writer->Commit().ok());
    EXPECT_EQ(FirstByte(*reader, *added), 0x55);
    EXPECT_EQ(reader->page_count(), writer->page_count());
    // And the reader's own next write starts from it.
    ASSERT_TRUE(Store(*reader, 4, 0x66).ok());
    EXPECT_EQ(FirstByte(*writer, 4), 0x66);
    // Our own commits leave our cache as it is.
    const uint64_t own = writer->outside_changes();
    ASSERT_TRUE(Store(*writer, 5, 0x77).ok());
    EXPECT_EQ(FirstByte(*writer, 5), 0x77);
    EXPECT_EQ(writer->outside_changes(), own);
  }
}

// A read under way holds commits off (for a bounded time) and a commit
// writing pages holds readers off; neither waits for ever.
TEST(PagerSharingTest, ReadersAndCommitsExcludeEachOtherForABoundedTime) {
  MemoryEnv env;
  env.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  auto reader = OpenOrDie(&env);
  auto writer = OpenOrDie(&env);
  ASSERT_TRUE(reader->BeginRead().ok());
  auto start = std::chrono::steady_clock::now();
  Status refused = Store(*writer, 3, 0x22);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(refused.code(), Code::kBusy);
  EXPECT_NE(refused.message().find("en cours de lecture"), std::string::npos) << refused.message();
  EXPECT_GE(waited, std::chrono::milliseconds(PagerLocks::kBusyWaitMilliseconds));
  EXPECT_LT(waited, std::chrono::milliseconds(PagerLocks::kBusyWaitMilliseconds * 3));
  // Nothing of the refused commit reached the file or the reader.
  EXPECT_EQ((**reader->Read(3))[0], 0x11);
  reader->EndRead();
  EXPECT_EQ(FirstByte(*reader, 3), 0x11);
  // Once the read is over the same commit goes through.
  ASSERT_TRUE(Store(*writer, 3, 0x22).ok());
  EXPECT_EQ(FirstByte(*reader, 3), 0x22);

  // A commit stuck between its two locks (as if its pages took for ever):
  // readers give up with Busy.
  auto database = env.Open(kPath, OpenMode::kReadWrite);
  ASSERT_TRUE(database.ok());
  ASSERT_TRUE((*database)->TryLockExclusive(PagerLocks::kPendingOffset, 1).ok());
  Status busy = reader->BeginRead();
  EXPECT_EQ(busy.code(), Code::kBusy);
  EXPECT_NE(busy.message().find("réessayez"), std::string::npos) << busy.message();
}

// A commit that died while writing its pages leaves the counter odd; the next
// reader puts the file back from the journal before reading.
TEST(PagerSharingTest, ReaderRepairsACommitCutShortElsewhere) {
  MemoryEnv memory;
  memory.SetContents(kPath, MakeDatabase(JetVersion::kJet4, 6));
  auto reader = OpenOrDie(&memory);
  EXPECT_EQ(FirstByte(*reader, 1), 0x11);
  {
    FaultEnv faulty(&memory);
    auto dying = OpenOrDie(&faulty);
    // folder sync, journal write and sync, counter made odd, first page torn.
    faulty.InjectAt(5, testing::Fault::kCrashTorn);
    ASSERT_TRUE(dying->BeginWrite().ok());
    for (uint32_t number : {1u, 2u}) std::fill((*dying->Modify(number))->begin(), (*dying->Modify(number))->end(), 0x99);
    EXPECT_FALSE(dying->Commit().ok());
  }
  EXPECT_EQ(FirstByte(*reader, 1), 0x11);
  EXPECT_EQ(FirstByte(*reader, 2), 0x11);
  ASSERT_TRUE(Store(*reader, 1, 0x12).ok());
  EXPECT_EQ(FirstByte(*reader, 1), 0x12);
}

}  // namespace
}  // namespace zorpa::jet
