#include "app/form1_definition.h"

#include "records/product_binding.h"

namespace zorpa::app {

namespace {

using platform::ControlDefinition;
using platform::ControlKind;
using platform::FontDefinition;

constexpr ControlKind kLabel = ControlKind::kLabel;
constexpr ControlKind kTextBox = ControlKind::kTextBox;
constexpr ControlKind kButton = ControlKind::kCommandButton;
constexpr ControlKind kData = ControlKind::kDataControl;

constexpr platform::ColourRef kNavy = 0x00800000;
constexpr platform::ColourRef kYellow = 0x0000FFFF;
constexpr platform::ColourRef kWhite = 0x00FFFFFF;
constexpr platform::ColourRef kGreen = 0x0000FF00;
constexpr platform::ColourRef kDarkRed = 0x000000C0;
constexpr std::nullopt_t kDefault = std::nullopt;

constexpr FontDefinition kLabelFont{"MS Sans Serif", 13.5, 400, false, false, false, 0};
constexpr FontDefinition kBarFont{"MS Sans Serif", 12, 700, true, false, false, 0};

// clang-format off
constexpr ControlDefinition kControls[] = {
//  name           kind      caption                  left   top  width height  background  text      font         tab
  {"Label2",      kLabel,   "Catégorie :",            720,  480, 1695,  375,  kDefault,   kYellow,  &kLabelFont, -1},
  {"Text1",       kTextBox, "",                      2760,  480, 3135,  375,  kWhite,     kDefault, nullptr,      0},
  {"Label4",      kLabel,   "Produit :",             1080, 1200, 1335,  615,  kDefault,   kYellow,  &kLabelFont, -1},
  {"Text2",       kTextBox, "",                      2760, 1200, 3135,  375,  kDefault,   kDefault, nullptr,      1},
  {"Label5",      kLabel,   "Prix HT :",              960, 2040, 1575,  615,  kDefault,   kYellow,  &kLabelFont, -1},
  {"Text3",       kTextBox, "",                      2760, 2040, 3135,  375,  kDefault,   kDefault, nullptr,      2},
  {"Label1",      kLabel,   "Prix TTC :",             840, 2760, 1815,  615,  kDefault,   kYellow,  &kLabelFont, -1},
  {"Text4",       kTextBox, "",                      2760, 2760, 3135,  375,  kDefault,   kDefault, nullptr,      3},
  {"Riz",         kButton,  "RIZ",                   1920, 3720, 1335,  375,  kDefault,   kDefault, nullptr,      8},
  {"Nouveau",     kButton,  "NOUVEAU",               4200, 3720, 1335,  375,  kDefault,   kDefault, nullptr,      5},
  {"Quitter",     kButton,  "QUITTER",                120, 4320, 1335,  375,  kDefault,   kDefault, nullptr,     10},
  {"Tous",        kButton,  "TOUS",                  1920, 4320, 1335,  375,  kDefault,   kDefault, nullptr,      4},
  {"Enregistrer", kButton,  "ENREGISTRER",           4200, 4320, 1335,  375,  kDefault,   kDefault, nullptr,      6},
  {"Aliments",    kButton,  "ALIMENTS",              1920, 4920, 1335,  375,  kDefault,   kDefault, nullptr,      9},
  {"Supprimer",   kButton,  "SUPPRIMER",             4200, 4920, 1335,  375,  kDefault,   kDefault, nullptr,      7},
  {"Data",        kData,    "            PRODUITS",  1440, 5520, 4695,  405,  kGreen,     kDarkRed, &kBarFont,   -1},
};
// clang-format on

}  // namespace

const platform::FormDefinition& Form1Definition() {
  static const platform::FormDefinition definition{
      .name = "Form1",
      .caption = "ZORPA",
      .client_width = 7050,
      .client_height = 6120,
      .back_colour = kNavy,
      .controls = kControls,
      .data_settings = std::span(&records::ProductDataSettings(), 1),
      .bindings = records::ProductFieldBindings(),
  };
  return definition;
}

}  // namespace zorpa::app
