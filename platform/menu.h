#pragma once

// Menus as data: the program describes a menu, the backend builds the native one.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image.h"

namespace platform {

enum class Modifier : unsigned { Shift = 1, Control = 2, Alt = 4, Super = 8 };

struct Accelerator {
  unsigned modifiers = 0;  // Modifier bits; Super is Command on macOS.
  char key = 0;            // lower-case letter
  bool operator==(const Accelerator&) const = default;
};

// An item whose selection reaches the app-wide menu-selection handlers with its id.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  std::optional<bool> checked;  // a check item, with its state; absent for a plain item
  std::optional<Image> icon;    // shown before the text
  bool operator==(const MenuItem&) const = default;
};

struct Separator {
  bool operator==(const Separator&) const = default;
};

// Items whose action is the system's own; their selection produces no menu event.
enum class PredefinedAction {
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
};

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> copyright;
  std::optional<std::string> credits;
  bool operator==(const AboutMetadata&) const = default;
};

struct PredefinedItem {
  std::string id;
  PredefinedAction action;
  std::string text;  // already shown form (mnemonics resolved)
  std::optional<Accelerator> accelerator;
  std::optional<AboutMetadata> about;  // About only
  bool operator==(const PredefinedItem&) const = default;
};

struct Submenu;
using MenuEntry = std::variant<MenuItem, Separator, PredefinedItem, Submenu>;

struct Submenu {
  std::string id;
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
  bool operator==(const Submenu&) const;
};

struct Menu {
  std::string id;
  std::vector<MenuEntry> entries;
  bool operator==(const Menu&) const = default;
};

inline bool Submenu::operator==(const Submenu& other) const {
  return id == other.id && title == other.title && enabled == other.enabled && entries == other.entries;
}

// The application menu bar: the submenus in order, plus which of them the system maintains
// as its window and help menus.
struct MenuBar {
  Menu menu;
  std::optional<std::string> window_menu_id;
  std::optional<std::string> help_menu_id;
  bool operator==(const MenuBar&) const = default;
};

struct TrayIconSpec {
  Image icon;
  bool icon_is_template = false;
  std::string tooltip;
  Menu menu;
  // A template image as the icon theme's symbolic icon of this name (ending in "-symbolic"),
  // which the desktop colours to its panel; the image stands in where the theme lacks it.
  // Empty: the image only.
  std::string symbolic_icon_name;
};

}  // namespace platform
