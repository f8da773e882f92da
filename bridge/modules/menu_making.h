#pragma once

// Making what the page asks for: a menu, submenu or item from its kind and options, or the
// standard menu bar as page resources. Each node made goes into the calling web view's table
// and counts against the parts its pages may build; nothing is filed when a check fails.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/module.h"
#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"

namespace bridge::modules::menus {

using Answer = base::Result<nlohmann::json, std::string>;

// What making needs of the module's state: the parts the pages of each web view have built
// so far, one budget per web view for as long as the module lives.
class MenuBudgets {
 public:
  const std::shared_ptr<MenuBudget>& of(const std::string& webview_label);

 private:
  std::map<std::string, std::shared_ptr<MenuBudget>> m_budgets;
};

// "plugin:menu|new": the node the arguments `kind`, `options` and `handler` describe.
// `on_release` runs when the table lets the node go.
Answer make(const Invocation& i, MenuBudgets& budgets, std::function<void()> on_release);

// "plugin:menu|create_default": the bar `app_menu` describes, every part of it a resource, or
// nothing when the table or the budget has no room for all of it. `on_release` runs when
// the table lets the bar go.
Answer create_default(const Invocation& i, const config::AppMenuSource& app_menu, MenuBudgets& budgets,
                      std::function<void()> on_release);

// A node as the page gets it: {"rid", "id", "kind"}.
nlohmann::json reference(const MenuNode& node);

// Checks of the command table: a kind the page may make, a list of resource ids.
std::optional<std::string> check_kind(const nlohmann::json& value);
std::optional<std::string> check_rids(const nlohmann::json& value);

}  // namespace bridge::modules::menus
