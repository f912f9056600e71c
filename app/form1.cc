#include "app/form1.h"

#include <QCoreApplication>

#include "app/form1_definition.h"
#include "commands/category_filters.h"
#include "commands/record_commands.h"
#include "platform/window/command_failure.h"

namespace zorpa::app {

namespace {

using Command = void (*)(platform::Form&);

struct Route {
  const char* button;
  Command command;
};

//  Button         Click runs
constexpr Route kRoutes[] = {
    {"Tous", commands::Tous},
    {"Riz", commands::Riz},
    {"Aliments", commands::Aliments},
    {"Nouveau", commands::Nouveau},
    {"Enregistrer", commands::Enregistrer},
    {"Supprimer", commands::Supprimer},
};

}  // namespace

std::unique_ptr<platform::Form> CreateForm1(platform::FormServices services) {
  auto form1 = std::make_unique<platform::Form>(Form1Definition(), std::move(services));
  platform::Form* form = form1.get();
  for (const Route& route : kRoutes) {
    QObject::connect(form->Button(route.button), &QPushButton::clicked, form, [form, route] {
      platform::RunCommand([&] { route.command(*form); }, form->reporter());
    });
  }
  // QUITTER ends the program at once; nothing is asked.
  QObject::connect(form->Button("Quitter"), &QPushButton::clicked, form,
                   [] { QCoreApplication::quit(); });
  return form1;
}

}  // namespace zorpa::app
