// The -p values of zorpa-db sql and query shared out: a NOM=VALEUR whose
// name a PARAMETERS clause declares goes to that parameter; the others go
// to the « ? » in their order; those left over, written NOM=VALEUR, are
// named values for the bracketed names that are no column.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/query/named_parameters.h"

namespace zorpa::tool {

struct GivenParameters {
  std::vector<std::u16string> positional;  // for the « ? », in order
  std::vector<jet::NamedValue> named;
};

// `question_marks`: how many « ? » the statements hold; `declared`: the
// names their PARAMETERS clauses declare.
jet::Result<GivenParameters> ShareParameters(const std::vector<std::u16string>& given,
                                             const std::vector<std::u16string>& declared, size_t question_marks);

}  // namespace zorpa::tool
