/*
 * Checks a password against the RC4 CryptoAPI verifier, then ciphers pages with keys derived from
 * the same base hash. ForPassword hashes salt and password once and leaves the result in the
 * codec; Apply derives a key from it for each page, so pages can be handled alone and in any
 * order.
 */
#include "platform/jet/file/accdb_rc4_cryptoapi_codec.h"

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/rc4.h"

namespace zorpa::jet {

Result<KeyBytes> Rc4CryptoApiBlockKey(const KeyBytes& base_hash, uint32_t key_bits, uint32_t block) {
  uint8_t block_bytes[4];
  PutU32(block_bytes, block);
  ZORPA_ASSIGN_OR_RETURN(KeyBytes key, Digest(Sha1Digest(), {base_hash.span(), block_bytes}));
  // A 40-bit key is the one case CryptoAPI pads: to 128 bits, with zeros.
  key.Resize(key_bits / 8, 0);
  // Of the 20 bytes of SHA-1, 128 bits keep 16; 40 bits keep 5, followed here by 11 zeros.
  if (key_bits == 40) key.Resize(16, 0);
  return key;
}

Result<std::unique_ptr<PageCodec>> AccdbRc4CryptoApiCodec::ForPassword(const Rc4CryptoApiEncryption& encryption,
                                                                       uint32_t encoding_key, const Secret& password) {
  KeyBytes utf16 = PasswordUtf16(password);
  ZORPA_ASSIGN_OR_RETURN(KeyBytes base_hash, Digest(Sha1Digest(), {encryption.salt, utf16.span()}));
  ZORPA_ASSIGN_OR_RETURN(KeyBytes key, Rc4CryptoApiBlockKey(base_hash, encryption.key_bits, 0));
  // The verifier and its hash are one RC4 stream.
  KeyBytes verifier(36);
  std::copy(encryption.encrypted_verifier.begin(), encryption.encrypted_verifier.end(), verifier.data());
  std::copy(encryption.encrypted_verifier_hash.begin(), encryption.encrypted_verifier_hash.end(), verifier.data() + 16);
  Rc4Xor(key.span(), std::span<uint8_t>(verifier.data(), verifier.size()));
  ZORPA_ASSIGN_OR_RETURN(KeyBytes hash, Digest(Sha1Digest(), {std::span<const uint8_t>(verifier.data(), 16)}));
  // A wrong password is no error: it gives a null codec, while a failed digest gives a status.
  if (!EqualInConstantTime(hash.data(), verifier.data() + 16, 20)) return std::unique_ptr<PageCodec>();
  return std::unique_ptr<PageCodec>(new AccdbRc4CryptoApiCodec(std::move(base_hash), encryption.key_bits, encoding_key));
}

Status AccdbRc4CryptoApiCodec::Apply(uint32_t page_number, std::span<uint8_t> page) const {
  // Page 5 with header key 0x12345678 uses block 0x1234567D.
  ZORPA_ASSIGN_OR_RETURN(KeyBytes key, Rc4CryptoApiBlockKey(base_hash_, key_bits_, page_number ^ encoding_key_));
  Rc4Xor(key.span(), page);
  return Status::Ok();
}

}  // namespace zorpa::jet
