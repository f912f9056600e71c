// Where zorpa-db gets a database's password: from the file named by
// --mot-de-passe-fichier, from ZORPA_MOT_DE_PASSE, or typed on the terminal
// without echo, in that order. Never from an argument, which every user of the
// machine sees (ps). Once a password is read the process makes no core file.
#pragma once

#include <string>

#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"

namespace zorpa::tool {

inline constexpr const char* kPasswordFileOption = "--mot-de-passe-fichier";
inline constexpr const char* kPasswordVariable = "ZORPA_MOT_DE_PASSE";

// The file --mot-de-passe-fichier named (empty: none), for every command.
void SetPasswordFile(const std::string& path);
const std::string& PasswordFile();

// How the commands open a file that has a password (three tries on the terminal).
jet::PasswordPrompt PasswordPromptFor(const std::string& database_path);

// The whole of a password file, without its final line end.
jet::Result<jet::Secret> ReadPasswordFile(const std::string& path);

// A line typed on the terminal after `prompt`, not echoed.
jet::Result<jet::Secret> ReadPasswordFromTerminal(const std::string& prompt);

// Whether a terminal can be asked.
bool HaveTerminal();

// Keeps what the process holds out of core files from now on.
void ForbidCoreFiles();

}  // namespace zorpa::tool
