/*
 * Turns the database name a window carries into a path for the system at hand, swapping the French
 * desktop folder for the real one outside Windows.
 */
#include "platform/data/database_path.h"

#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {

namespace {
constexpr std::u16string_view kWindowsDesktop = u"C:\\WINDOWS\\Bureau\\";
}

std::string ResolveDatabasePath(const std::u16string& database_name, const std::string& desktop) {
#ifdef _WIN32
  (void)desktop;
  return jet::Utf16ToUtf8(database_name);
#else
  // The name must be longer than the prefix: the bare folder, with no file after it, takes the
  // general path below.
  if (database_name.size() > kWindowsDesktop.size() &&
      jet::SameNameIgnoringCase(std::u16string_view(database_name).substr(0, kWindowsDesktop.size()),
                                kWindowsDesktop)) {
    std::string file = jet::Utf16ToUtf8(database_name.substr(kWindowsDesktop.size()));
    for (char& c : file) {
      if (c == '\\') c = '/';
    }
    return desktop + "/" + file;
  }
  std::string path = jet::Utf16ToUtf8(database_name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
#endif
}

}  // namespace zorpa::platform
