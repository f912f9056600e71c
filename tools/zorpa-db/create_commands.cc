// zorpa-db create: a new, empty database made by the engine itself.
#include <cstdio>

#include "platform/jet/base/quoted.h"
#include "platform/jet/db/database_creator.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

using jet::Quoted;

// Reads --jet3/--jet4 among the arguments, keeping the others in order.
bool TakeVersion(const Args& args, jet::JetVersion* version, Args* rest, std::string* error) {
  *version = jet::JetVersion::kJet4;
  for (const std::string& a : args) {
    if (a == "--jet3") *version = jet::JetVersion::kJet3;
    else if (a == "--jet4") *version = jet::JetVersion::kJet4;
    else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *error = "option inconnue " + Quoted(a);
      return false;
    } else rest->push_back(a);
  }
  return true;
}

}  // namespace

int RunCreate(const Args& args) {
  jet::JetVersion version;
  Args rest;
  std::string error;
  if (!TakeVersion(args, &version, &rest, &error)) return UsageError(error);
  if (rest.size() != 1) return UsageError("usage : zorpa-db create FICHIER [--jet3|--jet4]");
  jet::CreateOptions options;
  options.version = version;
  jet::Status status = jet::CreateDatabase(rest[0], options);
  if (!status.ok()) {
    PrintError(status.message());
    return kExitCannotOpen;
  }
  return kExitOk;
}

}  // namespace zorpa::tool
