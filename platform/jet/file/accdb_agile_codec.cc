#include "platform/jet/file/accdb_agile_codec.h"

#include <openssl/evp.h>

#include "platform/jet/base/byte_reader.h"

namespace zorpa::jet {
namespace {

// The block keys that set apart the three keys derived from the password.
constexpr uint8_t kVerifierInputBlock[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr uint8_t kVerifierValueBlock[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr uint8_t kEncryptedKeyBlock[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};

// Hn: the hash of the salt and password, then spin_count times of the round's
// number and the previous hash.
Result<KeyBytes> StretchedPassword(const EVP_MD* md, const AgileEncryption& e, const Secret& password) {
  KeyBytes utf16 = PasswordUtf16(password);
  ZORPA_ASSIGN_OR_RETURN(KeyBytes hash, Digest(md, {e.password_salt, utf16.span()}));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr;
  uint8_t round[4];
  for (uint32_t i = 0; ok && i < e.spin_count; ++i) {
    PutU32(round, i);
    ok = EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, round, 4) == 1 &&
         EVP_DigestUpdate(ctx, hash.data(), hash.size()) == 1 && EVP_DigestFinal_ex(ctx, hash.data(), nullptr) == 1;
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) return CryptoLibraryFailed("dérivation de la clé du mot de passe");
  return hash;
}

// One of the three password keys: Hash(Hn, block), cut or padded with 0x36 to the key's size.
Result<KeyBytes> PasswordKey(const EVP_MD* md, const KeyBytes& stretched, const uint8_t (&block)[8],
                             uint32_t key_bits) {
  ZORPA_ASSIGN_OR_RETURN(KeyBytes key, Digest(md, {stretched.span(), block}));
  key.Resize(key_bits / 8, 0x36);
  return key;
}

Result<KeyBytes> Decrypted(const Result<KeyBytes>& key, std::span<const uint8_t> iv,
                           const std::vector<uint8_t>& encrypted) {
  ZORPA_RETURN_IF_ERROR(key.status());
  KeyBytes plain(encrypted.size());
  std::copy(encrypted.begin(), encrypted.end(), plain.data());
  ZORPA_RETURN_IF_ERROR(AesCbc(false, key->span(), iv, std::span<uint8_t>(plain.data(), plain.size())));
  return plain;
}

}  // namespace

Result<std::unique_ptr<PageCodec>> AccdbAgileCodec::ForPassword(const AgileEncryption& e, uint32_t encoding_key,
                                                                 const Secret& password) {
  const EVP_MD* password_md = DigestNamed(e.password_hash_name);
  const EVP_MD* page_md = DigestNamed(e.hash_name);
  if (!password_md || !page_md)
    return Status::NotSupported("cette base .accdb est chiffrée avec le hachage « " +
                                (password_md ? e.hash_name : e.password_hash_name) + " », qui n'est pas pris en charge");
  ZORPA_ASSIGN_OR_RETURN(KeyBytes stretched, StretchedPassword(password_md, e, password));
  std::span<const uint8_t> iv(e.password_salt.data(), 16);
  ZORPA_ASSIGN_OR_RETURN(KeyBytes input, Decrypted(PasswordKey(password_md, stretched, kVerifierInputBlock,
                                                               e.password_key_bits), iv, e.encrypted_verifier_input));
  ZORPA_ASSIGN_OR_RETURN(KeyBytes value, Decrypted(PasswordKey(password_md, stretched, kVerifierValueBlock,
                                                               e.password_key_bits), iv, e.encrypted_verifier_value));
  // The verifier input holds the salt's size of bytes, its hash the hash's size.
  size_t input_size = std::min(e.password_salt.size(), input.size());
  ZORPA_ASSIGN_OR_RETURN(KeyBytes hash, Digest(password_md, {std::span<const uint8_t>(input.data(), input_size)}));
  if (value.size() < hash.size() || !EqualInConstantTime(hash.data(), value.data(), hash.size()))
    return std::unique_ptr<PageCodec>();
  ZORPA_ASSIGN_OR_RETURN(KeyBytes key, Decrypted(PasswordKey(password_md, stretched, kEncryptedKeyBlock,
                                                             e.password_key_bits), iv, e.encrypted_key));
  if (key.size() < e.key_bits / 8) return Status::Corrupt("la clé chiffrée de la base est trop courte");
  key.Resize(e.key_bits / 8, 0);
  return std::unique_ptr<PageCodec>(new AccdbAgileCodec(std::move(key), e.key_salt, page_md, encoding_key));
}

Status AccdbAgileCodec::Apply(bool encrypt, uint32_t page_number, std::span<uint8_t> page) const {
  uint8_t block[4];
  PutU32(block, page_number ^ encoding_key_);
  uint8_t iv[EVP_MAX_MD_SIZE];
  ZORPA_RETURN_IF_ERROR(DigestInto(md_, {salt_, block}, iv));
  return AesCbc(encrypt, key_.span(), std::span<const uint8_t>(iv, 16), page);
}

}  // namespace zorpa::jet
