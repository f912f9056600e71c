// The pages of an .accdb file with agile encryption: each page is encrypted
// in AES-CBC with the file's key and an IV of its own, the first block_size
// bytes of Hash(key salt, block), the block being the page number XOR the
// header's key. The file's key is itself encrypted with a key from the
// password, stretched through spin_count rounds of the hash.
#pragma once

#include <memory>

#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"
#include "platform/jet/file/accdb_crypto.h"
#include "platform/jet/file/accdb_encryption_header.h"
#include "platform/jet/file/page_codec.h"

namespace zorpa::jet {

class AccdbAgileCodec final : public PageCodec {
 public:
  // The codec when `password` passes the verifier, null when it does not.
  static Result<std::unique_ptr<PageCodec>> ForPassword(const AgileEncryption& encryption, uint32_t encoding_key,
                                                        const Secret& password);

  // A new encryption of the pages for `password`, as current Access writes it
  // (AES-256, SHA-512, 100 000 rounds), its salts, file key and verifier from
  // libcrypto's random generator; with the codec of its pages.
  struct NewEncryption {
    AgileEncryption encryption;
    std::unique_ptr<PageCodec> codec;
  };
  static Result<NewEncryption> ForNewPassword(const Secret& password, uint32_t encoding_key);

  Status Decode(uint32_t page_number, std::span<uint8_t> page) const override { return Apply(false, page_number, page); }
  Status Encode(uint32_t page_number, std::span<uint8_t> page) const override { return Apply(true, page_number, page); }

 private:
  AccdbAgileCodec(KeyBytes key, std::vector<uint8_t> salt, const EVP_MD* md, uint32_t encoding_key)
      : aes_(std::move(key)), salt_(std::move(salt)), md_(md), encoding_key_(encoding_key) {}
  Status Apply(bool encrypt, uint32_t page_number, std::span<uint8_t> page) const;

  AesCbcWithKey aes_;  // the file's key
  std::vector<uint8_t> salt_;
  const EVP_MD* md_;
  uint32_t encoding_key_;
};

}  // namespace zorpa::jet
