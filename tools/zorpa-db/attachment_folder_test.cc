#include "tools/zorpa-db/attachment_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/jet/testing/oracles.h"

namespace zorpa::tool {
namespace {

namespace fs = std::filesystem;

TEST(SafeFileName, NoNameLeavesItsFolder) {
  struct Case {
    std::u16string name;
    std::string safe;
  } cases[] = {
      {u"rapport.pdf", "rapport.pdf"},
      {u"été 2024.txt", "été 2024.txt"},
      {u"../../etc/passwd", "_.._etc_passwd"},
      {u"/etc/passwd", "_etc_passwd"},
      {u"..\\..\\Windows\\win.ini", "_.._Windows_win.ini"},
      {u"C:\\boot.ini", "C:_boot.ini"},
      {u"..", "pièce jointe"},
      {u".", "pièce jointe"},
      {u"", "pièce jointe"},
      {u" . . ", "pièce jointe"},
      {u".bashrc", "bashrc"},
      {u"fin.  ", "fin"},
      {std::u16string(u"a\0b\nc\x7F", 6), "a_b_c_"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.name, "pièce jointe"), c.safe);
}

TEST(SafeFileName, ALongNameIsCutKeepingItsExtensionAndWholeCharacters) {
  std::u16string name(300, u'é');
  std::string safe = SafeFileName(name + u".docx", "x");
  EXPECT_LE(safe.size(), kLongestFileName);
  EXPECT_EQ(safe.substr(safe.size() - 5), ".docx");
  EXPECT_EQ(safe.substr(0, 2), "é");
  EXPECT_EQ(safe.size() % 2, 1u) << "a character cut in two";  // "é" is two bytes, ".docx" five
}

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

jet::Bytes AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(AttachmentFolder, WritesEachRowInItsFolderAndReplacesNothing) {
  const fs::path root = jet::testing::MakeTempDir();
  const fs::path out = root / "pièces";
  auto folder = AttachmentFolder::Open(out.string());
  ASSERT_TRUE(folder.ok()) << folder.status().message();
  ASSERT_TRUE((*folder)->Write("1", "a.txt", AsBytes("un")).ok());
  ASSERT_TRUE((*folder)->Write("1", "b.bin", AsBytes(std::string("\0\1\2", 3))).ok());
  ASSERT_TRUE((*folder)->Write("2", "a.txt", AsBytes("")).ok());
  EXPECT_EQ(Contents(out / "1" / "a.txt"), "un");
  EXPECT_EQ(Contents(out / "1" / "b.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(fs::is_regular_file(out / "2" / "a.txt"));

  jet::Status again = (*folder)->Write("1", "a.txt", AsBytes("deux"));
  EXPECT_EQ(again.code(), jet::Code::kConflict);
  EXPECT_NE(again.message().find("existe déjà"), std::string::npos) << again.message();
  EXPECT_EQ(Contents(out / "1" / "a.txt"), "un");
  fs::remove_all(root);
}

TEST(AttachmentFolder, NeitherAPathNorAPlantedLinkWritesOutside) {
  const fs::path root = jet::testing::MakeTempDir();
  const fs::path out = root / "sortie";
  const fs::path outside = root / "ailleurs";
  fs::create_directories(out);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, out / "3");
  auto folder = AttachmentFolder::Open(out.string());
  ASSERT_TRUE(folder.ok()) << folder.status().message();
  fs::create_directories(out / "4");
  fs::create_symlink(outside / "lien.txt", out / "4" / "lien.txt");

  EXPECT_FALSE((*folder)->Write("3", "x.txt", AsBytes("non")).ok());         // the row's folder is a link
  EXPECT_FALSE((*folder)->Write("4", "lien.txt", AsBytes("non")).ok());      // the file is a link
  EXPECT_FALSE((*folder)->Write("..", "x.txt", AsBytes("non")).ok());
  EXPECT_FALSE((*folder)->Write("1", "../x.txt", AsBytes("non")).ok());
  EXPECT_FALSE((*folder)->Write("../ailleurs", "x.txt", AsBytes("non")).ok());
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root / "x.txt"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace zorpa::tool
