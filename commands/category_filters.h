// TOUS, RIZ and ALIMENTS: each puts its SELECT text in Data's RecordSource and
// has Data rebuild its record set.
#pragma once

#include "platform/window/form.h"

namespace zorpa::commands {

void Tous(platform::Form& form1);
void Riz(platform::Form& form1);
void Aliments(platform::Form& form1);

}  // namespace zorpa::commands
