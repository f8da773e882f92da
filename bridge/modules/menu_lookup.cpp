/*
 * Turns the resource ids a page sends into menu nodes, or into the error text for the page. Each
 * lookup goes through find, which searches the resource tables; the narrower ones then check the
 * node's kind. items_for applies find to a whole list, and find_by_id searches a menu's tree by
 * item id instead.
 */
#include "bridge/modules/menu_lookup.h"

#include "platform/app.h"

namespace bridge::modules {

namespace menus {

using Json = nlohmann::json;
using platform::ResourceId;

namespace {

std::string invalid_rid(ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

}  // namespace

bool is_container(const MenuNode& node) {
  return node.kind == MenuKind::Menu || node.kind == MenuKind::Submenu;
}
// A predefined item counts as having text only when it has an action; a Menu never does.
bool has_text(const MenuNode& node) {
  return node.kind != MenuKind::Menu && !(node.kind == MenuKind::Predefined && !node.action);
}

// Searches the calling webview's table, then its window's, then the application's. The first table
// holding the rid decides: an entry there that is not a menu is an error, and the later tables are
// not tried.
base::Result<Node, std::string> find(const Invocation& i, ResourceId rid) {
  platform::App* app = i.context->app();
  if (app == nullptr) return base::Unexpected{invalid_rid(rid)};
  std::shared_ptr<platform::Resource> resource;
  if (platform::Webview* webview = app->get_webview(i.webview_label))
    resource = webview->resources().get(rid);
  if (!resource)
    if (platform::Window* window = app->get_window(i.window_label))
      resource = window->resources().get(rid);
  if (!resource) resource = app->resources().get(rid);
  if (!resource) return base::Unexpected{invalid_rid(rid)};
  auto* menu = dynamic_cast<MenuResource*>(resource.get());
  if (menu == nullptr)
    return base::Unexpected{"The resource id " + std::to_string(rid) + " is not a menu or menu item."};
  return menu->node();
}

base::Result<Node, std::string> find_container(const Invocation& i, ResourceId rid) {
  Node node = QUORVANE_TRY(find(i, rid));
  if (!is_container(*node))
    return base::Unexpected{"The resource id " + std::to_string(rid) + " is not a menu or submenu."};
  return node;
}

base::Result<Node, std::string> find_with_text(const Invocation& i, ResourceId rid) {
  Node node = QUORVANE_TRY(find(i, rid));
  if (!has_text(*node))
    return base::Unexpected{"The resource id " + std::to_string(rid) + " has no text."};
  return node;
}

base::Result<Node, std::string> find_check(const Invocation& i, ResourceId rid) {
  Node node = QUORVANE_TRY(find(i, rid));
  if (node->kind != MenuKind::Check)
    return base::Unexpected{"The resource id " + std::to_string(rid) + " is not a check item."};
  return node;
}

// All or nothing: the first bad rid ends the call with its error and no list. The result keeps the
// order of the rids, repeats included, so [7, 3, 7] gives three entries.
base::Result<MenuNodes, std::string> items_for(const Invocation& i, const Above& above,
                                               const Json& rids) {
  MenuNodes items;
  for (const Json& rid : rids) {
    Node item = QUORVANE_TRY(find(i, rid.get<ResourceId>()));
    if (item->kind == MenuKind::Menu)
      return base::Unexpected{"The resource id " + std::to_string(item->rid) +
                              " is a menu; only submenus and items go into menus."};
    // Matched by node address, not by id text; a submenu inside itself would make recursive walks
    // such as find_by_id endless.
    if (above.members.contains(item.get()))
      return base::Unexpected{std::string("a submenu cannot be put into itself")};
    items.push_back(std::move(item));
  }
  return items;
}

// Depth first, without testing the menu itself: an item's whole subtree is searched before its
// next sibling, and the first match wins. The pointer is not owning, so the tree must outlive its
// use.
const MenuNode* find_by_id(const MenuNode& menu, const std::string& id) {
  for (const Node& item : menu.items) {
    if (item->id == id) return item.get();
    if (const MenuNode* inner = find_by_id(*item, id)) return inner;
  }
  return nullptr;
}

}  // namespace menus

// Submenus are accepted as well as menus.
base::Result<std::shared_ptr<MenuNode>, std::string> find_menu(const Invocation& i,
                                                               platform::ResourceId rid) {
  return menus::find_container(i, rid);
}

}  // namespace bridge::modules
