#include "platform/window/password_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {
namespace {

// The text of the field, wiped from the field and from Qt's copies as far as
// we can reach them.
std::string TakeText(QLineEdit& field) {
  QString text = field.text();
  QByteArray utf8 = text.toUtf8();
  std::string bytes(utf8.constData(), size_t(utf8.size()));
  jet::WipeBytes(utf8.data(), size_t(utf8.size()));
  jet::WipeBytes(text.data(), size_t(text.size()) * sizeof(QChar));
  field.clear();
  return bytes;
}

}  // namespace

jet::Result<jet::Secret> QtPasswordBox::Ask(const std::u16string& file_name, bool wrong_before) {
  QDialog box(parent_);
  box.setWindowTitle(QStringLiteral("ZORPA"));
  box.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&box);
  QString question = QStringLiteral("Mot de passe de la base « %1 »")
                         .arg(QString::fromUtf16(file_name.data(), qsizetype(file_name.size())));
  if (wrong_before) question = QStringLiteral("Mot de passe incorrect.\n") + question;
  auto* label = new QLabel(question, &box);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QStringLiteral("Question"));
  layout->addWidget(label);
  auto* field = new QLineEdit(&box);
  field->setObjectName(QStringLiteral("MotDePasse"));
  field->setEchoMode(QLineEdit::Password);
  // No menu to copy it from, nothing dragged out of it.
  field->setContextMenuPolicy(Qt::NoContextMenu);
  field->setDragEnabled(false);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(&box);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("&Annuler"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  field->setFocus();
  const bool accepted = box.exec() == QDialog::Accepted;
  std::string typed = TakeText(*field);
  if (!accepted) {
    jet::WipeString(typed);
    return jet::Status::Cancelled("mot de passe non donné");
  }
  return jet::Secret::Take(typed);
}

jet::PasswordPrompt PromptThrough(std::shared_ptr<PasswordBox> box, const std::string& path) {
  jet::PasswordPrompt prompt;
  prompt.tries = kPasswordTries;
  const std::u16string name = jet::Utf8ToUtf16(std::filesystem::path(path).filename().string());
  prompt.ask = [box, name](int wrong_so_far) { return box->Ask(name, wrong_so_far > 0); };
  return prompt;
}

}  // namespace zorpa::platform
