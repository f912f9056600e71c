// The few libcrypto calls the encrypted .accdb codecs share: hashing several
// pieces at once, AES-CBC without padding over whole blocks, and the password
// as the UTF-16LE bytes every key derivation starts from. Nothing here keeps
// key material; each caller wipes what it derives.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"

typedef struct evp_md_st EVP_MD;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace zorpa::jet {

// A byte buffer wiped when it goes, for keys and hashes.
class KeyBytes {
 public:
  KeyBytes() = default;
  explicit KeyBytes(size_t size) : bytes_(size) {}
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  KeyBytes(KeyBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  KeyBytes& operator=(KeyBytes&& other) noexcept;
  ~KeyBytes() { Wipe(); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> span() const { return bytes_; }
  // Keeps the first `size` bytes, or pads with `fill` up to it.
  void Resize(size_t size, uint8_t fill);

 private:
  void Wipe();
  std::vector<uint8_t> bytes_;
};

// The digest of that name ("SHA1", "SHA512"…), or null when libcrypto has none.
const EVP_MD* DigestNamed(std::string_view name);
const EVP_MD* Sha1Digest();

// The digest of the pieces one after the other. A failure of libcrypto is
// told, never passed on as a digest: a key or IV from it would encrypt pages
// no reader could decrypt.
Result<KeyBytes> Digest(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> pieces);
// The same into `out`, which holds the digest's size; for the hot paths.
Status DigestInto(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> pieces, uint8_t* out);

// AES-CBC over `data` in place (a whole number of 16-byte blocks, no padding);
// the key's size (16, 24 or 32 bytes) chooses AES-128, -192 or -256.
Status AesCbc(bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data);

// Fills `out` from libcrypto's random generator (salts, keys).
Status RandomBytes(std::span<uint8_t> out);

// The error of a libcrypto call that failed, `what` naming the work.
Status CryptoLibraryFailed(const std::string& what);

// AES-CBC with one key over many buffers, each with an IV of its own, from
// several threads at once: each libcrypto context takes the key (and expands
// it) once, and is kept for the next call, so that a page pays neither an
// allocation nor the key's expansion. The contexts, with the key's schedule
// in them, are wiped when this goes.
class AesCbcWithKey {
 public:
  explicit AesCbcWithKey(KeyBytes key) : key_(std::move(key)) {}
  AesCbcWithKey(const AesCbcWithKey&) = delete;
  AesCbcWithKey& operator=(const AesCbcWithKey&) = delete;
  ~AesCbcWithKey();
  // As AesCbc, with this key.
  Status Apply(bool encrypt, std::span<const uint8_t> iv, std::span<uint8_t> data) const;

 private:
  Result<EVP_CIPHER_CTX*> Take(bool encrypt) const;
  void Give(bool encrypt, EVP_CIPHER_CTX* ctx) const;

  KeyBytes key_;
  mutable std::mutex mu_;
  mutable std::vector<EVP_CIPHER_CTX*> idle_[2];  // [encrypt]
};

// The password as UTF-16LE bytes.
KeyBytes PasswordUtf16(const Secret& password);

}  // namespace zorpa::jet
