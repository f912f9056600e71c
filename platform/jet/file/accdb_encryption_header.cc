/*
 * Turns the encryption description in page 0 into an AccdbEncryption and back. Reading checks the
 * length, picks a parser by version, and gives a result only once every check has passed. The XML
 * is searched attribute by attribute rather than parsed as a tree, so the writer must keep to the
 * form the search accepts. Writing and clearing work on the stored, masked page, make their checks
 * before the first byte changes, and share WriteKeyFields, where a zero key stands for a plain
 * file. No password is tried here.
 */
#include "platform/jet/file/accdb_encryption_header.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/file/database_password.h"
#include "platform/jet/file/header_page.h"

namespace zorpa::jet {
namespace {

constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgorithmRc4 = 0x6801;
constexpr uint32_t kAlgorithmSha1 = 0x8004;

// For a description that contradicts its own layout, reported as corrupt; Unsupported is for one
// whose kind can be named but not decrypted.
Status Broken(const std::string& what) {
  return Status::Corrupt("la description du chiffrement de la base est illisible (" + what + ")");
}

Status Unsupported(const std::string& kind) {
  return Status::NotSupported("cette base .accdb est chiffrée en " + kind + ", ce qui n'est pas pris en charge");
}

// The binary header (flags, sizes, algorithms, provider name) and the
// verifier after it; `info` starts after the version.
Result<Rc4CryptoApiEncryption> ParseRc4CryptoApi(Bytes info) {
  if (!InRange(info, 0, 8)) return Broken("en-tête trop court");
  uint32_t flags = U32(info, 0);
  uint32_t header_size = U32(info, 4);
  // AES is tested first: flags of 0x24 carry both bits and would otherwise go on as RC4.
  if (flags & kFlagAes) return Unsupported("AES standard");
  if (!(flags & kFlagCryptoApi)) return Unsupported("RC4 simple");
  // 32 bytes cover the fixed fields, read below up to offset 20. The range check also keeps the
  // verifier's subspan inside `info`.
  if (header_size < 32 || !InRange(info, 8, header_size)) return Broken("en-tête trop court");
  Bytes header = info.subspan(8, header_size);
  uint32_t algorithm = U32(header, 8);
  uint32_t hash = U32(header, 12);
  uint32_t key_bits = U32(header, 16);
  // An id of 0 names no algorithm and is taken as RC4 here, as SHA-1 below.
  if (algorithm != 0 && algorithm != kAlgorithmRc4) return Unsupported("algorithme " + std::to_string(algorithm));
  if (hash != 0 && hash != kAlgorithmSha1) return Unsupported("hachage " + std::to_string(hash));
  if (key_bits == 0) key_bits = 40;
  // Whole bytes only, since the codec cuts its key at key_bits / 8 bytes of a SHA-1.
  if (key_bits < 40 || key_bits > 128 || key_bits % 8 != 0) return Broken("clé de " + std::to_string(key_bits) + " bits");
  Bytes verifier = info.subspan(8 + header_size);
  // The 60 bytes are the salt's size at 0, the salt at 4, the encrypted verifier at 20, the hash's
  // size at 36 and the encrypted hash at 40. Both sizes must match because the copies below have
  // fixed lengths.
  if (!InRange(verifier, 0, 60) || U32(verifier, 0) != 16 || U32(verifier, 36) != 20) return Broken("vérificateur");
  Rc4CryptoApiEncryption e;
  e.key_bits = key_bits;
  std::memcpy(e.salt.data(), verifier.data() + 4, 16);
  std::memcpy(e.encrypted_verifier.data(), verifier.data() + 20, 16);
  std::memcpy(e.encrypted_verifier_hash.data(), verifier.data() + 40, 20);
  return e;
}

// The value of `attribute` in the first element whose local name is
// `element` (any namespace prefix), or nothing.
std::optional<std::string_view> Attribute(std::string_view xml, std::string_view element, std::string_view attribute) {
  // In a closing tag the '/' ends the name at once, so the name is empty and does not match;
  // "p:encryptedKey" is cut to "encryptedKey".
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    size_t name_end = xml.find_first_of(" \t\r\n/>", at + 1);
    if (name_end == std::string_view::npos) return std::nullopt;
    std::string_view name = xml.substr(at + 1, name_end - at - 1);
    if (size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
    if (name != element) continue;
    size_t tag_end = xml.find('>', name_end);
    // The slice keeps the blank after the element's name, without which its first attribute would
    // not count as started.
    std::string_view tag = xml.substr(name_end, tag_end == std::string_view::npos ? tag_end : tag_end - name_end);
    // A hit needs a blank before it and =" right after it, so a name that is only part of a longer
    // one is passed over.
    for (size_t pos = tag.find(attribute); pos != std::string_view::npos; pos = tag.find(attribute, pos + 1)) {
      bool starts = pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t' || tag[pos - 1] == '\r' || tag[pos - 1] == '\n');
      size_t eq = pos + attribute.size();
      if (!starts || eq + 1 >= tag.size() || tag[eq] != '=' || tag[eq + 1] != '"') continue;
      size_t close = tag.find('"', eq + 2);
      if (close == std::string_view::npos) return std::nullopt;
      return tag.substr(eq + 2, close - eq - 2);
    }
    // The first element of that name decides; a later one is not searched for what it lacks.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> Base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts each '=' as a zero byte, so the padding is taken off: 24 characters
  // ending in "==" decode to 18 bytes, of which 16 are kept.
  size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(size_t(n) - padding);
  return out;
}

// Decimal digits only, nine at most, so the value stays within 999,999,999 and cannot overflow 32
// bits. An absent attribute passes through as nothing.
std::optional<uint32_t> Number(std::optional<std::string_view> text) {
  if (!text || text->empty() || text->size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
  }
  return value;
}

// `info` starts after the version: 4 bytes of flags, skipped unread, then the XML to the end. Each
// value is searched for from the start, so the order of the attributes does not matter.
Result<AgileEncryption> ParseAgile(Bytes info) {
  if (!InRange(info, 0, 4)) return Broken("descripteur trop court");
  std::string_view xml(reinterpret_cast<const char*>(info.data()) + 4, info.size() - 4);
  AgileEncryption e;
  // The three fetchers report a missing attribute and an undecodable one alike, and set `out` only
  // on success.
  auto text = [&](std::string_view element, std::string_view attribute, std::string* out) -> Status {
    std::optional<std::string_view> v = Attribute(xml, element, attribute);
    if (!v) return Broken(std::string(element) + " sans " + std::string(attribute));
    *out = std::string(*v);
    return Status::Ok();
  };
  auto number = [&](std::string_view element, std::string_view attribute, uint32_t* out) -> Status {
    std::optional<uint32_t> v = Number(Attribute(xml, element, attribute));
    if (!v) return Broken(std::string(element) + " sans " + std::string(attribute));
    *out = *v;
    return Status::Ok();
  };
  auto bytes = [&](std::string_view element, std::string_view attribute, std::vector<uint8_t>* out) -> Status {
    std::optional<std::string_view> v = Attribute(xml, element, attribute);
    std::optional<std::vector<uint8_t>> decoded = v ? Base64(*v) : std::nullopt;
    if (!decoded) return Broken(std::string(element) + " sans " + std::string(attribute));
    *out = std::move(*decoded);
    return Status::Ok();
  };
  // Both layers must be AES-CBC, the one over the pages and the one over the file's key. A missing
  // attribute counts as corruption, another value as an unsupported kind.
  for (std::string_view element : {"keyData", "encryptedKey"}) {
    std::string cipher, chaining;
    ZORPA_RETURN_IF_ERROR(text(element, "cipherAlgorithm", &cipher));
    ZORPA_RETURN_IF_ERROR(text(element, "cipherChaining", &chaining));
    if (cipher != "AES" || chaining != "ChainingModeCBC") return Unsupported(cipher + " " + chaining);
  }
  ZORPA_RETURN_IF_ERROR(text("keyData", "hashAlgorithm", &e.hash_name));
  ZORPA_RETURN_IF_ERROR(number("keyData", "keyBits", &e.key_bits));
  ZORPA_RETURN_IF_ERROR(number("keyData", "blockSize", &e.block_size));
  ZORPA_RETURN_IF_ERROR(bytes("keyData", "saltValue", &e.key_salt));
  ZORPA_RETURN_IF_ERROR(text("encryptedKey", "hashAlgorithm", &e.password_hash_name));
  ZORPA_RETURN_IF_ERROR(number("encryptedKey", "keyBits", &e.password_key_bits));
  ZORPA_RETURN_IF_ERROR(number("encryptedKey", "spinCount", &e.spin_count));
  ZORPA_RETURN_IF_ERROR(bytes("encryptedKey", "saltValue", &e.password_salt));
  ZORPA_RETURN_IF_ERROR(bytes("encryptedKey", "encryptedVerifierHashInput", &e.encrypted_verifier_input));
  ZORPA_RETURN_IF_ERROR(bytes("encryptedKey", "encryptedVerifierHashValue", &e.encrypted_verifier_value));
  ZORPA_RETURN_IF_ERROR(bytes("encryptedKey", "encryptedKeyValue", &e.encrypted_key));
  for (uint32_t bits : {e.key_bits, e.password_key_bits})
    if (bits != 128 && bits != 192 && bits != 256) return Unsupported("AES de " + std::to_string(bits) + " bits");
  // AES works on 16-byte blocks whatever the key's size, so no other blockSize can be honoured.
  if (e.block_size != 16 || e.password_salt.size() < 16 || e.key_salt.empty()) return Broken("sel ou bloc");
  // Millions of rounds would hang the opening; Office writes 100 000.
  if (e.spin_count > 10'000'000) return Broken("trop de tours de hachage");
  // AesCbc takes whole 16-byte blocks without padding, so these values must already have such a
  // length.
  for (const std::vector<uint8_t>* b : {&e.encrypted_verifier_input, &e.encrypted_verifier_value, &e.encrypted_key})
    if (b->empty() || b->size() % 16 != 0) return Broken("valeur chiffrée de longueur impossible");
  return e;
}

std::string Base64Of(const std::vector<uint8_t>& bytes) {
  // Four characters for every three bytes begun, plus the NUL EVP_EncodeBlock adds: 16 bytes need
  // 25, and the resize leaves 24.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
  out.resize(size_t(std::max(n, 0)));
  return out;
}

// The attributes keyData and encryptedKey share.
std::string CipherAttributes(uint32_t salt_size, uint32_t key_bits, const std::string& hash_name, const std::vector<uint8_t>& salt) {
  // hashSize is worked out from the name (64 for SHA512), and is 0 when libcrypto does not know
  // it; ParseAgile does not read it back.
  const EVP_MD* md = EVP_get_digestbyname(hash_name.c_str());
  const int hash_size = md ? EVP_MD_get_size(md) : 0;
  return "saltSize=\"" + std::to_string(salt_size) + "\" blockSize=\"16\" keyBits=\"" + std::to_string(key_bits) +
         "\" hashSize=\"" + std::to_string(hash_size) +
         "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + hash_name +
         "\" saltValue=\"" + Base64Of(salt) + "\"";
}

// Values are written as name="value" after a blank, the form Attribute looks for.
std::string AgileDescriptor(const AgileEncryption& e) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n") +
         "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
         "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
         "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
         "<keyData " + CipherAttributes(uint32_t(e.key_salt.size()), e.key_bits, e.hash_name, e.key_salt) + "/>"
         "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
         "<p:encryptedKey spinCount=\"" + std::to_string(e.spin_count) + "\" " +
         CipherAttributes(uint32_t(e.password_salt.size()), e.password_key_bits, e.password_hash_name, e.password_salt) +
         " encryptedVerifierHashInput=\"" + Base64Of(e.encrypted_verifier_input) +
         "\" encryptedVerifierHashValue=\"" + Base64Of(e.encrypted_verifier_value) +
         "\" encryptedKeyValue=\"" + Base64Of(e.encrypted_key) + "\"/>"
         "</keyEncryptor></keyEncryptors></encryption>";
}

// Version 4.4, then the reserved flags Access writes (0x40), then the XML.
constexpr uint8_t kAgileVersionAndFlags[8] = {0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00};

// The bytes the length, version and XML may fill together, up to the commit bytes. The subtraction
// wraps on a shorter page, so callers check the size first.
size_t DescriptionRoom(std::span<const uint8_t> page0) {
  return page0.size() - kCommitBytesSize - kAceEncryptionHeaderOffset;
}

// The key at 0x3E and the password field, in the masked header. Access fills
// the field of an encrypted file with the key's low byte (then masks it with
// the creation date as any Jet 4 password).
Status WriteKeyFields(uint32_t encoding_key, std::span<uint8_t> page0) {
  ZORPA_ASSIGN_OR_RETURN(HeaderPage header, ParseHeaderPage(page0));
  if (!header.ace() || page0.size() != Format::For(header.version).page_size)
    return Status::InvalidArgument("seule une page d'en-tête entière de base .accdb peut décrire un chiffrement");
  uint8_t mask[4];
  Jet4PasswordMask(header.creation_date, mask);
  // Toggling the mask twice restores it: unmask, write both fields, mask again. Nothing may return
  // between the two toggles, or the page would stay unmasked.
  ToggleHeaderMask(header.version, page0);
  PutU32(page0.data() + kHeaderEncodingKeyOffset, encoding_key);
  // With key 0x12345678 each byte is 0x78 XOR the mask; with key 0 the mask alone remains, as in a
  // file without a password.
  for (size_t i = 0; i < kJet4PasswordSize; ++i) page0[kHeaderPasswordOffset + i] = uint8_t(encoding_key) ^ mask[i % 4];
  ToggleHeaderMask(header.version, page0);
  return Status::Ok();
}

}  // namespace

Status WriteAgileEncryption(const AgileEncryption& encryption, uint32_t encoding_key, std::span<uint8_t> page0) {
  // Zero is the key ClearAccdbEncryption writes for a plain file.
  if (encoding_key == 0) return Status::InvalidArgument("la clé d'un fichier chiffré ne peut pas être nulle");
  const std::string xml = AgileDescriptor(encryption);
  const size_t length = sizeof kAgileVersionAndFlags + xml.size();
  // The page's size is tested first, as DescriptionRoom means nothing on a shorter page. `length`
  // leaves out its own two bytes, hence the 2, and must fit in 16 bits.
  if (page0.size() <= kCommitBytesSize + kAceEncryptionHeaderOffset || 2 + length > DescriptionRoom(page0) || length > 0xFFFF)
    return Status::InvalidArgument("la description du chiffrement ne tient pas dans la page d'en-tête");
  ZORPA_RETURN_IF_ERROR(WriteKeyFields(encoding_key, page0));
  uint8_t* at = page0.data() + kAceEncryptionHeaderOffset;
  // The whole room is cleared so that no tail of a longer description stays behind the new one.
  std::fill_n(at, DescriptionRoom(page0), 0);
  PutU16(at, uint16_t(length));
  std::copy(std::begin(kAgileVersionAndFlags), std::end(kAgileVersionAndFlags), at + 2);
  std::copy(xml.begin(), xml.end(), at + 2 + sizeof kAgileVersionAndFlags);
  return Status::Ok();
}

Status ClearAccdbEncryption(std::span<uint8_t> page0) {
  if (page0.size() <= kCommitBytesSize + kAceEncryptionHeaderOffset)
    return Status::InvalidArgument("page d'en-tête incomplète");
  ZORPA_RETURN_IF_ERROR(WriteKeyFields(0, page0));
  std::fill_n(page0.data() + kAceEncryptionHeaderOffset, DescriptionRoom(page0), 0);
  return Status::Ok();
}

Result<AccdbEncryption> ParseAccdbEncryption(std::span<const uint8_t> page0) {
  Bytes page(page0);
  if (!InRange(page, kAceEncryptionHeaderOffset, 2)) return Broken("page d'en-tête trop courte");
  uint16_t length = U16(page, kAceEncryptionHeaderOffset);
  // The length counts from the version, whose 4 bytes it must at least cover, and may not run past
  // the page.
  if (length < 4 || !InRange(page, kAceEncryptionHeaderOffset + 2, length)) return Broken("longueur " + std::to_string(length));
  Bytes info = page.subspan(kAceEncryptionHeaderOffset + 2, length);
  uint16_t major = U16(info, 0), minor = U16(info, 2);
  AccdbEncryption e;
  // The minor number tells the kind: 2 for the binary header, 4 for the XML. Each parser gets what
  // follows the 4 version bytes.
  if (minor == 2 && major >= 2 && major <= 4) {
    e.kind = AccdbEncryption::Kind::kRc4CryptoApi;
    ZORPA_ASSIGN_OR_RETURN(e.rc4, ParseRc4CryptoApi(info.subspan(4)));
  } else if (major == 4 && minor == 4) {
    e.kind = AccdbEncryption::Kind::kAgile;
    ZORPA_ASSIGN_OR_RETURN(e.agile, ParseAgile(info.subspan(4)));
  } else if (minor == 3 && (major == 3 || major == 4)) {
    return Unsupported("chiffrement extensible");
  } else {
    return Unsupported("version " + std::to_string(major) + "." + std::to_string(minor));
  }
  return e;
}

}  // namespace zorpa::jet
