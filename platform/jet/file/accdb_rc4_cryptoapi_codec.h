// The pages of an .accdb file encrypted with RC4 CryptoAPI: each page is
// XORed with the RC4 keystream of SHA-1(H0, block), where H0 = SHA-1(salt,
// password) and the block is the page number XOR the header's key; the key
// keeps key_bits of the hash, and a 40-bit one is padded with zeros to 128
// bits. RC4 being its own inverse, encoding and decoding are one.
#pragma once

#include <memory>

#include "platform/jet/base/secret.h"
#include "platform/jet/file/accdb_crypto.h"
#include "platform/jet/file/accdb_encryption_header.h"
#include "platform/jet/file/page_codec.h"

namespace zorpa::jet {

class AccdbRc4CryptoApiCodec final : public PageCodec {
 public:
  // The codec when `password` passes the verifier, null when it does not.
  static Result<std::unique_ptr<PageCodec>> ForPassword(const Rc4CryptoApiEncryption& encryption, uint32_t encoding_key,
                                                const Secret& password);

  Status Decode(uint32_t page_number, std::span<uint8_t> page) const override { return Apply(page_number, page); }
  Status Encode(uint32_t page_number, std::span<uint8_t> page) const override { return Apply(page_number, page); }

 private:
  AccdbRc4CryptoApiCodec(KeyBytes base_hash, uint32_t key_bits, uint32_t encoding_key)
      : base_hash_(std::move(base_hash)), key_bits_(key_bits), encoding_key_(encoding_key) {}
  Status Apply(uint32_t page_number, std::span<uint8_t> page) const;

  KeyBytes base_hash_;  // H0
  uint32_t key_bits_;
  uint32_t encoding_key_;
};

// The RC4 key of one block, from H0.
Result<KeyBytes> Rc4CryptoApiBlockKey(const KeyBytes& base_hash, uint32_t key_bits, uint32_t block);

}  // namespace zorpa::jet
