/*
 * Checks the encryption description from both ends: pages built by hand go through
 * ParseAccdbEncryption, and a page built by WriteAgileEncryption is read back and then cleared.
 * Small builders make well-formed descriptions, which the refusal cases then bend in one detail.
 * The encrypted values are fillers, since no password is tried.
 */
#include "platform/jet/file/accdb_encryption_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/database_password.h"
#include "platform/jet/file/header_page.h"

namespace zorpa::jet {
namespace {

// A page 0 whose encryption description is `info` (version first).
std::vector<uint8_t> PageWith(const std::vector<uint8_t>& info, size_t declared) {
  std::vector<uint8_t> page(4096);
  // `declared` is separate from info's real size so that a case can claim too little or too much.
  PutU16(page.data() + kAceEncryptionHeaderOffset, uint16_t(declared));
  std::memcpy(page.data() + kAceEncryptionHeaderOffset + 2, info.data(), info.size());
  return page;
}

// 104 bytes: version (4), flags and header size (8), header (32), verifier (60), so the header
// starts at 12 and the verifier at 44. The salt counts from 0 to 15, which would show a shifted
// copy.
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

// Version 4.4 and four bytes of flags, then the XML, as WriteAgileEncryption lays them out.
std::vector<uint8_t> AgileInfo(const std::string& xml) {
  std::vector<uint8_t> info = {4, 0, 4, 0, 0x40, 0, 0, 0};
  info.insert(info.end(), xml.begin(), xml.end());
  return info;
}

// The two saltValue attributes differ, so that a lookup in the wrong element shows, and
// encryptedKey carries a prefix the reader must drop.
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
  // Replaces the first occurrence only, which for "AES" is keyData's. `from` must occur, as
  // replace throws on npos.
  auto replaced = [](std::string xml, const std::string& from, const std::string& to) {
    xml.replace(xml.find(from), from.size(), to);
    return xml;
  };
  // A `declared` of 0 means the true size. `words` must appear in the message, since cases sharing
  // a code could otherwise pass for the wrong reason.
  struct Case {
    const char* what;
    std::vector<uint8_t> info;
    size_t declared;
    Code code;
    const char* words;
  };
  // Flags 0x24 set the AES and CryptoAPI bits together. Declaring 90 of the 104 bytes leaves 46
  // for the verifier, which needs 60. "Dw!" fails on its length, three characters not being a
  // multiple of four.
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

namespace zorpa::jet {
namespace {

// A header page of a plain .accdb file (ACE 2010), as the pager stores it.
std::vector<uint8_t> PlainAccdbPage0() {
  std::vector<uint8_t> page(4096);
  WriteHeaderIdentity(JetVersion::kJet4, page);
  // The 16 bytes take in the string's terminating NUL.
  std::memcpy(page.data() + kHeaderMagicOffset, "Standard ACE DB", 16);
  PutU32(page.data() + kHeaderVersionOffset, 3);
  // The same date goes into the header and the mask, because the writer derives the mask again
  // from the stored date.
  const double created = 44573.55;
  std::memcpy(page.data() + kJet4CreationDateOffset, &created, sizeof created);
  // No password: the field holds the creation date's mask alone.
  uint8_t mask[4];
  Jet4PasswordMask(created, mask);
  for (size_t i = 0; i < kJet4PasswordSize; ++i) page[kHeaderPasswordOffset + i] = mask[i % 4];
  // The fields are set in the clear and masked once at the end, as the functions under test expect
  // the page as stored.
  ToggleHeaderMask(JetVersion::kJet4, page);
  return page;
}

// What WriteAgileEncryption writes reads back as it was given, with the key
// at 0x3E; what does not fit before the commit bytes changes nothing; and
// clearing gives back the page of a plain file.
TEST(AgileEncryptionWriter, ReadsBackAsWrittenRefusesWhatDoesNotFitAndClears) {
  AgileEncryption e;
  // The key sizes and spin_count keep the struct's defaults, which the checks below rely on.
  e.hash_name = e.password_hash_name = "SHA512";
  e.key_salt.assign(16, 0x11);
  e.password_salt.assign(16, 0x22);
  e.encrypted_verifier_input.assign(16, 0x33);
  e.encrypted_verifier_value.assign(64, 0x44);
  e.encrypted_key.assign(32, 0x55);
  const std::vector<uint8_t> plain = PlainAccdbPage0();
  std::vector<uint8_t> page = plain;
  ASSERT_TRUE(WriteAgileEncryption(e, 0x12345678, page).ok());
  Result<HeaderPage> header = ParseHeaderPage(page);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->encoding_key, 0x12345678u);
  Result<AccdbEncryption> read = ParseAccdbEncryption(page);
  ASSERT_TRUE(read.ok()) << read.status().message();
  ASSERT_EQ(read->kind, AccdbEncryption::Kind::kAgile);
  const AgileEncryption& r = read->agile;
  EXPECT_EQ(r.hash_name, "SHA512");
  EXPECT_EQ(r.spin_count, 100000u);
  EXPECT_EQ(r.key_bits, 256u);
  EXPECT_EQ(r.key_salt, e.key_salt);
  EXPECT_EQ(r.password_salt, e.password_salt);
  EXPECT_EQ(r.encrypted_verifier_input, e.encrypted_verifier_input);
  EXPECT_EQ(r.encrypted_verifier_value, e.encrypted_verifier_value);
  EXPECT_EQ(r.encrypted_key, e.encrypted_key);
  // This descriptor ends before 0xE00; the rest of the page, commit bytes included, must still be
  // zero.
  EXPECT_TRUE(std::all_of(page.begin() + 0xE00, page.end(), [](uint8_t b) { return b == 0; }));

  const std::vector<uint8_t> written = page;
  AgileEncryption huge = e;
  // 2400 bytes become 3200 characters of Base64, too many beside the rest of the descriptor. Key
  // 0x9 would show in the page if the key fields were written before the size test.
  huge.encrypted_key.assign(2400, 0x66);
  EXPECT_FALSE(WriteAgileEncryption(huge, 0x9, page).ok());
  EXPECT_EQ(page, written);

  ASSERT_TRUE(ClearAccdbEncryption(page).ok());
  // Byte for byte, so the password field must be back to the mask alone.
  EXPECT_EQ(page, plain);
}

}  // namespace
}  // namespace zorpa::jet
