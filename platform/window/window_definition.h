// The static description of a window and its controls, in the units the
// window was designed in: twips for places and sizes, 0x00BBGGRR for colours.
// The window is built from it once; nothing here changes at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorpa::platform {

enum class ControlKind { kLabel, kTextBox, kCommandButton, kDataControl };

// 0x00BBGGRR: red in the lowest byte.
using ColourRef = uint32_t;

struct FontDefinition {
  std::string_view face;
  double points = 8.25;
  int weight = 400;  // 400 regular, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int charset = 0;  // ANSI
};

struct ControlDefinition {
  std::string_view name;
  ControlKind kind;
  std::string_view caption;  // UTF-8; empty for text boxes
  int left, top, width, height;  // twips, from the client area's top-left corner
  std::optional<ColourRef> back_colour;  // nullopt: the toolkit's default
  std::optional<ColourRef> fore_colour;
  const FontDefinition* font;  // nullptr: the toolkit's default
  int tab_index;               // -1: never takes the focus
};

// What a data control needs to open its database and build its record set.
struct DataSettings {
  std::string_view control;  // the data control's name
  std::string_view connect;  // "Access"
  std::u16string_view database_name;
  bool exclusive = false;
  bool read_only = false;
  std::u16string_view record_source;
};

// A text box bound to a column of a data control's record set.
struct FieldBinding {
  std::string_view text_box;
  std::string_view data_source;  // the data control's name
  std::u16string_view data_field;
};

struct FormDefinition {
  std::string_view name;
  std::string_view caption;
  int client_width, client_height;  // twips
  ColourRef back_colour;
  std::span<const ControlDefinition> controls;
  std::span<const DataSettings> data_settings;
  std::span<const FieldBinding> bindings;
};

}  // namespace zorpa::platform
