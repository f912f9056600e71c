#include "platform/jet/file/accdb_agile_codec.h"

#include <openssl/evp.h>

#include "platform/jet/base/byte_reader.h"

namespace zorpa::jet {
namespace {

// The block keys that set apart the three keys derived from the password.
constexpr uint8_t kVerifierInputBlock[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr uint8_t kVerifierValueBlock[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr uint8_t kEncryptedKeyBlock[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};

// What a new encryption takes, as current Access writes it.
constexpr const char* kNewHashName = "SHA512";
constexpr uint32_t kNewKeyBits = 256;
constexpr uint32_t kNewSpinCount = 100000;
constexpr size_t kNewSaltSize = 16;
constexpr size_t kAesBlockSize = 16;

// Hn: the hash of the salt and password, then spin_count times of the round's
// number and the previous hash. One context for all the rounds, its digest
// fetched once: of libcrypto's interfaces that OpenSSL 3 keeps, this was the
// fastest measured (100 000 SHA-512 rounds in about 15 ms; EVP_Digest, which
// makes a context a round, 19 ms; the one-shot SHA512(), which fetches the
// digest at each call, 38 ms). What is left is the rounds themselves, which
// one after the other cannot share out.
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

// The three keys the password gives, and the IV they encrypt with.
struct PasswordKeys {
  KeyBytes verifier_input, verifier_value, file_key;
};

Result<PasswordKeys> KeysOfPassword(const EVP_MD* md, const AgileEncryption& e, const Secret& password) {
  ZORPA_ASSIGN_OR_RETURN(KeyBytes stretched, StretchedPassword(md, e, password));
  PasswordKeys keys;
  ZORPA_ASSIGN_OR_RETURN(keys.verifier_input, PasswordKey(md, stretched, kVerifierInputBlock, e.password_key_bits));
  ZORPA_ASSIGN_OR_RETURN(keys.verifier_value, PasswordKey(md, stretched, kVerifierValueBlock, e.password_key_bits));
  ZORPA_ASSIGN_OR_RETURN(keys.file_key, PasswordKey(md, stretched, kEncryptedKeyBlock, e.password_key_bits));
  return keys;
}

std::span<const uint8_t> PasswordIv(const AgileEncryption& e) { return {e.password_salt.data(), kAesBlockSize}; }

Result<KeyBytes> Decrypted(const KeyBytes& key, std::span<const uint8_t> iv, const std::vector<uint8_t>& encrypted) {
  KeyBytes plain(encrypted.size());
  std::copy(encrypted.begin(), encrypted.end(), plain.data());
  ZORPA_RETURN_IF_ERROR(AesCbc(false, key.span(), iv, std::span<uint8_t>(plain.data(), plain.size())));
  return plain;
}

// `plain` padded with zeros to whole blocks, then encrypted.
Result<std::vector<uint8_t>> Encrypted(const KeyBytes& key, std::span<const uint8_t> iv, std::span<const uint8_t> plain) {
  std::vector<uint8_t> out(plain.begin(), plain.end());
  out.resize((out.size() + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize, 0);
  ZORPA_RETURN_IF_ERROR(AesCbc(true, key.span(), iv, out));
  return out;
}

Result<std::vector<uint8_t>> RandomSalt() {
  std::vector<uint8_t> salt(kNewSaltSize);
  ZORPA_RETURN_IF_ERROR(RandomBytes(salt));
  return salt;
}

}  // namespace

Result<std::unique_ptr<PageCodec>> AccdbAgileCodec::ForPassword(const AgileEncryption& e, uint32_t encoding_key,
                                                                 const Secret& password) {
  const EVP_MD* password_md = DigestNamed(e.password_hash_name);
  const EVP_MD* page_md = DigestNamed(e.hash_name);
  if (!password_md || !page_md)
    return Status::NotSupported("cette base .accdb est chiffrée avec le hachage « " +
                                (password_md ? e.hash_name : e.password_hash_name) + " », qui n'est pas pris en charge");
  ZORPA_ASSIGN_OR_RETURN(PasswordKeys keys, KeysOfPassword(password_md, e, password));
  ZORPA_ASSIGN_OR_RETURN(KeyBytes input, Decrypted(keys.verifier_input, PasswordIv(e), e.encrypted_verifier_input));
  ZORPA_ASSIGN_OR_RETURN(KeyBytes value, Decrypted(keys.verifier_value, PasswordIv(e), e.encrypted_verifier_value));
  // The verifier input holds the salt's size of bytes, its hash the hash's size.
  size_t input_size = std::min(e.password_salt.size(), input.size());
  ZORPA_ASSIGN_OR_RETURN(KeyBytes hash, Digest(password_md, {std::span<const uint8_t>(input.data(), input_size)}));
  if (value.size() < hash.size() || !EqualInConstantTime(hash.data(), value.data(), hash.size()))
    return std::unique_ptr<PageCodec>();
  ZORPA_ASSIGN_OR_RETURN(KeyBytes key, Decrypted(keys.file_key, PasswordIv(e), e.encrypted_key));
  if (key.size() < e.key_bits / 8) return Status::Corrupt("la clé chiffrée de la base est trop courte");
  key.Resize(e.key_bits / 8, 0);
  return std::unique_ptr<PageCodec>(new AccdbAgileCodec(std::move(key), e.key_salt, page_md, encoding_key));
}

Result<AccdbAgileCodec::NewEncryption> AccdbAgileCodec::ForNewPassword(const Secret& password, uint32_t encoding_key) {
  const EVP_MD* md = DigestNamed(kNewHashName);
  if (!md) return CryptoLibraryFailed("hachage SHA-512");
  NewEncryption made;
  AgileEncryption& e = made.encryption;
  e.hash_name = e.password_hash_name = kNewHashName;
  e.key_bits = e.password_key_bits = kNewKeyBits;
  e.block_size = kAesBlockSize;
  e.spin_count = kNewSpinCount;
  ZORPA_ASSIGN_OR_RETURN(e.key_salt, RandomSalt());
  ZORPA_ASSIGN_OR_RETURN(e.password_salt, RandomSalt());
  KeyBytes file_key(kNewKeyBits / 8), verifier(kNewSaltSize);
  ZORPA_RETURN_IF_ERROR(RandomBytes(std::span<uint8_t>(file_key.data(), file_key.size())));
  ZORPA_RETURN_IF_ERROR(RandomBytes(std::span<uint8_t>(verifier.data(), verifier.size())));
  ZORPA_ASSIGN_OR_RETURN(KeyBytes verifier_hash, Digest(md, {verifier.span()}));
  ZORPA_ASSIGN_OR_RETURN(PasswordKeys keys, KeysOfPassword(md, e, password));
  ZORPA_ASSIGN_OR_RETURN(e.encrypted_verifier_input, Encrypted(keys.verifier_input, PasswordIv(e), verifier.span()));
  ZORPA_ASSIGN_OR_RETURN(e.encrypted_verifier_value, Encrypted(keys.verifier_value, PasswordIv(e), verifier_hash.span()));
  ZORPA_ASSIGN_OR_RETURN(e.encrypted_key, Encrypted(keys.file_key, PasswordIv(e), file_key.span()));
  made.codec.reset(new AccdbAgileCodec(std::move(file_key), e.key_salt, md, encoding_key));
  return made;
}

Status AccdbAgileCodec::Apply(bool encrypt, uint32_t page_number, std::span<uint8_t> page) const {
  uint8_t block[4];
  PutU32(block, page_number ^ encoding_key_);
  uint8_t iv[EVP_MAX_MD_SIZE];
  ZORPA_RETURN_IF_ERROR(DigestInto(md_, {salt_, block}, iv));
  return aes_.Apply(encrypt, std::span<const uint8_t>(iv, 16), page);
}

}  // namespace zorpa::jet
