// Setting a password on an .accdb file rewrites it whole: a failure or a
// crash at any step leaves the file as it was, or the new one whole, and a
// file another program has open is left alone.
#include "platform/jet/check/accdb_password_change.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/jet/file/accdb_encryption_header.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/other_program.h"

namespace zorpa::jet {
namespace {

using testing::Fault;
using testing::FaultEnv;
using testing::MemoryEnv;

const std::string kPath = "/base/ventes.accdb";
constexpr const char* kNewPassword = "Essai-1";

std::vector<uint8_t> PlainSample() {
  const std::string dir = testing::FixturesDir();
  return dir.empty() ? std::vector<uint8_t>() : testing::ReadWholeFile(dir + "/ace/legacy_sort2007.accdb");
}

Secret Password(const char* text) { return Secret::Take(std::string(text)); }

PasswordPrompt Giving(const char* text) {
  PasswordPrompt prompt;
  prompt.ask = [text](int) -> Result<Secret> { return Password(text); };
  return prompt;
}

// Every page after the header as the pager reads it, the file opened with `password` (null: none).
Result<std::vector<uint8_t>> PlainPages(Env* env, const char* password) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> pager,
                         Pager::Open(env, kPath, OpenMode::kReadOnly, password ? Giving(password) : PasswordPrompt{}));
  std::vector<uint8_t> pages(size_t(pager->page_count() - 1) * pager->page_size());
  ZORPA_RETURN_IF_ERROR(pager->ReadPagesInto(1, pager->page_count() - 1, pages.data()));
  return pages;
}

// What the path holds: the file before, byte for byte, or the new one, whole:
// encrypted for the new password, every page reading as before.
void ExpectOldOrNew(MemoryEnv& memory, const std::vector<uint8_t>& before, const std::vector<uint8_t>& plain_before,
                    bool* is_new) {
  *is_new = memory.Contents(kPath) != before;
  if (!*is_new) return;
  Result<std::vector<uint8_t>> pages = PlainPages(&memory, kNewPassword);
  ASSERT_TRUE(pages.ok()) << pages.status().message();
  EXPECT_TRUE(*pages == plain_before);
  EXPECT_FALSE(PlainPages(&memory, nullptr).ok()) << "the new file asks for its password";
}

TEST(AccdbPasswordChange, AFailedOperationAnywhereLeavesTheFileAsItWas) {
  const std::vector<uint8_t> before = PlainSample();
  if (before.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  MemoryEnv memory;
  memory.SetContents(kPath, before);
  const std::vector<uint8_t> plain_before = *PlainPages(&memory, nullptr);
  bool done = false;
  for (int k = 1; !done && k < 200; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    memory.SetContents(kPath, before);
    FaultEnv faults(&memory);
    auto db = testing::OpenForWriting(kPath, &faults);
    ASSERT_TRUE(db);
    faults.InjectAt(k, Fault::kFailOne);
    Status s = ChangeAccdbPassword(*db, Password(kNewPassword));
    db.reset();
    bool is_new = false;
    ExpectOldOrNew(memory, before, plain_before, &is_new);
    // A failure says which file the name holds: the old one, or the new one
    // when only the folder's sync after the rename failed.
    if (!s.ok())
      EXPECT_NE(s.message().find(is_new ? "est remplacée par sa nouvelle copie" : "est restée telle quelle"),
                std::string::npos) << s.message();
    else
      EXPECT_TRUE(is_new);
    done = faults.operations() < k;
  }
  EXPECT_TRUE(done) << "the change should end without a fault within its operations";
}

TEST(AccdbPasswordChange, ACrashAnywhereLeavesTheOldFileOrTheNewOneWhole) {
  const std::vector<uint8_t> before = PlainSample();
  if (before.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  MemoryEnv memory;
  memory.SetContents(kPath, before);
  const std::vector<uint8_t> plain_before = *PlainPages(&memory, nullptr);
  int old_seen = 0, new_seen = 0;
  bool done = false;
  for (int k = 1; !done && k < 200; ++k) {
    SCOPED_TRACE("crash at operation " + std::to_string(k));
    memory.SetContents(kPath, before);
    memory.KeepDurableState();
    {
      FaultEnv faults(&memory);
      auto db = testing::OpenForWriting(kPath, &faults);
      ASSERT_TRUE(db);
      faults.InjectAt(k, Fault::kCrashTorn);
      (void)ChangeAccdbPassword(*db, Password(kNewPassword));
      done = !faults.cut_off();
    }
    memory.PowerLoss();
    bool is_new = false;
    ExpectOldOrNew(memory, before, plain_before, &is_new);
    ++(is_new ? new_seen : old_seen);
  }
  EXPECT_TRUE(done);
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

TEST(AccdbPasswordChange, RefusesAFileAnotherProgramHasOpen) {
  const std::string source = testing::FixturesDir();
  if (source.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string path = testing::MakeTempDir() + "/partagee.accdb";
  ASSERT_TRUE(testing::CopyFile(source + "/ace/legacy_sort2007.accdb", path));
  testing::OtherProgramHolding other(path);
  ASSERT_TRUE(other.holding());
  const std::vector<uint8_t> before = testing::ReadWholeFile(path);
  auto db = testing::OpenForWriting(path);
  ASSERT_TRUE(db);
  Status s = ChangeAccdbPassword(*db, Password(kNewPassword));
  EXPECT_EQ(s.code(), Code::kBusy) << s.message();
  EXPECT_NE(s.message().find("un autre programme a la base ouverte"), std::string::npos) << s.message();
  EXPECT_EQ(testing::ReadWholeFile(path), before);
}

// A file reached through a symbolic link, as a shared folder often is, gets
// its password where the link points, and keeps who may read and write it:
// the new file took the link's place and the mode of a new file, the real one
// staying readable by anyone without a password.
TEST(AccdbPasswordChange, RewritesTheFileALinkNamesAndKeepsItsPermissions) {
  const std::string source = testing::FixturesDir();
  if (source.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string folder = testing::MakeTempDir();
  ASSERT_EQ(::mkdir((folder + "/partage").c_str(), 0755), 0);
  const std::string real = folder + "/partage/ventes.accdb", link = folder + "/ventes.accdb";
  ASSERT_TRUE(testing::CopyFile(source + "/ace/legacy_sort2007.accdb", real));
  ASSERT_EQ(::chmod(real.c_str(), 0660), 0);
  ASSERT_EQ(::symlink("partage/ventes.accdb", link.c_str()), 0);
  {
    auto db = testing::OpenForWriting(link);
    ASSERT_TRUE(db);
    Status s = ChangeAccdbPassword(*db, Password(kNewPassword));
    ASSERT_TRUE(s.ok()) << s.message();
  }
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_FALSE(Pager::Open(Env::Default(), real, OpenMode::kReadOnly, PasswordPrompt{}).ok())
      << "the real file asks for its password";
  EXPECT_TRUE(Pager::Open(Env::Default(), real, OpenMode::kReadOnly, Giving(kNewPassword)).ok());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorpa::jet
