#include <cstdio>
#include <string>

#include "tools/zorpa-db/tool.h"

#include "platform/jet/base/quoted.h"
#include "tools/zorpa-db/password_input.h"

namespace zorpa::tool {

void PrintError(const std::string& message) {
  // What the command printed before the message comes before it, where both go to one place.
  std::fflush(stdout);
  std::fprintf(stderr, "zorpa-db : %s\n", message.c_str());
}

int UsageError(const std::string& message) {
  PrintError(message);
  std::fprintf(stderr, "Essayez « zorpa-db aide » pour la liste des commandes.\n");
  return kExitUsage;
}

jet::OpenOptions OpenOptionsFor(const std::string& path, bool write) {
  jet::OpenOptions options;
  options.read_only = !write;
  options.password = PasswordPromptFor(path);
  return options;
}

std::unique_ptr<jet::Database> OpenOrReport(const std::string& path) {
  auto db = jet::Database::Open(path, OpenOptionsFor(path, /*write=*/false));
  if (!db.ok()) {
    PrintError(db.status().message());
    return nullptr;
  }
  SayWhenNewerThanKnown(path, **db);
  return std::move(db).value();
}

// A file of a version newer than the engine knows is read, never written: the user is told so when it
// opens, not only at a first change, so that what is read is not taken for a full reading of it.
void SayWhenNewerThanKnown(const std::string& path, jet::Database& db) {
  const jet::HeaderPage& header = db.pager().header();
  if (!header.newer_than_known) return;
  PrintError(jet::QuotedPath(path) + " : version de fichier inconnue (" + std::to_string(header.version_number) +
             ") : ouverte en lecture seule ; ce que cette version ajoute aux pages n'est peut-être pas lu");
}

int ExitCodeFor(const jet::Status& status) {
  switch (status.code()) {
    case jet::Code::kOk: return kExitOk;
    case jet::Code::kInvalidArgument: return kExitUsage;
    case jet::Code::kNotFound: return kExitUsage;
    default: return kExitFileProblems;
  }
}

void Output::Flush() {
  if (!buffer_.empty()) {
    std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    flushed_ = true;
  }
  buffer_.clear();
}

}  // namespace zorpa::tool
