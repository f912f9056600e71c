// zorpa-db reparer: mends in place what check names and the file can rebuild.
#include <cstdio>

#include "platform/jet/check/repair.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

int RunRepair(const Args& args) {
  if (args.size() != 1) return UsageError("usage : zorpa-db reparer FICHIER [--mot-de-passe-fichier F]");
  auto db = jet::Database::Open(args[0], OpenOptionsFor(args[0], /*write=*/true));
  if (!db.ok()) {
    PrintError(db.status().message());
    return kExitCannotOpen;
  }
  auto report = jet::RepairDatabase(**db);
  if (!report.ok()) {
    PrintError(report.status().message());
    return ExitCodeFor(report.status());
  }
  if (!report->left_alone.empty()) {
    for (const std::string& p : report->left_alone) std::printf("non réparable : %s\n", p.c_str());
    std::printf("%zu défaut(s) que les lignes ne permettent pas de reconstruire : rien n'a été modifié ; "
                "gardez une copie du fichier avant toute autre tentative\n",
                report->left_alone.size());
    return kExitFileProblems;
  }
  if (report->mended.empty()) {
    std::printf("rien à réparer\n");
    return kExitOk;
  }
  for (const std::string& m : report->mended) std::printf("réparé : %s\n", m.c_str());
  return kExitOk;
}

}  // namespace zorpa::tool
