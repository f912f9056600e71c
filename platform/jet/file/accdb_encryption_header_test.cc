#include "platform/jet/file/accdb_encryption_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/header_page.h"

namespace zorpa::jet {
namespace {

// A page 0 whose encryption description is `info` (version first).
std::vector<uint8_t> PageWith(const std::vector<uint8_t>& info, size_t declared) {
  std::vector<uint8_t> page(4096);
  PutU16(page.data() + kAceEncryptionHeaderOffset, uint16_t(declared));
  std::memcpy(page.data() + kAceEncryptionHeaderOffset + 2, info.data(), info.size());
  return page;
}

std::vector<uint8_t> Rc4Info(uint16_t major, uint32_t flags, uint32_t key_bits) {
  std::vector<uint8_t> info(4 + 8 + 32 + 60);
  PutU16(info.data(), major);
  PutU16(info.data() + 2, 2);
  PutU32(info.data() + 4, flags);
  PutU32(info.data() + 8, 32);
  PutU32(info.data() + 12 + 8, 0x6801);
  PutU32(info.data() + 12 + 12, 0x8004);
  PutU32(info.data() + 12 + 16, key_bits);
  uint8_t* verifier = info.data() + 12 + 32;
  PutU32(verifier, 16);
  for (int i = 0; i < 16; ++i) verifier[4 + i] = uint8_t(i);
  PutU32(verifier + 36, 20);
  return info;
}

std::vector<uint8_t> AgileInfo(const std::string& xml) {
  std::vector<uint8_t> info = {4, 0, 4, 0, 0x40, 0, 0, 0};
  info.insert(info.end(), xml.begin(), xml.end());
  return info;
}

const std::string kAgileXml =
    R"(<?xml version="1.0"?><encryption><keyData saltSize="16" blockSize="16" keyBits="256" hashSize="64" )"
    R"(cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="AAECAwQFBgcICQoLDA0ODw=="/>)"
    R"(<keyEncryptors><keyEncryptor><p:encryptedKey spinCount="100000" saltSize="16" blockSize="16" keyBits="256" )"
    R"(cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="DwAAAAAAAAAAAAAAAAAAAA==" )"
    R"(encryptedVerifierHashInput="AAAAAAAAAAAAAAAAAAAAAA==" encryptedVerifierHashValue="AAAAAAAAAAAAAAAAAAAAAA==" )"
    R"(encryptedKeyValue="AAAAAAAAAAAAAAAAAAAAAA=="/></keyEncryptor></keyEncryptors></encryption>)";

TEST(AccdbEncryptionHeader, ReadsRc4CryptoApiAndAgileDescriptions) {
  std::vector<uint8_t> rc4 = Rc4Info(4, 0x04, 0);
  Result<AccdbEncryption> e = ParseAccdbEncryption(PageWith(rc4, rc4.size()));
  ASSERT_TRUE(e.ok()) << e.status().message();
  EXPECT_EQ(e->kind, AccdbEncryption::Kind::kRc4CryptoApi);
  EXPECT_EQ(e->rc4.key_bits, 40u);  // 0 means 40
  EXPECT_EQ(e->rc4.salt[15], 15);

  std::vector<uint8_t> agile = AgileInfo(kAgileXml);
  e = ParseAccdbEncryption(PageWith(agile, agile.size()));
  ASSERT_TRUE(e.ok()) << e.status().message();
  EXPECT_EQ(e->kind, AccdbEncryption::Kind::kAgile);
  EXPECT_EQ(e->agile.hash_name, "SHA512");
  EXPECT_EQ(e->agile.spin_count, 100000u);
  EXPECT_EQ(e->agile.key_salt.size(), 16u);
  EXPECT_EQ(e->agile.key_salt[15], 15);
  EXPECT_EQ(e->agile.password_salt[0], 15);  // the encryptor's own, not the keyData's
}

TEST(AccdbEncryptionHeader, RefusesKindsItCannotDecryptAndBrokenDescriptions) {
  auto replaced = [](std::string xml, const std::string& from, const std::string& to) {
    xml.replace(xml.find(from), from.size(), to);
    return xml;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> info;
    size_t declared;
    Code code;
    const char* words;
  };
  const Case cases[] = {
      {"standard AES", Rc4Info(4, 0x24, 128), 104, Code::kNotSupported, "AES standard"},
      {"plain RC4", Rc4Info(4, 0x00, 128), 104, Code::kNotSupported, "RC4 simple"},
      {"extensible", {4, 0, 3, 0, 0, 0, 0, 0}, 8, Code::kNotSupported, "extensible"},
      {"unknown version", {9, 0, 9, 0, 0, 0, 0, 0}, 8, Code::kNotSupported, "version 9.9"},
      {"key of 129 bits", Rc4Info(4, 0x04, 129), 104, Code::kCorrupt, "129 bits"},
      {"verifier cut", Rc4Info(4, 0x04, 128), 90, Code::kCorrupt, "vérificateur"},
      {"length past the page", Rc4Info(4, 0x04, 128), 4000, Code::kCorrupt, "longueur"},
      {"agile without salt", AgileInfo(replaced(kAgileXml, "saltValue=\"AAEC", "x=\"")), 0, Code::kCorrupt,
       "saltValue"},
      {"agile in DES", AgileInfo(replaced(kAgileXml, "\"AES\"", "\"DES\"")), 0, Code::kNotSupported, "DES"},
      {"agile hash broken base64", AgileInfo(replaced(kAgileXml, "DwAAAAAAAAAAAAAAAAAAAA==", "Dw!")), 0,
       Code::kCorrupt, "saltValue"},
  };
  for (const Case& c : cases) {
    Result<AccdbEncryption> e = ParseAccdbEncryption(PageWith(c.info, c.declared ? c.declared : c.info.size()));
    ASSERT_FALSE(e.ok()) << c.what;
    EXPECT_EQ(e.status().code(), c.code) << c.what << ": " << e.status().message();
    EXPECT_NE(e.status().message().find(c.words), std::string::npos) << c.what << ": " << e.status().message();
  }
}

}  // namespace
}  // namespace zorpa::jet
