#include "tools/zorpa-db/file_format_option.h"

#include "platform/jet/base/quoted.h"

namespace zorpa::tool {

bool FileFormatOption::Take(const Args& args, size_t* i) {
  const std::string& a = args[*i];
  if (a == "--jet3") version_ = jet::JetVersion::kJet3;
  else if (a == "--jet4") version_ = jet::JetVersion::kJet4;
  else if (a == "--accdb") accdb_ = true;
  else if (a == "--version") {
    version_given_ = true;
    if (*i + 1 < args.size()) year_ = args[++*i];
  } else return false;
  return true;
}

bool FileFormatOption::Finish(jet::CreateOptions* options, std::string* error) const {
  if (version_given_ && !accdb_) {
    *error = "--version ne vaut que pour une base .accdb (--accdb)";
    return false;
  }
  if (!accdb_) {
    options->version = version_;
    return true;
  }
  uint32_t ace_version = jet::kAce2010;
  if (version_given_) {
    if (year_ == "2007") ace_version = jet::kAce2007;
    else if (year_ == "2010") ace_version = jet::kAce2010;
    else if (year_ == "2016") ace_version = jet::kAce2016;
    else {
      *error = "--version attend 2007, 2010 ou 2016" + (year_.empty() ? std::string() : ", pas " + jet::Quoted(year_));
      return false;
    }
  }
  *options = jet::AccdbOptions(ace_version);
  return true;
}

}  // namespace zorpa::tool
