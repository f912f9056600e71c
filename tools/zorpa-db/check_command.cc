// zorpa-db check: prints every problem found, or « aucun problème ».
#include <cstdio>

#include "platform/jet/check/checker.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

int RunCheck(const Args& args) {
  if (args.size() != 1) return UsageError("usage : zorpa-db check FICHIER [--mot-de-passe-fichier F]");
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  // One read from the first page to the last: a commit of another program
  // waits for the check (or the check for it), and is never seen half done.
  auto report = db->Read([&] { return jet::CheckDatabase(*db); });
  if (!report.ok()) {
    PrintError(report.status().message());
    return kExitFileProblems;
  }
  for (const std::string& p : report->problems) std::printf("problème : %s\n", p.c_str());
  for (const std::string& n : report->notes) std::printf("remarque : %s\n", n.c_str());
  if (!report->clean()) {
    std::printf("%zu problème(s) trouvé(s)\n", report->problems.size());
    return kExitFileProblems;
  }
  std::printf("aucun problème (%llu lignes, %llu entrées d'index vérifiées)\n",
              (unsigned long long)report->rows_checked, (unsigned long long)report->index_entries_checked);
  return kExitOk;
}

}  // namespace zorpa::tool
