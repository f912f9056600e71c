#include "platform/jet/file/page_codec.h"

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/rc4.h"
#include "platform/jet/file/accdb_agile_codec.h"
#include "platform/jet/file/accdb_encryption_header.h"
#include "platform/jet/file/accdb_rc4_cryptoapi_codec.h"
#include "platform/jet/file/database_password.h"

namespace zorpa::jet {

JetRc4PageCodec::~JetRc4PageCodec() { WipeBytes(&key_, sizeof key_); }

Status JetRc4PageCodec::Apply(uint32_t page_number, std::span<uint8_t> page) const {
  uint8_t key[4];
  PutU32(key, key_ ^ page_number);
  Rc4Xor(key, page);
  WipeBytes(key, sizeof key);
  return Status::Ok();
}

namespace {

// The password of a Jet file only guards the opening: compared with the one
// in the header, it decides nothing about the pages.
Status CheckDatabasePassword(const std::string& path, std::span<const uint8_t> page0, const PasswordPrompt& prompt) {
  if (!prompt.ask)
    return Status::Denied("la base « " + path + " » est protégée par un mot de passe : il faut le donner pour l'ouvrir",
                          errors::kNotValidPassword);
  for (int wrong = 0; wrong < std::max(prompt.tries, 1); ++wrong) {
    ZORPA_ASSIGN_OR_RETURN(Secret given, prompt.ask(wrong));
    if (DatabasePasswordMatches(page0, given)) return Status::Ok();
  }
  return Status::Denied("la base « " + path + " » : mot de passe incorrect", errors::kNotValidPassword);
}

Result<std::unique_ptr<PageCodec>> CodecForPassword(const AccdbEncryption& encryption, uint32_t encoding_key,
                                                    const Secret& password) {
  if (encryption.kind == AccdbEncryption::Kind::kAgile)
    return AccdbAgileCodec::ForPassword(encryption.agile, encoding_key, password);
  return AccdbRc4CryptoApiCodec::ForPassword(encryption.rc4, encoding_key, password);
}

// In ACE a password always means encrypted pages, with a key derived from it:
// the right one is the one whose key passes the file's verifier. The key at
// 0x3E takes part in every page's block number.
Result<std::unique_ptr<PageCodec>> OpenAccdbCodec(const std::string& path, const HeaderPage& header,
                                                  std::span<const uint8_t> page0, const PasswordPrompt& prompt) {
  Result<AccdbEncryption> encryption = ParseAccdbEncryption(page0);
  if (!encryption.ok()) return encryption.status().WithContext("« " + path + " »");
  if (!prompt.ask)
    return Status::Denied("la base « " + path + " » est chiffrée par un mot de passe : il faut le donner pour l'ouvrir",
                          errors::kNotValidPassword);
  for (int wrong = 0; wrong < std::max(prompt.tries, 1); ++wrong) {
    ZORPA_ASSIGN_OR_RETURN(Secret given, prompt.ask(wrong));
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<PageCodec> codec, CodecForPassword(*encryption, header.encoding_key, given));
    if (codec) return codec;
  }
  return Status::Denied("la base « " + path + " » : mot de passe incorrect", errors::kNotValidPassword);
}

}  // namespace

Result<std::unique_ptr<PageCodec>> OpenPageCodec(const std::string& path, const HeaderPage& header,
                                                 std::span<const uint8_t> page0, const PasswordPrompt& prompt) {
  if (header.ace() && header.encoding_key != 0) return OpenAccdbCodec(path, header, page0, prompt);
  if (header.has_password) ZORPA_RETURN_IF_ERROR(CheckDatabasePassword(path, page0, prompt));
  if (header.encoding_key != 0) return std::unique_ptr<PageCodec>(new JetRc4PageCodec(header.encoding_key));
  return std::unique_ptr<PageCodec>();
}

}  // namespace zorpa::jet
