// NOUVEAU, ENREGISTRER and SUPPRIMER: the new, save and delete of a product,
// each a fixed sequence of calls on Form1's Data and Text1.
#pragma once

#include <string_view>

#include "platform/window/form.h"

namespace zorpa::commands {

inline constexpr std::u16string_view kDeletePrompt = u"Etes-vous sûr de vouloir effacer cette donnée?";
inline constexpr std::u16string_view kDeleteTitle = u"Confirmation de la suppression d'un donnée";

void Nouveau(platform::Form& form1);
void Enregistrer(platform::Form& form1);
void Supprimer(platform::Form& form1);

}  // namespace zorpa::commands
