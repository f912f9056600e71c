#include "platform/jet/base/secret.h"

#include <openssl/crypto.h>

namespace zorpa::jet {

void WipeBytes(void* bytes, size_t size) {
  if (size > 0) OPENSSL_cleanse(bytes, size);
}

void WipeString(std::string& text) {
  // The whole buffer, not just the text: a shorter text may have been put in a longer one.
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

bool EqualInConstantTime(const void* a, const void* b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

Secret Secret::Take(std::string& bytes) {
  Secret s;
  s.bytes_.reserve(bytes.size());
  s.bytes_.assign(bytes);
  WipeString(bytes);
  return s;
}

Secret::Secret(Secret&& other) noexcept { *this = std::move(other); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    bytes_.reserve(other.bytes_.size());
    bytes_.assign(other.bytes_);
    other.Wipe();
  }
  return *this;
}

void Secret::Wipe() { WipeString(bytes_); }

}  // namespace zorpa::jet
