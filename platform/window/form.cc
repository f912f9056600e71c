#include "platform/window/form.h"

#include <QLineEdit>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>

#include "platform/data/record_store.h"
#include "platform/window/colour.h"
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
    : services_(std::move(services)) {
  if (!services_.open_store) services_.open_store = OpenRecordStore;
  if (services_.desktop.empty()) {
    services_.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  }
  if (!services_.message_box) services_.message_box = std::make_shared<QtMessageBox>(this);
  if (!services_.reporter) services_.reporter = std::make_shared<QtFailureReporter>(this);

  setObjectName(FromUtf8(definition.name));
  setWindowTitle(FromUtf8(definition.caption));
  // The frame keeps the size the window was drawn at: nothing is laid out again.
  setFixedSize(TwipsToPixels(definition.client_width), TwipsToPixels(definition.client_height));
  setAutoFillBackground(true);
  SetColour(this, QPalette::Window, definition.back_colour);

  for (const ControlDefinition& c : definition.controls) CreateControl(c);
  SetFocusOrder(definition);
  CreateDataControls(definition);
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
      text_boxes_.emplace(std::string(c.name), std::make_unique<TextBox>(std::string(c.name), edit));
      w = edit;
      break;
    }
    case ControlKind::kCommandButton: {
      auto* button = new QPushButton(FromUtf8(c.caption), this);
      // Neither Enter nor Escape presses a button of this window.
      button->setAutoDefault(false);
      button->setDefault(false);
      w = button;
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
  if (!order.empty()) Control(order.front()->name)->setFocus(Qt::OtherFocusReason);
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
    Bar(s.control)->SetMoveHandler([this, raw](NavigationMove move) { Move(*raw, move); });
    data_controls_.emplace(std::string(s.control), std::move(data));
    const jet::Status opened = raw->Open();
    if (!opened.ok()) start_failures_.push_back(opened);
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
  if (!moved.ok()) reporter().Report(moved);
}

void Form::ReportStartFailures() {
  for (const jet::Status& s : start_failures_) reporter().Report(s);
}

void Form::FinishEditing() {
  for (auto& [name, data] : data_controls_) {
    const jet::Status finished = data->FinishEditing();
    if (!finished.ok()) reporter().Report(finished);
  }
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
