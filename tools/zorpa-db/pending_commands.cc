#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

int RunQuery(const Args&) { return UsageError("la commande « query » n'est pas encore disponible"); }
int RunCheck(const Args&) { return UsageError("la commande « check » n'est pas encore disponible"); }

}  // namespace zorpa::tool
