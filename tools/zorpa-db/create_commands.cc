// zorpa-db create: a new, empty database (.mdb or .accdb) made by the engine itself.
#include <cstdio>

#include "platform/jet/base/quoted.h"
#include "platform/jet/db/database_creator.h"
#include "tools/zorpa-db/file_format_option.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

using jet::Quoted;

constexpr char kUsage[] = "usage : zorpa-db create FICHIER [--jet3|--jet4|--accdb] [--version 2007|2010|2016]";

}  // namespace

int RunCreate(const Args& args) {
  FileFormatOption format;
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (format.Take(args, &i)) continue;
    const std::string& a = args[i];
    if (a.size() > 1 && a[0] == '-') return UsageError("option inconnue " + Quoted(a));
    rest.push_back(a);
  }
  jet::CreateOptions options;
  std::string error;
  if (!format.Finish(&options, &error)) return UsageError(error);
  if (rest.size() != 1) return UsageError(kUsage);
  jet::Status status = jet::CreateDatabase(rest[0], options);
  if (!status.ok()) {
    PrintError(status.message());
    return kExitCannotOpen;
  }
  return kExitOk;
}

}  // namespace zorpa::tool
