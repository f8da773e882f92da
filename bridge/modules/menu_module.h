#pragma once

// "plugin:menu|...": menus the page builds (menus, submenus, items, check items, icon items,
// predefined items), each a resource in the calling webview's table, which the page can
// install as the window's menu bar or pop up. Activating an item the page built sends the
// item's id on the channel the page gave when it made the item; the page's items reach no
// other menu handler of the application by the ids the page gave them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/channel.h"
#include "bridge/menu_followers.h"
#include "bridge/module.h"
#include "config/app_menu.h"
#include "platform/image.h"
#include "platform/menu.h"
#include "platform/resources.h"

namespace bridge::modules {

enum class MenuKind { Menu, Submenu, Normal, Check, Icon, Predefined };

// What a page may build: a page drives these with its calls, and every menu shown is built
// out in full (a submenu put in twice is built twice), so each bound is on what it costs.
inline constexpr std::size_t kMaxMenuDepth = 32;         // levels of menus in one menu
inline constexpr std::size_t kMaxMenuEntries = 10000;    // entries one menu shows in all
inline constexpr std::size_t kMaxPageMenuParts = 50000;  // nodes and places, per web view

// How much of kMaxPageMenuParts the pages of one web view hold: each node counts one, each
// place in a menu one more. Nodes give theirs back as they go, so a new page load starts
// from what the last one left (nothing, once its table is cleared).
struct MenuBudget {
  std::size_t used = 0;
};

struct MenuNode;
using MenuNodes = std::vector<std::shared_ptr<MenuNode>>;

// One menu, submenu or item. Shared: a menu holds its items, the resource table holds each.
struct MenuNode {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode();

  MenuKind kind = MenuKind::Normal;
  platform::ResourceId rid = 0;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::optional<platform::Image> icon;  // a copy: the page may close the image's rid
  std::optional<platform::PredefinedAction> action;
  std::optional<platform::AboutMetadata> about;
  MenuNodes items;  // Menu and Submenu
  std::optional<Channel> handler;

  // Kept by the module as the tree changes, so that a change looks only at what it touches.
  std::vector<std::weak_ptr<MenuNode>> holders;  // the menus holding this node, once per place
  std::size_t depth = 0;                         // levels of menus from here down: 0 for an item
  std::size_t entries = 0;  // entries shown from here down, a submenu's each time it appears
  std::shared_ptr<MenuBudget> budget;
};

class MenuResource final : public platform::Resource {
 public:
  // `on_release` runs when the table lets the resource go (its rid closed, its page gone).
  explicit MenuResource(std::shared_ptr<MenuNode> node, std::function<void()> on_release = {})
      : m_node(std::move(node)), m_on_release(std::move(on_release)) {}
  ~MenuResource() override {
    if (m_on_release) m_on_release();
  }
  MenuResource(const MenuResource&) = delete;
  MenuResource& operator=(const MenuResource&) = delete;
  const std::shared_ptr<MenuNode>& node() const { return m_node; }

 private:
  std::shared_ptr<MenuNode> m_node;
  std::function<void()> m_on_release;
};

// Page-built items as the platform knows them: the platform's id of each -> the item.
using MenuItemIndex = std::map<std::string, std::weak_ptr<MenuNode>>;

// The platform's menu for `menu`: each item the page built under MenuModule::platform_id,
// which `index` maps back to the item.
platform::Menu platform_menu(const MenuNode& menu, MenuItemIndex& index);

// The user chose `item`: a check item toggles (which `followers` show), and the item's id
// goes to its page on the channel it was made with.
void choose(MenuNode& item, MenuFollowers& followers);

// Nodes and places the checks of a menu's shape have looked at in this process: tests hold
// it to the size of what a change touches.
std::uint64_t menu_shape_steps();

// The menu or submenu `rid` names in the caller's tables, or the page's error text.
base::Result<std::shared_ptr<MenuNode>, std::string> find_menu(const Invocation& i,
                                                               platform::ResourceId rid);

class MenuModule final : public Module {
 public:
  // `app_menu` is what create_default builds the standard menu bar from; `followers` hear of
  // every change to a page-built menu.
  MenuModule(config::AppMenuSource app_menu, std::shared_ptr<MenuFollowers> followers);

  // The platform's id of a page-built item: the application's menu events and a page tray's
  // selections carry it. Page ids may repeat; resource ids never do.
  static std::string platform_id(platform::ResourceId rid);

  // What the commands keep: the budgets making counts against (menu_making.h) and what
  // installing has given the platform (menu_installing.h).
  struct State;

 private:
  explicit MenuModule(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

}  // namespace bridge::modules
