#include "platform/window/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/data/record_store.h"
#include "platform/window/colour.h"
#include "platform/window/command_button.h"
#include "platform/window/command_failure.h"
#include "platform/window/font_substitution.h"
#include "platform/window/twips.h"

namespace zorpa::platform {

namespace {

// The names are fixed by the window's definition: a name it lacks is a bug in
// the program, not something a user could cause.
[[noreturn]] void NoSuchControl(std::string_view kind, std::string_view name) {
  qFatal("Form : pas de %s nommé « %.*s »", std::string(kind).c_str(), static_cast<int>(name.size()),
         name.data());
  std::abort();
}

QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

void SetColour(QWidget* w, QPalette::ColorRole role, ColourRef colour) {
  QPalette p = w->palette();
  p.setColor(role, ToQColor(colour));
  w->setPalette(p);
}

void PlaceInTwips(QWidget* w, const ControlDefinition& c) {
  w->setGeometry(TwipsToPixels(c.left), TwipsToPixels(c.top), TwipsToPixels(c.width),
                 TwipsToPixels(c.height));
}

}  // namespace

Form::Form(const FormDefinition& definition, FormServices services)
    : services_(std::move(services)), definition_(&definition) {
  if (!services_.password_box) services_.password_box = std::make_shared<QtPasswordBox>(this);
  if (!services_.open_store) {
    services_.open_store = [box = services_.password_box](const std::string& path) {
      return OpenRecordStore(path, PromptThrough(box, path));
    };
  }
  if (services_.desktop.empty()) {
    services_.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  }
  if (!services_.message_box) services_.message_box = std::make_shared<QtMessageBox>(this);
  if (!services_.reporter) services_.reporter = std::make_shared<QtFailureReporter>(this);
  if (!services_.end_program) services_.end_program = [](int code) { QCoreApplication::exit(code); };

  setObjectName(FromUtf8(definition.name));
  setWindowTitle(FromUtf8(definition.caption));
  // The frame keeps the size the window was drawn at: nothing is laid out again.
  setFixedSize(TwipsToPixels(definition.client_width), TwipsToPixels(definition.client_height));
  setAutoFillBackground(true);
  SetColour(this, QPalette::Window, definition.back_colour);

  for (const ControlDefinition& c : definition.controls) CreateControl(c);
  FitButtonCaptions(definition);
  WatchEditFocus();
  SetFocusOrder(definition);
  CreateDataControls(definition);
  WatchSessionEnd();
}

Form::~Form() = default;

void Form::CreateControl(const ControlDefinition& c) {
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(FromUtf8(c.caption), this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // No background of its own: the window's colour shows through.
      label->setAutoFillBackground(false);
      w = label;
      break;
    }
    case ControlKind::kTextBox: {
      auto* edit = new QLineEdit(this);
      edit->installEventFilter(this);
      text_boxes_.emplace(std::string(c.name), std::make_unique<TextBox>(std::string(c.name), edit));
      w = edit;
      break;
    }
    case ControlKind::kCommandButton: {
      w = new CommandButton(FromUtf8(c.caption), this);
      w->installEventFilter(this);
      break;
    }
    case ControlKind::kDataControl: {
      auto* bar = new NavigationBar(this);
      bar->SetCaption(FromUtf8(c.caption));
      w = bar;
      break;
    }
  }
  w->setObjectName(FromUtf8(c.name));
  PlaceInTwips(w, c);
  if (c.kind == ControlKind::kDataControl) {
    auto* bar = static_cast<NavigationBar*>(w);
    if (c.back_colour) SetColour(bar, QPalette::Window, *c.back_colour);
    if (c.fore_colour) SetColour(bar->caption_label(), QPalette::WindowText, *c.fore_colour);
    if (c.font) bar->caption_label()->setFont(ToQFont(*c.font));
  } else {
    if (c.back_colour) {
      SetColour(w, c.kind == ControlKind::kTextBox ? QPalette::Base : QPalette::Button, *c.back_colour);
    }
    if (c.fore_colour) {
      SetColour(w, c.kind == ControlKind::kTextBox ? QPalette::Text : QPalette::WindowText, *c.fore_colour);
    }
    if (c.font) w->setFont(ToQFont(*c.font));
  }
  if (c.tab_index < 0) w->setFocusPolicy(Qt::NoFocus);
  controls_.emplace(std::string(c.name), w);
}

void Form::FitButtonCaptions(const FormDefinition& definition) {
  // The buttons keep the toolkit's font of the window's design, "MS Sans
  // Serif" at 8.25 points, made smaller when a caption would touch the edges.
  QStringList captions;
  int narrowest = 0;
  for (const ControlDefinition& c : definition.controls) {
    if (c.kind != ControlKind::kCommandButton || c.font) continue;
    captions << FromUtf8(c.caption);
    const int width = TwipsToPixels(c.width);
    narrowest = narrowest == 0 ? width : std::min(narrowest, width);
  }
  if (captions.isEmpty()) return;
  const QFont font = CommandButton::FontFitting(SubstituteFace("MS Sans Serif"), 8.25, captions, narrowest);
  for (const ControlDefinition& c : definition.controls) {
    if (c.kind == ControlKind::kCommandButton && !c.font) Control(c.name)->setFont(font);
  }
}

void Form::WatchEditFocus() {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (in_command_ || !now || now->window() != this) return;
    for (const auto& [name, box] : text_boxes_) {
      if (box->widget() == now) last_edit_field_ = now;
    }
  });
}

#ifndef QT_NO_SESSIONMANAGER
namespace {

// The toolkit's session manager. The turn to ask is not handed back here:
// the toolkit hands it back once the request is answered, and only that
// hand-back tells the session that its end is refused.
class QtSessionEnd final : public SessionEnd {
 public:
  explicit QtSessionEnd(QSessionManager& session) : session_(session) {}
  bool MayAsk() override { return session_.allowsInteraction(); }
  void Refuse() override { session_.cancel(); }

 private:
  QSessionManager& session_;
};

}  // namespace
#endif

void Form::WatchSessionEnd() {
#ifndef QT_NO_SESSIONMANAGER
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
    QtSessionEnd end(session);
    EndOfSession(end);
  });
#endif
}

void Form::EndOfSession(SessionEnd& session) {
  for (auto& [name, data] : data_controls_) {
    // The turn to ask is requested only for a refused save: a session that
    // ends over a window with nothing to ask about is not held up.
    if (data->SaveTypedText().ok()) continue;
    if (!session.MayAsk()) {
      session.Refuse();
      return;
    }
    // The save is tried once more, now with the question on refusal.
    const Status finished = data->FinishEditing();
    ReportUnlessKept(finished);
    if (finished.code() == jet::Code::kCancelled) {
      session.Refuse();
      return;
    }
  }
}

void Form::SetFocusOrder(const FormDefinition& definition) {
  std::vector<const ControlDefinition*> order;
  for (const ControlDefinition& c : definition.controls) {
    if (c.tab_index >= 0) order.push_back(&c);
  }
  std::sort(order.begin(), order.end(),
            [](auto* a, auto* b) { return a->tab_index < b->tab_index; });
  for (size_t i = 1; i < order.size(); ++i) {
    QWidget::setTabOrder(Control(order[i - 1]->name), Control(order[i]->name));
  }
  if (!order.empty()) {
    QWidget* first = Control(order.front()->name);
    first->setFocus(Qt::OtherFocusReason);
    if (qobject_cast<QLineEdit*>(first)) last_edit_field_ = first;
  }
}

void Form::CreateDataControls(const FormDefinition& definition) {
  for (const DataSettings& s : definition.data_settings) {
    auto data = std::make_unique<DataControl>(std::u16string(s.database_name),
                                              std::u16string(s.record_source),
                                              services_.open_store, services_.desktop);
    for (const FieldBinding& b : definition.bindings) {
      if (b.data_source == s.control) data->Bind(&TextBoxNamed(b.text_box), std::u16string(b.data_field));
    }
    DataControl* raw = data.get();
    raw->SetAbandonQuestion([this](const Status& refused) { return AskToAbandon(refused); });
    Bar(s.control)->SetMoveHandler([this, raw](NavigationMove move) { Move(*raw, move); });
    data_controls_.emplace(std::string(s.control), std::move(data));
    const jet::Status opened = raw->Open();
    // Annuler on the password leaves the window without its file, as one
    // that cannot be opened, with nothing to report: the user chose it.
    if (!opened.ok() && opened.code() != jet::Code::kCancelled) start_failures_.emplace_back(raw, opened);
    if (raw->ReadOnly()) ShowReadOnlyNotice();
  }
}

void Form::ShowReadOnlyNotice() {
  for (const DataSettings& s : definition_->data_settings) {
    if (Data(s.control).ReadOnly()) Bar(s.control)->SetNotice(QStringLiteral("lecture seule"));
  }
}

void Form::Move(DataControl& data, NavigationMove move) {
  Result<RecordSet*> set = data.Recordset();
  // Without a record set the bar has nothing to move through; the reason was
  // reported when the window opened.
  if (!set.ok()) return;
  jet::Status moved;
  switch (move) {
    case NavigationMove::kFirst: moved = (*set)->MoveFirst(); break;
    case NavigationMove::kPrevious: moved = (*set)->MovePrevious(); break;
    case NavigationMove::kNext: moved = (*set)->MoveNext(); break;
    case NavigationMove::kLast: moved = (*set)->MoveLast(); break;
  }
  ReportUnlessKept(moved);
}

void Form::ReportUnlessKept(const Status& status) {
  if (!status.ok() && status.code() != jet::Code::kCancelled) reporter().Report(status);
}

bool Form::AskToAbandon(const Status& refused) {
  const QString prompt = AbandonPrompt(refused);
  const int answer = services_.message_box->Show(prompt.toStdU16String(),
                                                 kStyleYesNo + kStyleExclamation + kStyleSecondDefault,
                                                 windowTitle().toStdU16String());
  if (answer == kAnswerYes) return true;
  if (last_edit_field_) last_edit_field_->setFocus(Qt::OtherFocusReason);
  return false;
}

void Form::Run(const std::function<void()>& command) {
  in_command_ = true;
  RunCommand(command, reporter());
  in_command_ = false;
}

void Form::ReportStartFailures() {
  const auto failures = std::move(start_failures_);
  start_failures_.clear();
  for (const auto& [data, failure] : failures) ReportStartFailure(*data, failure);
}

void Form::ReportStartFailuresOnceExposed() {
  if (start_failures_.empty()) return;
  // Asked every 50 ms, for two seconds at most: a desktop that never says the
  // window is exposed still gets the report.
  auto waited = std::make_shared<int>(0);
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this, poll, waited] {
    QWindow* shown = windowHandle();
    if (!(shown && shown->isExposed()) && ++*waited < 40) return;
    poll->deleteLater();
    ReportStartFailures();
  });
  poll->start(50);
}

namespace {

QString Utf8(const std::string& s) { return QString::fromStdString(s); }
QString Utf16(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
QString Quote(const QString& s) { return QStringLiteral("« ") + s + QStringLiteral(" »"); }

// « Catégorie », « Produit », « Prix HT » et « Prix TTC »
QString ColumnList(const std::vector<std::u16string>& columns) {
  QString list;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) list += i + 1 == columns.size() ? QStringLiteral(" et ") : QStringLiteral(", ");
    list += Quote(Utf16(columns[i]));
  }
  return list;
}

// The engine's reason names the file; the box has named it already.
QString WithoutPath(const std::string& reason, const std::string& path) {
  QString text = Utf8(reason);
  text.replace(QStringLiteral(" ") + Quote(Utf8(path)), QString());
  return text;
}

QString FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return Utf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

void Form::ReportStartFailure(DataControl& data, const Status& failure) {
  using Failure = DataControl::OpenFailure;
  const QString path = Utf8(data.resolved_path());
  const QString expected = QStringLiteral("%1 attend à cette place une base Microsoft Access 97 à 2003 (.mdb) qui "
                                          "contient la table %2, avec les colonnes %3.")
                               .arg(windowTitle(), Quote(Utf16(data.record_source())), ColumnList(data.BoundColumns()));
  QString found;
  switch (data.open_failure()) {
    case Failure::kNoFile:
      if (services_.create_example) {
        OfferExample(data);
        return;
      }
      break;
    case Failure::kNotADatabase:
      // A database it is, whose password was wrong three times: said as it is.
      if (failure.code() == jet::Code::kDenied) break;
      found = QStringLiteral("Le fichier %1 n'est pas une base Access que %2 sait ouvrir : %3.")
                  .arg(Quote(path), windowTitle(), WithoutPath(failure.message(), data.resolved_path()));
      break;
    case Failure::kNoRecordSource:
      found = QStringLiteral("La base %1 ne convient pas : %2.")
                  .arg(Quote(path), WithoutPath(failure.message(), data.resolved_path()));
      break;
    case Failure::kNone: break;
  }
  if (found.isEmpty()) {
    reporter().Report(failure);
    return;
  }
  const QString prompt = WithErrorNumber(found + QStringLiteral("\n\n") + expected, ShownErrorNumber(failure));
  services_.message_box->Choose(prompt.toStdU16String(), windowTitle().toStdU16String(), {u"OK"});
}

bool Form::OfferExample(DataControl& data) {
  const QString path = Utf8(data.resolved_path());
  const QString prompt =
      WithFrenchSpacing(QStringLiteral(
          "%1 ouvre toujours la base %2, et il n'y a encore aucun fichier à cette place.\n\n"
          "Pour travailler sur votre propre base Access, fermez %1, copiez-la à cette place sous le nom %3, "
          "puis rouvrez %1.\n\n"
          "Pour essayer %1 tout de suite, créez-y une base d'exemple de quelques produits.")
                            .arg(windowTitle(), Quote(path), Quote(FileName(data.resolved_path()))));
  const int chosen = services_.message_box->Choose(prompt.toStdU16String(), windowTitle().toStdU16String(),
                                                   {u"Créer une base d'exemple", u"Fermer"});
  if (chosen != 0) {
    EndProgram();
    return false;
  }
  Status made = services_.create_example(data.resolved_path());
  if (made.ok()) made = data.Open();
  if (!made.ok()) {
    reporter().Report(made);
    return false;
  }
  if (data.ReadOnly()) ShowReadOnlyNotice();
  return true;
}

Status Form::FinishEditing() {
  for (auto& [name, data] : data_controls_) {
    const Status finished = data->FinishEditing();
    ReportUnlessKept(finished);
    if (!finished.ok()) return finished;
  }
  return Status::Ok();
}

// Only a kept edit stops the end; any other failure has been reported, and
// the user already chose to drop the text.
void Form::EndProgram() {
  if (FinishEditing().code() != jet::Code::kCancelled) services_.end_program(0);
}

void Form::closeEvent(QCloseEvent* event) {
  if (FinishEditing().code() == jet::Code::kCancelled) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

namespace {

// The bar has no focus of its own, so these keys stand for its buttons
// wherever the focus is; Home and End alone stay the field's own.
std::optional<NavigationMove> MoveOfKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier) {
    if (key.key() == Qt::Key_PageDown) return NavigationMove::kNext;
    if (key.key() == Qt::Key_PageUp) return NavigationMove::kPrevious;
  }
  if (modifiers == Qt::ControlModifier) {
    if (key.key() == Qt::Key_Home) return NavigationMove::kFirst;
    if (key.key() == Qt::Key_End) return NavigationMove::kLast;
  }
  return std::nullopt;
}

}  // namespace

bool Form::MoveByKey(const QKeyEvent& key) {
  const std::optional<NavigationMove> move = MoveOfKey(key);
  if (!move || data_controls_.empty()) return false;
  Bar(data_controls_.begin()->first)->button(*move)->click();
  return true;
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && MoveOfKey(*static_cast<QKeyEvent*>(event))) {
    // Taken from the field's own uses of the key (Ctrl+End ends its line).
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress && MoveByKey(*static_cast<QKeyEvent*>(event))) return true;
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
    return QWidget::eventFilter(watched, event);
  }
  for (const auto& [name, box] : text_boxes_) {
    if (box->widget() != watched) continue;
    for (auto& [data_name, data] : data_controls_) {
      if (data->IsBound(box.get())) ReportUnlessKept(data->Undo(box.get()));
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* Form::Control(std::string_view name) const {
  const auto found = controls_.find(name);
  if (found == controls_.end()) NoSuchControl("contrôle", name);
  return found->second;
}

QPushButton* Form::Button(std::string_view name) const { return qobject_cast<QPushButton*>(Control(name)); }
QLabel* Form::Label(std::string_view name) const { return qobject_cast<QLabel*>(Control(name)); }
NavigationBar* Form::Bar(std::string_view name) const { return static_cast<NavigationBar*>(Control(name)); }

TextBox& Form::TextBoxNamed(std::string_view name) const {
  const auto found = text_boxes_.find(name);
  if (found == text_boxes_.end()) NoSuchControl("champ", name);
  return *found->second;
}

DataControl& Form::Data(std::string_view name) const {
  const auto found = data_controls_.find(name);
  if (found == data_controls_.end()) NoSuchControl("contrôle de données", name);
  return *found->second;
}

int Form::ShowMessageBox(const std::u16string& prompt, int style, const std::u16string& title) {
  return services_.message_box->Show(prompt, style, title);
}

}  // namespace zorpa::platform
