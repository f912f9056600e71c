// zorpa-db mot-de-passe: sets, changes or removes the password of a file: the
// header's field of a Jet 3/Jet 4 file, the encryption of every page of an .accdb one.
#include <cstring>

#include "platform/jet/check/accdb_password_change.h"
#include "platform/jet/db/password_change.h"
#include "platform/jet/file/database_password.h"
#include "tools/zorpa-db/password_input.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

constexpr const char* kUsage = "usage : zorpa-db mot-de-passe FICHIER [--mot-de-passe-fichier F] [--nouveau-mot-de-passe-fichier F]";
constexpr const char* kNewPasswordFileOption = "--nouveau-mot-de-passe-fichier";

// The new password: from its file, or typed twice on the terminal so that a
// slip of the finger does not lock the owner out.
jet::Result<jet::Secret> NewPassword(const std::string& file) {
  if (!file.empty()) return ReadPasswordFile(file);
  if (!HaveTerminal())
    return jet::Status::InvalidArgument("sans terminal, le nouveau mot de passe se donne par " +
                                        std::string(kNewPasswordFileOption) + " F");
  ZORPA_ASSIGN_OR_RETURN(jet::Secret first,
                         ReadPasswordFromTerminal("Nouveau mot de passe (rien pour retirer le mot de passe) : "));
  ZORPA_ASSIGN_OR_RETURN(jet::Secret second, ReadPasswordFromTerminal("Le même, une seconde fois : "));
  if (first.size() != second.size() || !jet::EqualInConstantTime(first.bytes().data(), second.bytes().data(), first.size()))
    return jet::Status::InvalidArgument("les deux mots de passe tapés diffèrent : rien n'a été changé");
  return first;
}

}  // namespace

int RunPassword(const Args& all) {
  Args args;
  std::string new_password_file;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == kNewPasswordFileOption) {
      if (i + 1 >= all.size()) return UsageError(std::string(kNewPasswordFileOption) + " demande un nom de fichier");
      new_password_file = all[++i];
    } else if (all[i].size() > 1 && all[i][0] == '-') {
      return UsageError("option inconnue « " + all[i] + " »\n" + kUsage);
    } else {
      args.push_back(all[i]);
    }
  }
  if (args.size() != 1) return UsageError(kUsage);
  const std::string& path = args[0];
  auto db = jet::Database::Open(path, OpenOptionsFor(path, /*write=*/true));
  if (!db.ok()) {
    PrintError(db.status().message());
    return kExitCannotOpen;
  }
  const bool ace = (*db)->pager().header().ace();
  const bool had_one = ace ? jet::AccdbEncrypted(**db) : jet::HasPassword(**db);
  jet::Result<jet::Secret> password = NewPassword(new_password_file);
  if (!password.ok()) {
    if (password.status().code() != jet::Code::kCancelled) PrintError(password.status().message());
    return password.status().code() == jet::Code::kCancelled ? kExitFileProblems : ExitCodeFor(password.status());
  }
  if (password->empty() && !had_one) {
    std::printf("« %s » n'a pas de mot de passe : rien n'a été changé\n", path.c_str());
    return kExitOk;
  }
  jet::Status set = ace ? jet::ChangeAccdbPassword(**db, *password) : jet::SetPassword(**db, *password);
  if (!set.ok()) {
    PrintError(set.message());
    return ExitCodeFor(set);
  }
  std::printf("%s\n", password->empty() ? ("mot de passe de « " + path + " » retiré").c_str()
                      : had_one         ? ("mot de passe de « " + path + " » changé").c_str()
                                        : ("« " + path + " » est maintenant protégée par un mot de passe").c_str());
  return kExitOk;
}

}  // namespace zorpa::tool
