// zorpa-db: the engine's command-line tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/jet/base/quoted.h"
#include "tools/zorpa-db/password_input.h"
#include "tools/zorpa-db/tool.h"
#include "tools/zorpa-db/usage.h"

namespace {

void PrintHelp() { std::fputs(zorpa::tool::HelpText().c_str(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  using namespace zorpa::tool;
  if (argc < 2) {
    PrintHelp();
    return kExitUsage;
  }
  std::string command = argv[1];
  Args args;
  // Any command may open a file with a password: the option is taken out
  // here, wherever it stands, before the command reads its own.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], kPasswordFileOption) == 0) {
      if (i + 1 >= argc) return UsageError(std::string(kPasswordFileOption) + " demande un nom de fichier");
      SetPasswordFile(argv[++i]);
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (command == "aide" || command == "help" || command == "--help" || command == "-h") {
    PrintHelp();
    return kExitOk;
  }
  if (command == "--version") {
    std::fputs(VersionText(ZORPA_VERSION).c_str(), stdout);
    return kExitOk;
  }
  if (command == "tables") return RunTables(args);
  if (command == "schema") return RunSchema(args);
  if (command == "export") return RunExport(args);
  if (command == "query") return RunQuery(args);
  if (command == "check") return RunCheck(args);
  if (command == "reparer") return RunRepair(args);
  if (command == "compacter") return RunCompact(args);
  if (command == "create") return RunCreate(args);
  if (command == "demo") return RunDemo(args);
  if (command == "import") return RunImport(args);
  if (command == "sql") return RunSql(args);
  if (command == "pieces-jointes") return RunAttachments(args);
  if (command == "mot-de-passe") return RunPassword(args);
  if (command == "requetes") return RunQueries(args);
  if (command == "migrer") return RunMigrate(args);
  return UsageError("commande inconnue " + zorpa::jet::Quoted(command));
}
