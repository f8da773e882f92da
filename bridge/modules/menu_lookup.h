#pragma once

// Finding what the page names: its menus and items by resource id in the caller's tables,
// each of the kind a command needs, or the page's error text.

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/module.h"
#include "bridge/modules/menu_module.h"
#include "bridge/modules/menu_shape.h"
#include "platform/resources.h"

namespace bridge::modules::menus {

bool is_container(const MenuNode& node);
bool has_text(const MenuNode& node);

base::Result<Node, std::string> find(const Invocation& i, platform::ResourceId rid);
base::Result<Node, std::string> find_container(const Invocation& i, platform::ResourceId rid);
base::Result<Node, std::string> find_with_text(const Invocation& i, platform::ResourceId rid);
base::Result<Node, std::string> find_check(const Invocation& i, platform::ResourceId rid);

// The items to add to the menu `above` starts with, in order: each must exist, be no menu,
// and not hold the menu (be neither it nor a menu above it).
base::Result<MenuNodes, std::string> items_for(const Invocation& i, const Above& above,
                                               const nlohmann::json& rids);

// The first item of `id` in `menu` or its submenus, depth first.
const MenuNode* find_by_id(const MenuNode& menu, const std::string& id);

}  // namespace bridge::modules::menus
