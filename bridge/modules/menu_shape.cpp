#include "bridge/modules/menu_shape.h"

#include <algorithm>
#include <unordered_map>

namespace bridge::modules {

namespace menus {

// ----- The shape of page-built menus ---------------------------------------------------------
//
// Menus share submenus, so a tree the page builds is a graph with many paths to one node, and
// its menus are built out in full when shown. Each node keeps its depth and the number of
// entries it shows; a change recomputes those of the menu it changes and of the menus above
// it, and nothing below. No walk here recurses: the depth is the page's to choose until it
// is checked.

namespace {

std::uint64_t g_shape_steps = 0;

}  // namespace

Above menus_above(const Node& menu) {
  Above above;
  above.nodes.push_back(menu);
  above.members.insert(menu.get());
  for (std::size_t at = 0; at < above.nodes.size(); ++at) {
    auto& holders = above.nodes[at]->holders;
    std::erase_if(holders, [](const std::weak_ptr<MenuNode>& holder) { return holder.expired(); });
    for (const std::weak_ptr<MenuNode>& weak : holders) {
      ++g_shape_steps;
      Node holder = weak.lock();
      if (above.members.insert(holder.get()).second) above.nodes.push_back(std::move(holder));
    }
  }
  return above;
}

base::Result<std::vector<std::pair<Node, Shape>>, std::string> reshape(const Above& above,
                                                                       const MenuNodes& items) {
  std::unordered_map<const MenuNode*, std::size_t> waiting;  // places below still to compute
  for (const Node& node : above.nodes)
    for (const std::weak_ptr<MenuNode>& holder : node->holders) ++waiting[holder.lock().get()];
  std::unordered_map<const MenuNode*, Shape> computed;
  std::vector<std::pair<Node, Shape>> out;
  std::vector<Node> ready{above.nodes.front()};  // nothing above holds the changed menu
  while (!ready.empty()) {
    Node node = std::move(ready.back());
    ready.pop_back();
    Shape shape{1, 0};
    for (const Node& item : node == above.nodes.front() ? items : node->items) {
      ++g_shape_steps;
      auto found = computed.find(item.get());
      const Shape inner = found != computed.end() ? found->second : Shape{item->depth, item->entries};
      shape.depth = std::max(shape.depth, inner.depth + 1);
      shape.entries += 1 + inner.entries;
    }
    if (shape.depth > kMaxMenuDepth)
      return base::Unexpected{"menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep"};
    if (shape.entries > kMaxMenuEntries)
      return base::Unexpected{"a menu shows at most " + std::to_string(kMaxMenuEntries) +
                              " entries, counting those of its submenus each time they appear"};
    computed[node.get()] = shape;
    for (const std::weak_ptr<MenuNode>& weak : node->holders) {
      Node holder = weak.lock();
      if (--waiting[holder.get()] == 0) ready.push_back(std::move(holder));
    }
    out.emplace_back(std::move(node), shape);
  }
  return out;
}

void apply(const std::vector<std::pair<Node, Shape>>& shapes) {
  for (const auto& [node, shape] : shapes) {
    node->depth = shape.depth;
    node->entries = shape.entries;
  }
}

namespace {

std::string budget_spent() {
  return "a page may build at most " + std::to_string(kMaxPageMenuParts) +
         " menu parts (each menu, submenu and item, and each place one is put in a menu)";
}

}  // namespace

base::Result<void, std::string> take_from(MenuBudget& budget, std::size_t parts) {
  if (parts > kMaxPageMenuParts - std::min(budget.used, kMaxPageMenuParts))
    return base::Unexpected{budget_spent()};
  budget.used += parts;
  return {};
}

namespace {

// One place of `node` in `menu` is gone.
void forget_holder(MenuNode& node, const Node& menu) {
  auto found =
      std::find_if(node.holders.begin(), node.holders.end(), [&](const std::weak_ptr<MenuNode>& holder) {
        return !holder.owner_before(menu) && !menu.owner_before(holder);
      });
  if (found != node.holders.end()) node.holders.erase(found);
}

}  // namespace

base::Result<void, std::string> change_items(const Node& menu, MenuNodes items, const MenuNodes& added,
                                             const Above& above) {
  auto shapes = QUORVANE_TRY(reshape(above, items));
  if (menu->budget) QUORVANE_TRY(take_from(*menu->budget, added.size()));
  apply(shapes);
  menu->items = std::move(items);
  for (const Node& item : added) item->holders.push_back(menu);
  return {};
}

Node drop_item(const Node& menu, std::size_t position) {
  Node removed = menu->items[position];
  MenuNodes items = menu->items;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
  // Fewer entries are always within the bounds.
  apply(reshape(menus_above(menu), items).value());
  menu->items = std::move(items);
  forget_holder(*removed, menu);
  if (menu->budget) --menu->budget->used;
  return removed;
}

}  // namespace menus

MenuNode::~MenuNode() {
  if (budget) budget->used -= std::min(budget->used, 1 + items.size());
}

std::uint64_t menu_shape_steps() { return menus::g_shape_steps; }

}  // namespace bridge::modules
