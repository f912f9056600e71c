// zorpa-db requetes: the saved queries of a file, listed with their kinds, or
// one of them as SQL, rebuilt from its rows of MSysQueries.
#include <cstdio>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/saved_queries.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

int RunQueries(const Args& args) {
  bool all = false;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "--toutes") all = true;
    else if (a.size() > 1 && a[0] == '-') return UsageError("option inconnue « " + a + " »");
    else positional.push_back(a);
  }
  if (positional.empty() || positional.size() > 2) return UsageError("usage : zorpa-db requetes FICHIER [NOM] [--toutes] [--mot-de-passe-fichier F]");
  auto db = OpenOrReport(positional[0]);
  if (!db) return kExitCannotOpen;
  jet::Result<std::vector<jet::SavedQuery>> queries = jet::ReadSavedQueries(*db);
  if (!queries.ok()) {
    PrintError(queries.status().message());
    return ExitCodeFor(queries.status()) == kExitOk ? kExitFileProblems : ExitCodeFor(queries.status());
  }
  if (positional.size() == 1) {
    Output out;
    for (const jet::SavedQuery& q : *queries) {
      if (q.hidden() && !all) continue;
      out.buffer() += jet::Utf16ToUtf8(q.name) + "\t" + jet::SavedQueryKind(q) + "\n";
    }
    return kExitOk;
  }
  const std::u16string name = jet::Utf8ToUtf16(positional[1]);
  for (const jet::SavedQuery& q : *queries) {
    if (!jet::SameNameIgnoringCase(q.name, name)) continue;
    jet::Result<std::u16string> sql = jet::SavedQuerySql(q);
    if (!sql.ok()) {
      PrintError(sql.status().message());
      return kExitFileProblems;
    }
    std::printf("%s\n", jet::Utf16ToUtf8(*sql).c_str());
    return kExitOk;
  }
  PrintError("la base n'a pas de requête " + jet::Quoted(name));
  return kExitFileProblems;
}

}  // namespace zorpa::tool
