// zorpa-db demo: a new database holding the table of products the program
// shows, filled with French sample products (a quarter of them rice), for
// trying the program out or for measuring it on a large file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/jet/base/quoted.h"
#include "tools/zorpa-db/demo_database.h"
#include "tools/zorpa-db/file_format_option.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

using jet::Quoted;
using jet::QuotedPath;

constexpr char kUsage[] = "usage : zorpa-db demo FICHIER [--jet3|--jet4|--accdb] [--version 2007|2010|2016] [--rows N]";

bool ParseRowCount(const std::string& text, int64_t* rows) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *rows = std::strtoll(text.c_str(), nullptr, 10);
  return *rows <= 100000000;
}

}  // namespace

int RunDemo(const Args& args) {
  FileFormatOption format;
  int64_t rows = kDemoRows;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (format.Take(args, &i)) continue;
    if (a == "--rows") {
      if (i + 1 >= args.size() || !ParseRowCount(args[i + 1], &rows))
        return UsageError("--rows attend un nombre de lignes (0 à 100 000 000)");
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("option inconnue " + Quoted(a));
    } else if (path.empty()) {
      path = a;
    } else {
      return UsageError(kUsage);
    }
  }
  if (path.empty()) return UsageError(kUsage);
  jet::CreateOptions create;
  std::string error;
  if (!format.Finish(&create, &error)) return UsageError(error);
  if (jet::Env::Default()->Exists(path)) {
    PrintError("le fichier " + QuotedPath(path) + " existe déjà : il n'est pas remplacé");
    return kExitCannotOpen;
  }
  jet::Status status = CreateDemoDatabase(path, create, rows);
  if (!status.ok()) {
    PrintError(status.message());
    // The file is ours and unfinished: better no file than half a demo.
    (void)jet::Env::Default()->Remove(path);
    return kExitFileProblems;
  }
  return kExitOk;
}

}  // namespace zorpa::tool
