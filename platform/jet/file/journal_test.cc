// The journal on its own: what it says about a commit, and what it does to the
// file when it is read back after a crash, whole, torn or stale.
#include "platform/jet/file/journal.h"

#include <gtest/gtest.h>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::FaultEnv;
using testing::MemoryEnv;

constexpr uint32_t kPageSize = 2048;

std::vector<uint8_t> Pages(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(count) * kPageSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + i * 7 + i / kPageSize);
  return bytes;
}

const uint8_t* PageOf(const std::vector<uint8_t>& file, uint32_t number) { return file.data() + size_t(number) * kPageSize; }

// A commit of 5 pages changing pages 1 and 3 and appending pages 5 and 6, as
// the pager would journal it.
struct Commit {
  std::vector<uint8_t> before = Pages(5, 1);
  std::vector<uint8_t> after;
  JournalHeader header;
  std::vector<JournalPage> originals;

  explicit Commit(uint32_t salt = 77) {
    after = before;
    std::vector<uint8_t> appended = Pages(2, 9);
    after.insert(after.end(), appended.begin(), appended.end());
    for (uint32_t number : {1u, 3u})
      for (size_t i = 0; i < kPageSize; ++i) after[number * kPageSize + i] ^= uint8_t(0x5A + i);
    header.page_size = kPageSize;
    header.size_before = before.size();
    header.size_after = after.size();
    header.salt = salt;
    AfterDigest digest(after.size());
    for (uint32_t number : {1u, 3u}) {
      originals.push_back(JournalPage{number, PageOf(before, number)});
      digest.AddPage(number, PageOf(after, number), kPageSize);
    }
    for (uint32_t number : {5u, 6u}) digest.AddPage(number, PageOf(after, number), kPageSize);
    header.digest_after = digest.value();
  }
  std::vector<uint8_t> Journal() const { return EncodeJournal(header, originals); }
};

struct Files {
  MemoryEnv env;
  std::unique_ptr<File> journal, database;
  Files(const std::vector<uint8_t>& journal_bytes, const std::vector<uint8_t>& database_bytes) {
    env.SetContents("j", journal_bytes);
    env.SetContents("db", database_bytes);
    journal = std::move(env.Open("j", OpenMode::kReadWrite)).value();
    database = std::move(env.Open("db", OpenMode::kReadWrite)).value();
  }
  Result<JournalState> Recover(bool dry_run = false) { return RecoverFromJournal(journal.get(), database.get(), dry_run); }
};

TEST(JournalTest, CommitCutShortIsPlayedBackAndTheFileTruncated) {
  Commit commit;
  // However much of the commit reached the file: nothing, some pages, a torn page, all but one page.
  std::vector<uint8_t> half_written = commit.after;
  std::copy_n(PageOf(commit.before, 3), kPageSize / 2, half_written.begin() + 3 * kPageSize);
  std::vector<uint8_t> appended_only = commit.before;
  appended_only.insert(appended_only.end(), commit.after.begin() + 5 * kPageSize, commit.after.end());
  for (const std::vector<uint8_t>& state : {commit.before, half_written, appended_only}) {
    Files files(commit.Journal(), state);
    Result<JournalState> outcome = files.Recover();
    ASSERT_TRUE(outcome.ok()) << outcome.status().message();
    EXPECT_EQ(*outcome, JournalState::kPlayedBack);
    EXPECT_EQ(files.env.Contents("db"), commit.before);
  }
}

TEST(JournalTest, FinishedCommitIsLeftAlone) {
  Commit commit;
  Files files(commit.Journal(), commit.after);
  Result<JournalState> outcome = files.Recover();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, JournalState::kFinished);
  EXPECT_EQ(files.env.Contents("db"), commit.after);
}

TEST(JournalTest, DryRunWritesNothing) {
  Commit commit;
  Files files(commit.Journal(), commit.after);
  std::vector<uint8_t> torn = commit.after;
  torn[3 * kPageSize + 10] ^= 1;
  files.env.SetContents("db", torn);
  files.database = std::move(files.env.Open("db", OpenMode::kReadOnly)).value();
  Result<JournalState> outcome = files.Recover(/*dry_run=*/true);
  ASSERT_TRUE(outcome.ok()) << outcome.status().message();
  EXPECT_EQ(*outcome, JournalState::kPlayedBack);
  EXPECT_EQ(files.env.Contents("db"), torn);
}

// A journal cut anywhere, or with any byte damaged, is from a commit that had
// not touched the file yet: the file stays as it is.
TEST(JournalTest, TornOrDamagedJournalIsIgnored) {
  Commit commit;
  const std::vector<uint8_t> journal = commit.Journal();
  for (size_t length = 0; length < journal.size(); length += 97) {
    Files files(std::vector<uint8_t>(journal.begin(), journal.begin() + length), commit.before);
    Result<JournalState> outcome = files.Recover();
    ASSERT_TRUE(outcome.ok()) << length;
    EXPECT_EQ(*outcome, length == 0 ? JournalState::kEmpty : JournalState::kIncomplete) << length;
    EXPECT_EQ(files.env.Contents("db"), commit.before);
  }
  for (size_t at : {size_t(3), size_t(20), size_t(60), kJournalHeaderSize + 2, kJournalHeaderSize + 500, journal.size() - 1}) {
    std::vector<uint8_t> damaged = journal;
    damaged[at] ^= 0x10;
    Files files(damaged, commit.before);
    Result<JournalState> outcome = files.Recover();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, JournalState::kIncomplete) << at;
    EXPECT_EQ(files.env.Contents("db"), commit.before);
  }
}

// A new commit's header written over an older journal whose records remain:
// the old records must not pass for the new commit's.
TEST(JournalTest, RecordsOfAnOlderJournalDoNotCount) {
  Commit older(/*salt=*/1), newer(/*salt=*/2);
  std::vector<uint8_t> mixed = older.Journal();
  std::vector<uint8_t> newer_bytes = newer.Journal();
  std::copy_n(newer_bytes.begin(), kJournalHeaderSize, mixed.begin());
  Files files(mixed, older.before);
  Result<JournalState> outcome = files.Recover();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, JournalState::kIncomplete);
}

// A shorter journal written over a longer one: only its own records count,
// and a cleared journal counts for nothing.
TEST(JournalTest, ShorterJournalOverALongerOne) {
  Commit big;
  JournalHeader small_header = big.header;
  small_header.salt = 5;
  std::vector<JournalPage> first_only{big.originals[0]};
  Files files(big.Journal(), big.after);
  ASSERT_TRUE(WriteJournal(files.journal.get(), small_header, first_only).ok());
  Result<JournalState> outcome = files.Recover();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, JournalState::kPlayedBack);
  std::vector<uint8_t> expected = big.after;
  expected.resize(big.before.size());
  std::copy_n(PageOf(big.before, 1), kPageSize, expected.begin() + kPageSize);
  EXPECT_EQ(files.env.Contents("db"), expected) << "page 3 is not in the shorter journal";

  ASSERT_TRUE(ClearJournal(files.journal.get()).ok());
  files.env.SetContents("db", big.after);
  files.database = std::move(files.env.Open("db", OpenMode::kReadWrite)).value();
  outcome = files.Recover();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, JournalState::kEmpty);
  EXPECT_EQ(files.env.Contents("db"), big.after);
}

// A journal that grows its file does so ahead, with zeros after its records;
// the zeros change nothing to what it puts back, and the next commits that fit
// leave the length as it is.
TEST(JournalTest, GrownAheadJournalPlaysBackTheSame) {
  Commit commit;
  // Cut short in the middle of the appended pages.
  std::vector<uint8_t> cut = commit.after;
  cut.resize(commit.before.size() + kPageSize);
  Files files({}, cut);
  uint64_t size = 0;
  ASSERT_TRUE(WriteJournal(files.journal.get(), commit.header, commit.originals, &size).ok());
  EXPECT_EQ(size, 64u * 1024);
  EXPECT_EQ(files.env.Contents("j").size(), size);
  Result<JournalState> outcome = files.Recover(/*dry_run=*/true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, JournalState::kPlayedBack);
  ASSERT_TRUE(WriteJournal(files.journal.get(), commit.header, {commit.originals[0]}, &size).ok());
  EXPECT_EQ(size, 64u * 1024);
  EXPECT_EQ(files.env.Contents("j").size(), size);
  outcome = files.Recover();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, JournalState::kPlayedBack);
  std::vector<uint8_t> expected = commit.after;
  expected.resize(commit.before.size());
  std::copy_n(PageOf(commit.before, 1), kPageSize, expected.begin() + kPageSize);
  EXPECT_EQ(files.env.Contents("db"), expected) << "page 1 put back, page 3 not in the second journal";
}

TEST(JournalTest, JournalFileGrowsInSteps) {
  constexpr uint64_t K = 1024, M = K * K;
  struct Case {
    uint64_t needed, size, grown;
  } cases[] = {
      {100, 0, 64 * K},            // the first commit: one step
      {64 * K, 64 * K, 64 * K},    // fits exactly: unchanged
      {100, 200 * K, 200 * K},     // a longer file is never cut
      {70 * K, 64 * K, 128 * K},   // just over: doubled
      {300 * K, 64 * K, 320 * K},  // far over: the need, in whole steps
      {30 * M, 20 * M, 40 * M},    // doubled while that stays near the need...
      {30 * M, 29 * M, 46 * M},    // ... at most 16 MB beyond it
  };
  for (const Case& c : cases) EXPECT_EQ(JournalSizeFor(c.needed, c.size), c.grown) << c.needed << " " << c.size;
}

// On a disk with too little room to grow the journal ahead, it is written at
// its own length if that fits (and the blocks of the refused longer write are
// given back); only a journal that does not fit at all fails the commit.
TEST(JournalTest, NearlyFullDiskTakesTheJournalAtItsOwnLength) {
  constexpr uint64_t K = 1024;
  struct Case {
    uint64_t size_before;  // the journal file's length before the write
    int repeats;           // the commit's two saved pages, so many times
    uint64_t room;         // what the disk has left
    uint64_t size_after;   // 0: the write fails
  } cases[] = {
      {0, 1, 10000, 4192},             // the first journal: 64 KB ahead refused, 4 192 bytes fit
      {0, 1, 4000, 0},                 // not even those
      {64 * K, 20, 30000, 82624},      // doubling refused, 17 088 more bytes fit
      {64 * K, 20, 70000, 128 * K},    // room enough: doubled as always
  };
  Commit commit;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size_before) + " " + std::to_string(c.repeats) + " " + std::to_string(c.room));
    std::vector<JournalPage> pages;
    for (int i = 0; i < c.repeats; ++i) pages.insert(pages.end(), commit.originals.begin(), commit.originals.end());
    std::vector<uint8_t> cut = commit.after;
    cut.resize(commit.before.size() + kPageSize);
    MemoryEnv memory;
    memory.SetContents("j", std::vector<uint8_t>(c.size_before, 0));
    memory.SetContents("db", cut);
    FaultEnv env(&memory);
    env.set_free_space(c.room);
    std::unique_ptr<File> journal = std::move(env.Open("j", OpenMode::kReadWrite)).value();
    uint64_t size = c.size_before;
    Status written = WriteJournal(journal.get(), commit.header, pages, &size);
    if (c.size_after == 0) {
      EXPECT_FALSE(written.ok());
      EXPECT_NE(written.message().find("le disque est plein"), std::string::npos) << written.message();
      continue;
    }
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(size, c.size_after);
    EXPECT_EQ(memory.Contents("j").size(), c.size_after);
    EXPECT_EQ(env.free_space(), c.room - (c.size_after - c.size_before));
    std::unique_ptr<File> database = std::move(memory.Open("db", OpenMode::kReadWrite)).value();
    Result<JournalState> outcome = RecoverFromJournal(journal.get(), database.get());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, JournalState::kPlayedBack);
    EXPECT_EQ(memory.Contents("db"), commit.before);
  }
}

TEST(JournalTest, JournalOfAnotherVersionIsRefused) {
  Commit commit;
  std::vector<uint8_t> journal = commit.Journal();
  PutU32(journal.data() + 8, kJournalVersion + 1);
  PutU64(journal.data() + 56, Checksum64(journal.data(), 56, 0));
  Files files(journal, commit.before);
  Result<JournalState> outcome = files.Recover();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.status().code(), Code::kNotSupported);
  EXPECT_EQ(files.env.Contents("db"), commit.before);
}

}  // namespace
}  // namespace zorpa::jet
