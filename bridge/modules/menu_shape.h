#pragma once

// The shape of page-built menus: each node's depth and the entries it shows, kept as the tree
// changes and checked against the bounds of what a page may build (kMaxMenuDepth,
// kMaxMenuEntries), and the parts the menus of a page take of kMaxPageMenuParts.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "bridge/modules/menu_module.h"

namespace bridge::modules::menus {

using Node = std::shared_ptr<MenuNode>;

// `menu` and every menu that holds it, directly or further up, each once, `menu` first.
struct Above {
  std::vector<Node> nodes;
  std::unordered_set<const MenuNode*> members;
};
Above menus_above(const Node& menu);

struct Shape {
  std::size_t depth = 0;
  std::size_t entries = 0;
};

// The depth and entries of `menu` once it holds `items`, and of every menu above it, in an
// order where a menu comes after the menus it holds; or the page's error when one would be
// past a bound. Nothing changes here.
base::Result<std::vector<std::pair<Node, Shape>>, std::string> reshape(const Above& above,
                                                                       const MenuNodes& items);
void apply(const std::vector<std::pair<Node, Shape>>& shapes);

// `parts` more of the page's menu parts, or the page's error past kMaxPageMenuParts.
base::Result<void, std::string> take_from(MenuBudget& budget, std::size_t parts);

// `menu` holds `items` from now on, where `added` are new: the shapes above it follow.
base::Result<void, std::string> change_items(const Node& menu, MenuNodes items, const MenuNodes& added,
                                             const Above& above);
// `menu` lets go of its item at `position`.
Node drop_item(const Node& menu, std::size_t position);

}  // namespace bridge::modules::menus
