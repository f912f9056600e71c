#include "platform/window/text_box.h"

#include "platform/jet/base/quoted.h"

namespace zorpa::platform {

std::u16string TextBox::Text() const {
  const QString text = edit_->text();
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<size_t>(text.size()));
}

void TextBox::SetText(const std::u16string& text) {
  edit_->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  // Show the start of a long value, as a field just filled does.
  edit_->setCursorPosition(0);
}

jet::Status TextBox::SetFocus() {
  if (!edit_->isEnabled() || !edit_->isVisible()) {
    return jet::Status::InvalidArgument(
        "impossible de donner le focus à " + jet::Quoted(name_) + " : le champ n'est pas visible ou pas actif", 2110);
  }
  edit_->setFocus(Qt::OtherFocusReason);
  return jet::Status::Ok();
}

}  // namespace zorpa::platform
