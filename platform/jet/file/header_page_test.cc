#include "platform/jet/file/header_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/jet/base/byte_reader.h"

namespace zorpa::jet {
namespace {

// The first bytes of a file: its magic and version number, and an
// encoding key, masked as files store them.
std::vector<uint8_t> Probe(const char* magic, uint32_t version_number, uint32_t key = 0) {
  std::vector<uint8_t> page(kHeaderProbeSize, 0);
  page[kPageMarkOffset] = kPageMark;
  std::memcpy(page.data() + kHeaderMagicOffset, magic, std::strlen(magic) + 1);
  PutU32(page.data() + kHeaderVersionOffset, version_number);
  PutU32(page.data() + kHeaderEncodingKeyOffset, key);
  ToggleHeaderMask(JetVersion::kJet4, page);
  return page;
}

TEST(HeaderPageTest, TellsTheEngineAndItsPagesFromTheContent) {
  const struct {
    const char* magic;
    uint32_t number;
    JetVersion pages;
    bool ace, newer;
  } cases[] = {
      {"Standard Jet DB", 1, JetVersion::kJet4, false, false},
      {"Standard ACE DB", 2, JetVersion::kJet4, true, false},
      {"Standard ACE DB", 3, JetVersion::kJet4, true, false},
      {"Standard ACE DB", 4, JetVersion::kJet4, true, false},
      {"Standard ACE DB", 5, JetVersion::kJet4, true, false},
      {"Standard ACE DB", 6, JetVersion::kJet4, true, false},
      {"Standard ACE DB", 7, JetVersion::kJet4, true, true},
      {"Standard Jet DB", 3, JetVersion::kJet4, true, false},
  };
  for (const auto& c : cases) {
    Result<HeaderPage> h = ParseHeaderPage(Probe(c.magic, c.number));
    ASSERT_TRUE(h.ok()) << c.magic << " " << c.number << ": " << h.status().message();
    EXPECT_EQ(h->version, c.pages) << c.number;
    EXPECT_EQ(h->ace(), c.ace) << c.number;
    EXPECT_EQ(h->newer_than_known, c.newer) << c.number;
    EXPECT_EQ(h->version_number, c.number);
  }
}

TEST(HeaderPageTest, KeepsTheEncodingKeyAndRefusesStrangers) {
  // An encrypted ACE file names its key; the page codec decides the rest.
  Result<HeaderPage> encrypted = ParseHeaderPage(Probe("Standard ACE DB", 3, 0x6B39DAC7));
  ASSERT_TRUE(encrypted.ok()) << encrypted.status().message();
  EXPECT_EQ(encrypted->encoding_key, 0x6B39DAC7u);

  // A Jet file keeps its RC4 encoding, which the pager undoes.
  Result<HeaderPage> encoded = ParseHeaderPage(Probe("Standard Jet DB", 1, 0x6B39DAC7));
  ASSERT_TRUE(encoded.ok()) << encoded.status().message();
  EXPECT_EQ(encoded->encoding_key, 0x6B39DAC7u);

  EXPECT_FALSE(ParseHeaderPage(Probe("Standard ACE DB", 1)).ok());
  EXPECT_FALSE(ParseHeaderPage(Probe("Standard XYZ DB", 1)).ok());
}

}  // namespace
}  // namespace zorpa::jet
