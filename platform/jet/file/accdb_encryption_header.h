// The description of an encrypted .accdb file's encryption, kept in page 0 at
// kAceEncryptionHeaderOffset: a 2-byte length, then a version (major, minor)
// and, for RC4 CryptoAPI, a binary header and password verifier, for agile
// encryption an XML descriptor. Decoded here alone; the codecs take what it
// gives.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

// RC4 with a key per page from SHA-1 (versions 2.2, 3.2 and 4.2 without AES).
struct Rc4CryptoApiEncryption {
  uint32_t key_bits = 128;  // 40 to 128
  std::array<uint8_t, 16> salt{};
  // The verifier and its SHA-1, RC4-encrypted in one stream with the key of block 0.
  std::array<uint8_t, 16> encrypted_verifier{};
  std::array<uint8_t, 20> encrypted_verifier_hash{};
};

// Agile encryption (version 4.4): the password stretched through spin_count
// rounds of its hash decrypts the file's key, which encrypts each page in
// AES-CBC with an IV of its own.
struct AgileEncryption {
  // The pages' encryption (keyData).
  std::string hash_name;  // "SHA1", "SHA512"…
  uint32_t key_bits = 256;
  uint32_t block_size = 16;
  std::vector<uint8_t> key_salt;
  // The password's key encryptor (encryptedKey).
  std::string password_hash_name;
  uint32_t password_key_bits = 256;
  uint32_t spin_count = 100000;
  std::vector<uint8_t> password_salt;
  std::vector<uint8_t> encrypted_verifier_input;
  std::vector<uint8_t> encrypted_verifier_value;
  std::vector<uint8_t> encrypted_key;
};

struct AccdbEncryption {
  enum class Kind { kRc4CryptoApi, kAgile } kind = Kind::kRc4CryptoApi;
  Rc4CryptoApiEncryption rc4;
  AgileEncryption agile;
};

// Reads the description from `page0` (the whole page as stored). A kind this
// engine does not decrypt (standard AES, extensible) is refused by name.
Result<AccdbEncryption> ParseAccdbEncryption(std::span<const uint8_t> page0);

// Makes `page0` (a whole header page, as stored) that of a file whose pages
// are encrypted as `encryption` says, with `encoding_key` (non-zero) taking
// part in each page's block: the key at 0x3E, the password field Access fills
// with the key's low byte, and the description at kAceEncryptionHeaderOffset,
// as Access 2013 writes it (version 4.4, then the XML descriptor; no data
// integrity element, since the HMAC it would hold covers a package stream an
// .accdb does not have). Refused, with nothing changed, when it does not fit
// before the commit bytes.
Status WriteAgileEncryption(const AgileEncryption& encryption, uint32_t encoding_key, std::span<uint8_t> page0);

// Makes `page0` that of a file whose pages are stored plain: key, password
// field and description cleared as in a file never encrypted.
Status ClearAccdbEncryption(std::span<uint8_t> page0);

}  // namespace zorpa::jet
