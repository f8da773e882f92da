#include "bridge/modules/menu_installing.h"

#include <optional>
#include <utility>

#include "bridge/modules/menu_lookup.h"

namespace bridge::modules::menus {

using Json = nlohmann::json;
using Installed = std::shared_ptr<InstalledMenus>;

namespace {

void activated(InstalledMenus& installed, const std::string& platform_item) {
  auto found = installed.activations.find(platform_item);
  if (found == installed.activations.end()) return;
  if (Node node = found->second.lock())
    choose(*node, *installed.followers);  // else released by its page
}

// One handler for the application's menu events, which sees every selection: it picks out
// the ids of page-built items and lets every other selection pass.
void listen(const Installed& installed, platform::App& app) {
  if (installed->listening_to == &app) return;
  installed->listening_to = &app;
  std::weak_ptr<InstalledMenus> weak = installed;
  app.on_menu_event([weak](platform::App&, const std::string& id) {
    if (auto self = weak.lock()) activated(*self, id);
  });
}

platform::Menu platform_menu(InstalledMenus& installed, const MenuNode& menu) {
  return modules::platform_menu(menu, installed.activations);
}

base::Result<void, std::string> install(const Invocation& i, const Installed& installed) {
  platform::App* app = i.context->app();
  listen(installed, *app);
  Node bar = installed->app_bar.lock();
  if (!bar) return {};
  platform::MenuBar built;
  built.menu = platform_menu(*installed, *bar);
  auto set = app->set_menu(std::move(built));
  if (!set.has_value()) return base::Unexpected{set.error().message};
  installed->page_bar_installed = true;
  return {};
}

}  // namespace

Answer set_as_app_menu(const Invocation& i, const Installed& installed) {
  Node menu = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
  if (menu->kind != MenuKind::Menu)
    return base::Unexpected{"The resource id " + std::to_string(menu->rid) + " is not a menu."};
  installed->app_bar = menu;
  QUORVANE_TRY(install(i, installed));
  return Json(nullptr);
}

// This desktop has one menu bar per window, and every window shows the application's: a
// window menu is installed as the application's, in every window of the program (it has one).
Answer set_as_window_menu(const Invocation& i, const Installed& installed) {
  Node menu = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
  if (menu->kind != MenuKind::Menu)
    return base::Unexpected{"The resource id " + std::to_string(menu->rid) + " is not a menu."};
  const std::string* named = i.args.find<std::string>("window");
  std::string label = named ? *named : i.window_label;
  if (i.context->app()->get_window(label) == nullptr)
    return base::Unexpected{"window not found: " + label};
  installed->app_bar = menu;
  QUORVANE_TRY(install(i, installed));
  return Json(nullptr);
}

// macOS registers such submenus with the system; nothing here maintains their entries.
Answer for_nsapp(const Invocation& i) {
  QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  return Json(nullptr);
}

Answer popup(const Invocation& i, const Installed& installed) {
  Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  const std::string* named = i.args.find<std::string>("window");
  std::string label = named ? *named : i.window_label;
  platform::App* app = i.context->app();
  platform::Window* window = app->get_window(label);
  if (window == nullptr) return base::Unexpected{"window not found: " + label};
  std::optional<platform::LogicalPosition> at;
  if (const Json* position = i.args.find<Json>("at"))
    at = platform::LogicalPosition{(*position)["x"].get<double>(), (*position)["y"].get<double>()};
  listen(installed, *app);
  auto shown = window->popup_menu(platform_menu(*installed, *menu), at);
  if (!shown.has_value()) return base::Unexpected{shown.error().message};
  return Json(nullptr);
}

void refresh(const Invocation& i, const Installed& installed) {
  (void)install(i, installed);
  installed->followers->changed();
}

// A menu going from its table may be the bar the page installed, gone with its rid or its
// page (a reload, a navigation): the application's own bar comes back, rather than a bar
// whose items reach nobody. Later, from the loop: the table may be clearing as its window
// goes, and a new page may install a bar of its own first.
std::function<void()> release_hook(const std::weak_ptr<InstalledMenus>& installed) {
  return [weak = installed] {
    auto self = weak.lock();
    if (!self || !self->listening_to || !self->page_bar_installed) return;
    self->listening_to->post([weak] {
      auto self = weak.lock();
      if (!self || !self->listening_to || !self->page_bar_installed || !self->app_bar.expired()) return;
      self->page_bar_installed = false;
      auto own = config::default_menu_bar(self->app_menu, config::process_menu_ids());
      if (own.has_value()) (void)self->listening_to->set_menu(std::move(own).value());
    });
  };
}

}  // namespace bridge::modules::menus
