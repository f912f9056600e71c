#include "tools/zorpa-db/given_parameters.h"

#include <optional>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

std::optional<jet::NamedValue> AsNamed(const std::u16string& given) {
  size_t equal = given.find(u'=');
  if (equal == 0 || equal == std::u16string::npos) return std::nullopt;
  return jet::NamedValue{given.substr(0, equal), given.substr(equal + 1)};
}

bool IsDeclared(const std::vector<std::u16string>& declared, std::u16string_view name) {
  for (const std::u16string& d : declared)
    if (jet::SameNameIgnoringCase(d, name)) return true;
  return false;
}

}  // namespace

jet::Result<GivenParameters> ShareParameters(const std::vector<std::u16string>& given,
                                             const std::vector<std::u16string>& declared, size_t question_marks) {
  GivenParameters shared;
  std::vector<std::u16string> rest;
  for (const std::u16string& g : given) {
    std::optional<jet::NamedValue> named = AsNamed(g);
    if (named && IsDeclared(declared, named->name)) shared.named.push_back(std::move(*named));
    else rest.push_back(g);
  }
  for (const std::u16string& g : rest) {
    if (shared.positional.size() < question_marks) {
      shared.positional.push_back(g);
      continue;
    }
    std::optional<jet::NamedValue> named = AsNamed(g);
    if (!named)
      return jet::Status::InvalidArgument(std::to_string(given.size()) + " valeurs données par -p pour " +
                                          std::to_string(question_marks) +
                                          " « ? » dans les instructions ; un paramètre nommé s'écrit -p NOM=VALEUR");
    shared.named.push_back(std::move(*named));
  }
  return shared;
}

}  // namespace zorpa::tool
