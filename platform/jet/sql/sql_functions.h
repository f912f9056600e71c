// The functions of Jet's expressions past the text ones the evaluator works
// out itself: Format, the date functions, the conversions (CStr, CLng, CInt,
// CDbl, CCur, CDate, CBool, Val), Abs, Int, Fix, Sgn, Sqr, InStr, Replace,
// Choose and Switch. Their arguments come worked out, Null included: each
// function lets Null through or refuses it as Jet does.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// The value of the function `name` (in capitals) for `args`, or none when
// `name` is not one of these. A refusal says why; the caller names the call.
std::optional<Result<Value>> CallFunction(std::string_view name, const std::vector<Value>& args);

}  // namespace zorpa::jet
