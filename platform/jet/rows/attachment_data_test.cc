#include "platform/jet/rows/attachment_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/hex.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::Hex;

std::vector<uint8_t> Text(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The FileData of « test_data.txt » as Access 2010 stored it (complex2010.accdb).
const char kAccessTextFile[] =
    "01 00 00 00 3a 00 00 00 78 5e 13 61 60 60 60 04 62 16 20 2e 61 a8 00 62 20 9d 91 59 ac 00 44 c5 f9 b9 a9 0a "
    "25 a9 c5 25 0a 29 89 25 89 0a 69 f9 45 0a 89 25 25 89 c9 19 b9 a9 79 25 7a 00 52 a9 0f 7a";

TEST(AttachmentData, ReadsWhatAccessStored) {
  Result<AttachmentContent> content = DecodeAttachmentData(Hex(kAccessTextFile));
  ASSERT_TRUE(content.ok()) << content.status().message();
  EXPECT_EQ(content->extension, u"txt");
  EXPECT_EQ(content->file, Text("this is some test data for attachment."));
}

TEST(AttachmentData, WritesWhatItReadsDeflatedOrAsIs) {
  std::vector<uint8_t> big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 % 251);
  struct Case {
    std::u16string extension;
    std::vector<uint8_t> file;
    uint32_t storage;
  } cases[] = {
      {u"txt", Text("bonjour, bonjour, bonjour"), kAttachmentDeflated},
      {u"JPG", Text("\xFF\xD8\xFF not deflated again"), kAttachmentStoredRaw},
      {u"zip", {}, kAttachmentStoredRaw},
      {u"", Text("no extension at all"), kAttachmentDeflated},
      {u"bin", big, kAttachmentDeflated},
  };
  for (const Case& c : cases) {
    Result<std::vector<uint8_t>> stored = EncodeAttachmentData({c.extension, c.file});
    ASSERT_TRUE(stored.ok()) << stored.status().message();
    EXPECT_EQ(U32(*stored, 0), c.storage);
    Result<AttachmentContent> back = DecodeAttachmentData(*stored);
    ASSERT_TRUE(back.ok()) << back.status().message();
    EXPECT_EQ(back->extension, c.extension);
    EXPECT_EQ(back->file, c.file);
  }
}

TEST(AttachmentData, BrokenBytesAreRefusedNeverReadPastTheirEnd) {
  std::vector<uint8_t> good = Hex(kAccessTextFile);
  auto with = [&](size_t offset, uint8_t byte) {
    std::vector<uint8_t> b = good;
    b[offset] = byte;
    return b;
  };
  std::vector<uint8_t> truncated(good.begin(), good.end() - 6);
  std::vector<uint8_t> raw = *EncodeAttachmentData({u"zip", Text("PK")});
  std::vector<uint8_t> raw_header_too_long = raw;
  PutU32(raw_header_too_long.data() + 8, 4000);
  std::vector<uint8_t> raw_extension_mismatch = raw;
  PutU32(raw_extension_mismatch.data() + 16, 9);
  const std::vector<uint8_t> cases[] = {
      {},
      Hex("01 00 00 00 3a 00 00"),
      with(0, 7),                 // unknown storage
      with(9, 0x00),              // not a zlib stream
      with(20, 0xFF),             // a deflate block damaged
      truncated,                  // the stream cut short
      with(4, 0x3b),              // inflates to less than announced
      with(4, 0x39),              // inflates to more than announced
      Hex("01 00 00 00 ff ff ff ff 78 5e 13 61"),  // four gigabytes from four bytes
      Hex("00 00 00 00 04 00 00 00 01 02 03 04"),  // a header shorter than its fixed part
      raw_header_too_long,
      raw_extension_mismatch,
  };
  for (const std::vector<uint8_t>& c : cases) {
    Result<AttachmentContent> content = DecodeAttachmentData(c);
    ASSERT_FALSE(content.ok()) << testing::ToHex(c);
    EXPECT_EQ(content.status().code(), Code::kCorrupt);
    EXPECT_NE(content.status().message().find("pièce jointe illisible"), std::string::npos)
        << content.status().message();
  }
}

// mdb-reader's lines "stored TABLE NAME HEX" and "file TABLE NAME HEX".
std::multimap<std::string, std::vector<uint8_t>> OracleLines(const std::string& output, const std::string& kind) {
  std::multimap<std::string, std::vector<uint8_t>> found;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 4 || fields[0] != kind) continue;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < fields[3].size(); i += 2) bytes.push_back(uint8_t(std::stoi(fields[3].substr(i, 2), nullptr, 16)));
    found.emplace(fields[2], bytes);
  }
  return found;
}

// Every FileData of every sample file decodes, and each file mdb-reader gives
// out of an attachment column is what we decode from the same stored bytes.
TEST(AttachmentData, DecodesAsMdbReaderOnAccessFiles) {
  const std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string script = testing::MdbReaderScript();
  if (script.empty()) GTEST_SKIP() << "skipped: node or mdb-reader missing";
  const std::string attachments = std::filesystem::path(script).replace_filename("mdb_reader_attachments.mjs");
  int compared = 0, decoded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/ace")) {
    testing::CommandOutput out =
        testing::RunCommand("node " + testing::ShellQuote(attachments) + " " + testing::ShellQuote(entry.path()));
    ASSERT_EQ(out.exit_code, 0) << entry.path() << "\n" << out.output;
    auto given = OracleLines(out.output, "file");
    for (const auto& [name, stored] : OracleLines(out.output, "stored")) {
      Result<AttachmentContent> content = DecodeAttachmentData(stored);
      ASSERT_TRUE(content.ok()) << entry.path() << " " << name << ": " << content.status().message();
      ++decoded;
      auto [first, last] = given.equal_range(name);
      for (auto it = first; it != last; ++it) {
        EXPECT_EQ(it->second, content->file) << entry.path() << " " << name;
        ++compared;
      }
    }
  }
  EXPECT_GT(decoded, 5);
  EXPECT_GT(compared, 5) << "mdb-reader gave no attachment to compare with";
}

}  // namespace
}  // namespace zorpa::jet
