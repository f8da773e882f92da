#pragma once

// Installing what the page made: a menu as the application's menu bar or as a pop-up, and
// the one handler of the application's menu events through which the page's items reach
// their page. A bar the page installed goes with the page: the application's own comes back.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/menu_followers.h"
#include "bridge/module.h"
#include "bridge/modules/menu_making.h"
#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"
#include "platform/app.h"

namespace bridge::modules::menus {

// What installing needs of the module's state, for as long as the module lives. Shared, so
// that what the platform holds (the menu event handler, a menu's release) holds it weakly.
struct InstalledMenus {
  config::AppMenuSource app_menu;  // the application's own bar, back once the page's goes
  std::shared_ptr<MenuFollowers> followers;
  // What the page installed; rebuilt on the platform after every change.
  std::weak_ptr<MenuNode> app_bar;
  bool page_bar_installed = false;  // the application shows app_bar, not its own bar
  platform::App* listening_to = nullptr;
  MenuItemIndex activations;  // the page's items the platform was given, by their platform ids
};

// "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu", "plugin:menu|popup".
Answer set_as_app_menu(const Invocation& i, const std::shared_ptr<InstalledMenus>& installed);
Answer set_as_window_menu(const Invocation& i, const std::shared_ptr<InstalledMenus>& installed);
Answer popup(const Invocation& i, const std::shared_ptr<InstalledMenus>& installed);
// "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp".
Answer for_nsapp(const Invocation& i);

// The page changed one of its menus: the installed bar and every follower show it.
void refresh(const Invocation& i, const std::shared_ptr<InstalledMenus>& installed);

// What a menu filed for the page runs when its table lets it go.
std::function<void()> release_hook(const std::weak_ptr<InstalledMenus>& installed);

}  // namespace bridge::modules::menus
