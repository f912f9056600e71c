#include "app/form1.h"

#include <filesystem>
#include <system_error>

#include "app/form1_definition.h"
#include "commands/category_filters.h"
#include "commands/record_commands.h"
#include "platform/jet/base/quoted.h"
#include "tools/zorpa-db/demo_database.h"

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
  // The same example as `zorpa-db demo`, so that a first start has something to show.
  if (!services.create_example) {
    services.create_example = CreateExampleDatabase;
  }
  auto form1 = std::make_unique<platform::Form>(Form1Definition(), std::move(services));
  platform::Form* form = form1.get();
  for (const Route& route : kRoutes) {
    QObject::connect(form->Button(route.button), &QPushButton::clicked, form,
                     [form, route] { form->Run([&] { route.command(*form); }); });
  }
  // QUITTER ends the program, once the typed text is written (or, refused,
  // dropped on the user's word).
  QObject::connect(form->Button("Quitter"), &QPushButton::clicked, form, [form] { form->EndProgram(); });
  return form1;
}

jet::Status CreateExampleDatabase(const std::string& path) {
  // A new account may have no desktop folder yet.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error) {
    return jet::Status::IoError("le dossier " + jet::QuotedPath(folder.string()) + " ne peut pas être créé : " +
                                error.message());
  }
  return tool::CreateDemoDatabase(path);
}

}  // namespace zorpa::app
