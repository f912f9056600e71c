#include "app/command_line.h"

namespace zorpa::app {

namespace {
constexpr int kExitUsage = 2;
}

std::string HelpText() {
  return "zorpa — consulter et modifier les produits d'une base Access (.mdb)\n"
         "\n"
         "Usage : zorpa [--help | --version]\n"
         "\n"
         "Sans option, ouvre la fenêtre sur produits.mdb du dossier Bureau de l'utilisateur\n"
         "(celui que nomme XDG_DESKTOP_DIR dans ~/.config/user-dirs.dirs, sinon ~/Desktop).\n"
         "\n"
         "  -h, --help     cette aide\n"
         "  --version      la version de zorpa\n"
         "\n"
         "Voir aussi zorpa(1) et zorpa-db(1).\n";
}

std::optional<int> AnswerCommandLine(int argc, char** argv, std::string_view version, std::FILE* out,
                                     std::FILE* err) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(HelpText().c_str(), out);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::fprintf(out, "zorpa %.*s\n", int(version.size()), version.data());
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h" || word == "--version") continue;
    if (word.size() > 1 && word[0] == '-')
      std::fprintf(err, "zorpa : option inconnue « %s »\n", argv[i]);
    else
      std::fprintf(err, "zorpa : argument inattendu « %s » : la base est toujours produits.mdb du Bureau\n",
                   argv[i]);
    std::fputs("Essayez « zorpa --help ».\n", err);
    return kExitUsage;
  }
  // --help and --version together, or twice.
  std::fputs("zorpa : --help et --version s'emploient seuls\nEssayez « zorpa --help ».\n", err);
  return kExitUsage;
}

namespace {
bool Set(const char* value) { return value && *value; }
}  // namespace

std::optional<int> RefuseWithoutDisplay(const char* (*getenv)(const char*), std::FILE* err) {
  const char* platform = getenv("QT_QPA_PLATFORM");
  const std::string_view named = Set(platform) ? platform : "";
  const bool desktop_platform = named.empty() || named.starts_with("xcb") || named.starts_with("wayland");
  if (!desktop_platform || Set(getenv("DISPLAY")) || Set(getenv("WAYLAND_DISPLAY"))) return std::nullopt;
  std::fputs("zorpa : aucun affichage graphique (DISPLAY ou WAYLAND_DISPLAY) : la fenêtre ne peut s'ouvrir que "
             "dans une session de bureau ; lancez zorpa depuis son menu ou depuis un terminal de cette session\n",
             err);
  return kExitUsage;
}

}  // namespace zorpa::app
