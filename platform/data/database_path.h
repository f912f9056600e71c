// Where the window's database file is on this system. The window names it as
// on the French Windows it was made for, "C:\WINDOWS\Bureau\produits.mdb";
// elsewhere that folder ("Bureau" is the French desktop) is the user's desktop.
#pragma once

#include <string>

namespace zorpa::platform {

// `desktop` is the desktop folder of this system (QStandardPaths gives it).
// On Windows the name is used as written; elsewhere a name in the folder
// "C:\WINDOWS\Bureau" (any case) is that file in `desktop`, and any other
// name has its backslashes turned into slashes.
std::string ResolveDatabasePath(const std::u16string& database_name, const std::string& desktop);

}  // namespace zorpa::platform
