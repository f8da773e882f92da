#pragma once

// GTK menus built from menu data. Item selections and the system actions of predefined
// items go to callbacks; the menu owns them.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/menu.h"

namespace platform::gtk {

struct MenuCallbacks {
  std::function<void(const std::string& id)> item_selected;
  std::function<void(const PredefinedItem& item)> predefined;
};

// A floating GtkMenu with the entries of `menu`.
GtkWidget* build_menu(const Menu& menu, std::shared_ptr<const MenuCallbacks> callbacks,
                      GtkAccelGroup* accelerators);
// A floating GtkMenuBar: one top-level entry per submenu of `bar`.
GtkWidget* build_menu_bar(const MenuBar& bar, std::shared_ptr<const MenuCallbacks> callbacks,
                          GtkAccelGroup* accelerators);

// The side of the square an icon item's picture is scaled to fit (the menu icon size).
int menu_icon_side();

// Predefined items without a counterpart on this desktop (the macOS Services menu, hiding
// other applications) are left out of GTK menus.
bool has_gtk_counterpart(PredefinedAction action);

// Command is the primary shortcut modifier on macOS; Control plays that part here. A
// shortcut that names both keeps them apart by mapping macOS's Control to Super.
std::optional<std::pair<guint, GdkModifierType>> accelerator_keys(const Accelerator& accelerator);

}  // namespace platform::gtk
