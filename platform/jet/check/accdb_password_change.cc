#include "platform/jet/check/accdb_password_change.h"

#include "platform/jet/check/checker.h"
#include "platform/jet/check/repair.h"
#include "platform/jet/file/accdb_agile_codec.h"
#include "platform/jet/file/accdb_crypto.h"
#include "platform/jet/file/accdb_encryption_header.h"
#include "platform/jet/file/page_rewrite.h"

namespace zorpa::jet {
namespace {

// The header page of the new file, and how its pages are to be stored.
struct NewEncoding {
  std::vector<uint8_t> page0;
  std::unique_ptr<PageCodec> codec;
};

Result<uint32_t> NewEncodingKey() {
  uint8_t bytes[4] = {};
  while (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) ZORPA_RETURN_IF_ERROR(RandomBytes(bytes));
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

Result<NewEncoding> EncodingFor(Database& db, const Secret& password) {
  NewEncoding made;
  ZORPA_ASSIGN_OR_RETURN(PageRef page0, db.pager().Read(0));
  made.page0 = *page0;
  if (password.empty()) {
    ZORPA_RETURN_IF_ERROR(ClearAccdbEncryption(made.page0));
    return made;
  }
  ZORPA_ASSIGN_OR_RETURN(uint32_t key, NewEncodingKey());
  ZORPA_ASSIGN_OR_RETURN(AccdbAgileCodec::NewEncryption agile, AccdbAgileCodec::ForNewPassword(password, key));
  ZORPA_RETURN_IF_ERROR(WriteAgileEncryption(agile.encryption, key, made.page0));
  made.codec = std::move(agile.codec);
  return made;
}

// The password given to every question, for reading the new file back.
PasswordPrompt Giving(const Secret& password) {
  if (password.empty()) return {};
  PasswordPrompt prompt;
  prompt.ask = [&password](int) -> Result<Secret> { return Secret::Take(std::string(password.bytes())); };
  return prompt;
}

// The new file checked as a database. A problem the old file has too is the
// old file's: the rewrite copies it as it copies everything else.
Status CheckRewrite(Database& db, const std::string& new_path, const Secret& password) {
  OpenOptions options;
  options.env = db.pager().env();
  options.password = Giving(password);
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Database> copy, Database::Open(new_path, options));
  ZORPA_ASSIGN_OR_RETURN(CheckReport report, CheckDatabase(*copy));
  if (report.clean()) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(CheckReport before, CheckDatabase(db));
  if (before.problems == report.problems) return Status::Ok();
  return Status::IoError("la nouvelle copie n'est pas saine (" + report.problems.front() + ")");
}

Status RewriteUnderWriteLock(Database& db, const Secret& password) {
  Pager& pager = db.pager();
  ZORPA_RETURN_IF_ERROR(RefuseWhileOthersHaveItOpen(db, "changer son mot de passe"));
  ZORPA_ASSIGN_OR_RETURN(NewEncoding encoding, EncodingFor(db, password));
  ZORPA_ASSIGN_OR_RETURN(const std::string path, pager.env()->FileBehind(pager.path()));
  ZORPA_ASSIGN_OR_RETURN(std::string new_path, RewritePathFor(pager.env(), path));
  PageRewrite rewrite;
  rewrite.page0 = encoding.page0;
  rewrite.codec = encoding.codec.get();
  rewrite.reopen = Giving(password);
  ZORPA_RETURN_IF_ERROR(WritePagesThrough(pager, pager.env(), new_path, rewrite));
  Status s = CheckRewrite(db, new_path, password);
  bool replaced = false;
  if (s.ok()) s = ReplaceWithRewrite(pager.env(), new_path, path, &replaced);
  if (!s.ok() && !replaced) {
    (void)pager.env()->Remove(new_path);
    return s.WithContext("« " + pager.path() + " » est restée telle quelle");
  }
  return s;
}

}  // namespace

bool AccdbEncrypted(Database& db) { return db.pager().header().ace() && db.pager().header().encoding_key != 0; }

Status ChangeAccdbPassword(Database& db, const Secret& password) {
  if (!db.pager().header().ace()) return Status::InvalidArgument("« " + db.path() + " » n'est pas une base .accdb");
  // The write lock keeps every other program's commit out until the new file
  // has the name: none can be lost in the old one.
  return db.Write([&]() -> Status { return RewriteUnderWriteLock(db, password); });
}

}  // namespace zorpa::jet
