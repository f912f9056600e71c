// The options that choose the format of a new file, shared by create and
// demo: --jet3, --jet4 (the default), --accdb with --version 2007|2010|2016
// (2010 when not given).
#pragma once

#include <string>

#include "platform/jet/db/database_creator.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

class FileFormatOption {
 public:
  // Takes args[*i] (and the value after it, moving *i on) when it is one of
  // these options; false for any other argument, which is left to the caller.
  bool Take(const Args& args, size_t* i);
  // The options of the file asked for, or false with `error` for a version
  // that is missing, unknown or given without --accdb.
  bool Finish(jet::CreateOptions* options, std::string* error) const;

 private:
  jet::JetVersion version_ = jet::JetVersion::kJet4;
  bool accdb_ = false;
  bool version_given_ = false;
  std::string year_;
};

}  // namespace zorpa::tool
