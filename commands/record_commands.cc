#include "commands/record_commands.h"

#include "platform/window/command_failure.h"

namespace zorpa::commands {

using platform::Check;
using platform::RecordSet;

void Nouveau(platform::Form& form1) {
  Check(form1.TextBoxNamed("Text1").SetFocus());
  RecordSet* products = Check(form1.Data("Data").Recordset());
  Check(products->AddNew());
}

void Enregistrer(platform::Form& form1) {
  Check(form1.Data("Data").SaveBoundFields());
  // The record set to position is taken before the bookmark is read.
  RecordSet* to_position = Check(form1.Data("Data").Recordset());
  RecordSet* just_saved_in = Check(form1.Data("Data").Recordset());
  const platform::Bookmark last_modified = Check(just_saved_in->LastModified());
  Check(to_position->SetBookmark(last_modified));
}

void Supprimer(platform::Form& form1) {
  // Not asked about a deletion that cannot happen: the reason is said instead.
  Check(form1.Data("Data").CheckDeletable());
  const int answer = form1.ShowMessageBox(std::u16string(kDeletePrompt), platform::kStyleYesNo,
                                          std::u16string(kDeleteTitle));
  if (answer != platform::kAnswerYes) return;
  Check(Check(form1.Data("Data").Recordset())->Delete());
  Check(Check(form1.Data("Data").Recordset())->MovePrevious());
}

}  // namespace zorpa::commands
