#include "bridge/modules/menu_module.h"

#include <string>
#include <utility>

// The platform's side of page-built menus: the native menu built from a page's nodes, with
// the index that maps its items' ids back to them, and an item's choice coming back.

namespace bridge::modules {

using Node = std::shared_ptr<MenuNode>;

namespace {

void forget_gone_items(MenuItemIndex& index) {
  std::erase_if(index, [](const auto& entry) { return entry.second.expired(); });
}

// Items the page built reach the platform under their resource ids, unique in the process,
// where the page's own ids may repeat.
// This, the native builders after it and a node's release recurse once per level: the
// shape checks keep every page-built menu within kMaxMenuDepth levels and kMaxMenuEntries
// entries, which bounds them all.
platform::MenuEntry platform_entry(const Node& node, MenuItemIndex& index) {
  switch (node->kind) {
    case MenuKind::Menu:
    case MenuKind::Submenu: {
      platform::Submenu submenu{node->id, node->text, node->enabled, {}};
      for (const Node& item : node->items) submenu.entries.push_back(platform_entry(item, index));
      return submenu;
    }
    case MenuKind::Predefined:
      if (!node->action) return platform::Separator{};
      return platform::PredefinedItem{node->id, *node->action, node->text, node->accelerator,
                                      node->about};
    case MenuKind::Normal:
    case MenuKind::Check:
    case MenuKind::Icon: break;
  }
  std::string id = MenuModule::platform_id(node->rid);
  index[id] = node;
  platform::MenuItem item{id, node->text, node->enabled, node->accelerator};
  if (node->kind == MenuKind::Check) item.checked = node->checked;
  if (node->kind == MenuKind::Icon) item.icon = node->icon;
  return item;
}

}  // namespace

platform::Menu platform_menu(const MenuNode& menu, MenuItemIndex& index) {
  // Items of menus the page has let go of since would otherwise pile up.
  forget_gone_items(index);
  platform::Menu out;
  out.id = menu.id;
  for (const Node& item : menu.items) out.entries.push_back(platform_entry(item, index));
  return out;
}

void choose(MenuNode& item, MenuFollowers& followers) {
  if (item.kind == MenuKind::Check) {
    item.checked = !item.checked;
    followers.changed();
  }
  // A send fails only when the page that made the channel has gone: then nobody is left to
  // tell that the item was chosen.
  if (item.handler) (void)item.handler->send(item.id);
}

std::string MenuModule::platform_id(platform::ResourceId rid) { return std::to_string(rid); }

}  // namespace bridge::modules
