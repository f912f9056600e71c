/*
 * Wraps libcrypto for the encrypted .accdb files: digests, random bytes, AES-CBC, and key buffers
 * that are wiped before they are dropped. Digest and AesCbc do a whole job in one call, which
 * suits deriving keys from a password. AesCbcWithKey serves many calls under one key by lending
 * out contexts that already hold it. Algorithms are fetched once and shared by the whole process.
 * Failures come back as a Status, and an unknown digest name as a null pointer.
 */
#include "platform/jet/file/accdb_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {

KeyBytes& KeyBytes::operator=(KeyBytes&& other) noexcept {
  // Without this test, moving a key onto itself would wipe it.
  if (this != &other) {
    // The move below releases our old buffer without clearing it, so the wipe has to come first.
    Wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

// Cutting a 64-byte SHA-512 result to 32 bytes wipes bytes 32 to 63 before they fall outside the
// vector. Growing a 20-byte SHA-1 result to 32 keeps the 20 bytes and adds 12 of `fill`.
void KeyBytes::Resize(size_t size, uint8_t fill) {
  if (size < bytes_.size()) WipeBytes(bytes_.data() + size, bytes_.size() - size);
  // A growing vector may move: wipe the old buffer ourselves.
  if (size > bytes_.capacity()) {
    std::vector<uint8_t> grown(size, fill);
    std::copy(bytes_.begin(), bytes_.end(), grown.begin());
    Wipe();
    bytes_ = std::move(grown);
    return;
  }
  // The size now fits the capacity, so the vector stays in place and leaves no old copy behind.
  bytes_.resize(size, fill);
}

void KeyBytes::Wipe() {
  if (!bytes_.empty()) WipeBytes(bytes_.data(), bytes_.size());
}

namespace {

// Fetched once for the process: the implicit fetch of EVP_sha512() and the
// like at every call would make the 100 000 rounds of an opening three times
// slower, and each page's IV and key dearer.
const EVP_MD* Fetched(const char* name) {
  // The first call fetches all four, whichever name it asks for, and the language makes that
  // initialisation thread-safe. They are kept until the process ends, so callers never free the
  // pointer. A fetch that fails stays null.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  std::string_view n(name);
  return n == "SHA1" ? sha1 : n == "SHA256" ? sha256 : n == "SHA384" ? sha384 : n == "SHA512" ? sha512 : nullptr;
}

// The key's length in bytes picks the cipher; any length but 16, 24 or 32 gives null, which
// callers must test.
const EVP_CIPHER* AesCbcCipher(size_t key_size) {
  static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
  static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return key_size == 16 ? aes128 : key_size == 24 ? aes192 : key_size == 32 ? aes256 : nullptr;
}

}  // namespace

const EVP_MD* DigestNamed(std::string_view name) {
  std::string upper;
  // Only ASCII letters are raised, whatever the locale: "sha512" finds SHA512, but "SHA-512" keeps
  // its hyphen and gives null.
  for (char c : name) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return Fetched(upper.c_str());
}

const EVP_MD* Sha1Digest() { return Fetched("SHA1"); }

// Hashes the pieces as if they were joined end to end. `out` must have room for the whole digest.
// A null `md` makes no context and ends in the error below.
Status DigestInto(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> pieces, uint8_t* out) {
  EVP_MD_CTX* ctx = md ? EVP_MD_CTX_new() : nullptr;
  bool ok = ctx && EVP_DigestInit_ex2(ctx, md, nullptr) == 1;
  for (std::span<const uint8_t> piece : pieces) ok = ok && EVP_DigestUpdate(ctx, piece.data(), piece.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return CryptoLibraryFailed("hachage");
  return Status::Ok();
}

Result<KeyBytes> Digest(const EVP_MD* md, std::initializer_list<std::span<const uint8_t>> pieces) {
  // Tested here because the digest's size is asked for before DigestInto can refuse a null.
  if (!md) return CryptoLibraryFailed("hachage");
  KeyBytes out(size_t(EVP_MD_get_size(md)));
  ZORPA_RETURN_IF_ERROR(DigestInto(md, pieces, out.data()));
  return out;
}

Status RandomBytes(std::span<uint8_t> out) {
  if (RAND_bytes(out.data(), int(out.size())) != 1) return CryptoLibraryFailed("tirage aléatoire");
  return Status::Ok();
}

Status CryptoLibraryFailed(const std::string& what) {
  return Status::IoError(what + " : la bibliothèque de chiffrement a échoué");
}

// Works in place, and the length stays the same: 32 bytes in, 32 bytes out. Padding is turned off
// for that reason, and the caller must bring whole 16-byte blocks. Only the first 16 bytes of `iv`
// are used.
Status AesCbc(bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data) {
  const EVP_CIPHER* cipher = AesCbcCipher(key.size());
  if (!cipher || iv.size() < 16 || data.size() % 16 != 0)
    return Status::InvalidArgument("chiffrement AES : clé, vecteur ou longueur impossibles");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  bool ok = ctx && EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, data.data(), &written, data.data(), int(data.size())) == 1 &&
            size_t(written) == data.size();
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return CryptoLibraryFailed("chiffrement AES");
  return Status::Ok();
}

// Frees the contexts at rest. One still lent to an Apply is not in these lists, so no call may be
// running.
AesCbcWithKey::~AesCbcWithKey() {
  for (std::vector<EVP_CIPHER_CTX*>& idle : idle_)
    for (EVP_CIPHER_CTX* ctx : idle) EVP_CIPHER_CTX_free(ctx);
}

// Hands the caller sole ownership of a context, to be returned with Give or freed. Idle ones are
// kept apart by direction, index 0 for decrypting and 1 for encrypting, because the key was set up
// for one of them. The lock ends before a new context is built, so other threads don't wait for
// that.
Result<EVP_CIPHER_CTX*> AesCbcWithKey::Take(bool encrypt) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_[encrypt].empty()) {
      EVP_CIPHER_CTX* ctx = idle_[encrypt].back();
      idle_[encrypt].pop_back();
      return ctx;
    }
  }
  const EVP_CIPHER* cipher = AesCbcCipher(key_.size());
  if (!cipher) return Status::InvalidArgument("chiffrement AES : clé impossible");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Sets the key without an IV; Apply supplies one for each call.
  if (!ctx || EVP_CipherInit_ex2(ctx, cipher, key_.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return CryptoLibraryFailed("chiffrement AES");
  }
  return ctx;
}

void AesCbcWithKey::Give(bool encrypt, EVP_CIPHER_CTX* ctx) const {
  std::lock_guard<std::mutex> lock(mu_);
  idle_[encrypt].push_back(ctx);
}

// Each call has a context to itself, so several threads can work under the same key. Arguments are
// checked before Take, so that a refusal has no context to give back.
Status AesCbcWithKey::Apply(bool encrypt, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
  if (iv.size() < 16 || data.size() % 16 != 0)
    return Status::InvalidArgument("chiffrement AES : vecteur ou longueur impossibles");
  ZORPA_ASSIGN_OR_RETURN(EVP_CIPHER_CTX * ctx, Take(encrypt));
  int written = 0;
  // A new IV on the context keeps its key; CBC restarts from it.
  const bool ok = EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv.data(), encrypt ? 1 : 0, nullptr) == 1 &&
                  EVP_CipherUpdate(ctx, data.data(), &written, data.data(), int(data.size())) == 1 &&
                  size_t(written) == data.size();
  if (!ok) {
    // A context that failed half way is not trusted again.
    EVP_CIPHER_CTX_free(ctx);
    return CryptoLibraryFailed("chiffrement AES");
  }
  Give(encrypt, ctx);
  return Status::Ok();
}

// Two bytes per unit, low byte first, with no terminator: é (U+00E9) becomes E9 00 and € (U+20AC)
// becomes AC 20.
KeyBytes PasswordUtf16(const Secret& password) {
  std::u16string wide = Utf8ToUtf16(password.bytes());
  KeyBytes out(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    out.data()[2 * i] = uint8_t(wide[i]);
    out.data()[2 * i + 1] = uint8_t(wide[i] >> 8);
  }
  // The wide string is a second copy of the password and would otherwise be released uncleared.
  WipeBytes(wide.data(), wide.size() * sizeof(char16_t));
  return out;
}

}  // namespace zorpa::jet
