// Renaming without replacing: a file already under the new name is never lost.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/jet/file/env.h"

namespace zorpa::jet {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PosixEnv, RenameNoReplaceRefusesAnExistingNameAndKeepsBothFiles) {
  const std::string dir = ::testing::TempDir() + "zorpa-env-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string made = dir + "/made.tmp", kept = dir + "/kept.mdb", fresh = dir + "/fresh.mdb";
  std::ofstream(made) << "nouveau";
  std::ofstream(kept) << "ancien";
  Env* env = Env::Default();

  Status refused = env->RenameNoReplace(made, kept);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("existe déjà"), std::string::npos) << refused.message();
  EXPECT_EQ(Read(kept), "ancien");
  EXPECT_EQ(Read(made), "nouveau");

  ASSERT_TRUE(env->RenameNoReplace(made, fresh).ok());
  EXPECT_EQ(Read(fresh), "nouveau");
  EXPECT_FALSE(env->Exists(made));
  EXPECT_FALSE(env->RenameNoReplace(dir + "/absent", dir + "/other").ok());
  std::filesystem::remove_all(dir);
}

// Blocks read in one call land each in its own buffer; a run that goes past
// the end of the file is refused as a short read is.
TEST(PosixEnv, ReadBlocksAtFillsEachBufferAndRefusesARunPastTheEnd) {
  const std::string dir = ::testing::TempDir() + "zorpa-env-blocks-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/pages.bin";
  std::string bytes;
  for (int i = 0; i < 5 * 8; ++i) bytes += char('a' + i / 8);
  std::ofstream(path, std::ios::binary) << bytes;
  Result<std::unique_ptr<File>> file = Env::Default()->Open(path, OpenMode::kReadOnly);
  ASSERT_TRUE(file.ok()) << file.status().message();

  std::string first(8, '-'), second(8, '-'), third(8, '-');
  uint8_t* outs[] = {reinterpret_cast<uint8_t*>(first.data()), reinterpret_cast<uint8_t*>(second.data()),
                     reinterpret_cast<uint8_t*>(third.data())};
  ASSERT_TRUE((*file)->ReadBlocksAt(8, 8, outs, 3).ok());
  EXPECT_EQ(first + second + third, "bbbbbbbbccccccccdddddddd");
  Status past = (*file)->ReadBlocksAt(24, 8, outs, 3);
  EXPECT_EQ(past.code(), Code::kCorrupt) << past.message();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorpa::jet
