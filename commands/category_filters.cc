#include "commands/category_filters.h"

#include "platform/window/command_failure.h"

namespace zorpa::commands {

using platform::Check;

// The texts go to the engine character for character, endings included.
void Tous(platform::Form& form1) {
  Check(form1.Data("Data").SetRecordSource(u"SELECT * FROM produits "));
  Check(form1.Data("Data").Refresh());
}

void Riz(platform::Form& form1) {
  Check(form1.Data("Data").SetRecordSource(u"SELECT * FROM produits WHERE Catégorie='Riz'; "));
  Check(form1.Data("Data").Refresh());
}

void Aliments(platform::Form& form1) {
  Check(form1.Data("Data").SetRecordSource(u"SELECT * FROM produits WHERE Catégorie='Aliment';"));
  Check(form1.Data("Data").Refresh());
}

}  // namespace zorpa::commands
