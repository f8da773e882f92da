/*
 * Turns the JSON a page sends, or the standard bar, into menu nodes filed as resources. make fills
 * a node that nothing else holds yet, works out its shape, charges the web view's budget, links
 * the items back to it and files it last, so a failed check leaves the items' holders as they
 * were. create_default first reserves table room and budget for the whole bar, then has node_of
 * build it from the leaves up. Both end in file, which sets the rid, fills an empty id and forms
 * the reply.
 */
#include "bridge/modules/menu_making.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_lookup.h"
#include "bridge/modules/menu_shape.h"
#include "platform/accelerator.h"
#include "platform/app.h"

namespace bridge::modules::menus {

using Json = nlohmann::json;
using platform::PredefinedAction;
using platform::ResourceId;

namespace {

// The names pages use for kinds and predefined actions.
template <class T>
struct Named {
  T value;
  std::string_view name;
};

// The match is exact and case-sensitive: "Check" finds MenuKind::Check, "check" finds nothing, and
// the caller decides what an empty result means.
template <class T, std::size_t N>
std::optional<T> named(const std::array<Named<T>, N>& table, std::string_view name) {
  for (const Named<T>& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

// Read in both directions, by named for what pages send and by kind_name for what they get back,
// so each kind and each name may appear once only. A new MenuKind needs a row here, and
// check_kind's message lists the names by hand.
constexpr std::array<Named<MenuKind>, 6> kKindNames{{
    {MenuKind::Menu, "Menu"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::Normal, "MenuItem"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
    {MenuKind::Predefined, "Predefined"},
}};

std::string_view kind_name(MenuKind kind) {
  for (const Named<MenuKind>& entry : kKindNames)
    if (entry.value == kind) return entry.name;
  return "";
}

// The size has to equal the number of rows: too small does not compile, too large leaves zeroed
// rows whose empty name would match an empty string. "Separator" is absent because
// apply_predefined handles it before the lookup.
constexpr std::array<Named<PredefinedAction>, 15> kActionNames{{
    {PredefinedAction::About, "About"},
    {PredefinedAction::Services, "Services"},
    {PredefinedAction::Hide, "Hide"},
    {PredefinedAction::HideOthers, "HideOthers"},
    {PredefinedAction::Quit, "Quit"},
    {PredefinedAction::CloseWindow, "CloseWindow"},
    {PredefinedAction::Undo, "Undo"},
    {PredefinedAction::Redo, "Redo"},
    {PredefinedAction::Cut, "Cut"},
    {PredefinedAction::Copy, "Copy"},
    {PredefinedAction::Paste, "Paste"},
    {PredefinedAction::SelectAll, "SelectAll"},
    {PredefinedAction::Fullscreen, "Fullscreen"},
    {PredefinedAction::Minimize, "Minimize"},
    {PredefinedAction::Maximize, "Maximize"},
}};

}  // namespace

std::optional<std::string> check_kind(const Json& value) {
  if (named(kKindNames, value.get_ref<const std::string&>())) return std::nullopt;
  return "unknown kind \"" + value.get<std::string>() +
         "\", expected Menu, Submenu, MenuItem, Check, Icon or Predefined";
}

// Accepts whole numbers from 0 to 4294967295; 4294967296, -1 and 1.5 are refused with the element
// quoted in the message. It does not test that the value is an array, so make does that first.
std::optional<std::string> check_rids(const Json& value) {
  for (const Json& element : value)
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 0xffffffffu)
      return "invalid value: " + element.dump() + ", expected a resource id";
  return std::nullopt;
}

Json reference(const MenuNode& node) {
  return {{"rid", node.rid}, {"id", node.id}, {"kind", std::string(kind_name(node.kind))}};
}

const std::shared_ptr<MenuBudget>& MenuBudgets::of(const std::string& webview_label) {
  // For a label seen for the first time operator[] leaves a null pointer, which the next line
  // fills. std::map keeps its elements in place, so the returned reference stays good while other
  // labels are added.
  auto& budget = m_budgets[webview_label];
  if (!budget) budget = std::make_shared<MenuBudget>();
  return budget;
}

namespace {

// The table has to take the node before its rid is known. The resource and the caller share one
// node, so the rid and id written afterwards show in both. An id the options left out or gave as
// "" is replaced here by a generated one.
Answer file(platform::Webview& webview, Node node, std::function<void()> on_release = {}) {
  auto rid = webview.resources().add(std::make_shared<MenuResource>(node, std::move(on_release)));
  if (!rid.has_value()) return base::Unexpected{rid.error().message};
  node->rid = rid.value();
  if (node->id.empty()) node->id = config::process_menu_ids().next();
  return reference(*node);
}

// "item" names the system action, or {"About": metadata or null}; "Separator" is a line.
base::Result<void, std::string> apply_predefined(MenuNode& node, const Json& o) {
  // A missing "item" becomes null and ends in the error below. This is a local copy that about
  // points into, so it has to last as long as the About data is read.
  const Json item = o.value("item", Json());
  std::string name;
  const Json* about = nullptr;
  if (item.is_string()) {
    name = item.get<std::string>();
  } else if (item.is_object() && item.size() == 1 && item.contains("About")) {
    name = "About";
    about = &item["About"];
  } else {
    return base::Unexpected{std::string("a predefined item needs \"item\": the name of its action")};
  }
  // A Predefined node with no action stands for a separator, the same form node_of gives one.
  if (name == "Separator") return {};
  node.action = named(kActionNames, name);
  if (!node.action) return base::Unexpected{"unknown predefined item \"" + name + "\""};
  if (!o.contains("text")) node.text = config::shown_label(config::standard_item_text(*node.action, ""));
  if (about && !about->is_null()) {
    if (!about->is_object()) return base::Unexpected{std::string("the About data must be an object")};
    platform::AboutMetadata data;
    // A missing or null field leaves its optional empty; another type stops with an error naming
    // the key. The contains test comes first because operator[] on a const object must not be
    // given a key it lacks.
    auto field = [&](const char* key,
                     std::optional<std::string>& into) -> base::Result<void, std::string> {
      if (!about->contains(key) || (*about)[key].is_null()) return {};
      if (!(*about)[key].is_string())
        return base::Unexpected{"the About field " + std::string(key) + " must be a string"};
      into = (*about)[key].get<std::string>();
      return {};
    };
    QUORVANE_TRY(field("name", data.name));
    QUORVANE_TRY(field("version", data.version));
    QUORVANE_TRY(field("shortVersion", data.short_version));
    QUORVANE_TRY(field("copyright", data.copyright));
    QUORVANE_TRY(field("credits", data.credits));
    if (about->contains("authors") && !(*about)["authors"].is_null()) {
      const Json& authors = (*about)["authors"];
      if (!authors.is_array() ||
          !std::all_of(authors.begin(), authors.end(), [](const Json& a) { return a.is_string(); }))
        return base::Unexpected{std::string("the About field authors must be an array of strings")};
      data.authors = authors.get<std::vector<std::string>>();
    }
    node.about = std::move(data);
  }
  return {};
}

base::Result<void, std::string> apply_options(const Invocation& i, MenuNode& node, const Json& o) {
  // Three outcomes: an error for a non-string, which QUORVANE_TRY passes on to the caller, an
  // empty optional for a missing or null key, which keeps the node's default, or the text itself.
  auto text_of = [&](const char* key) -> base::Result<std::optional<std::string>, std::string> {
    if (!o.contains(key) || o[key].is_null()) return std::optional<std::string>();
    if (!o[key].is_string())
      return base::Unexpected{"the option " + std::string(key) + " must be a string"};
    return std::optional<std::string>(o[key].get<std::string>());
  };
  if (auto id = QUORVANE_TRY(text_of("id"))) {
    if (*id == config::kWindowMenuId || *id == config::kHelpMenuId)
      return base::Unexpected{"the id \"" + *id + "\" is the shell's own"};
    node.id = *id;
  }
  if (auto text = QUORVANE_TRY(text_of("text"))) node.text = *text;
  for (const char* flag : {"enabled", "checked"}) {
    if (!o.contains(flag) || o[flag].is_null()) continue;
    if (!o[flag].is_boolean())
      return base::Unexpected{"the option " + std::string(flag) + " must be a boolean"};
    (std::string_view(flag) == "enabled" ? node.enabled : node.checked) = o[flag].get<bool>();
  }
  if (auto accelerator = QUORVANE_TRY(text_of("accelerator"))) {
    auto parsed = platform::parse_accelerator(*accelerator);
    if (!parsed.has_value()) return base::Unexpected{parsed.error().message};
    node.accelerator = parsed.value();
  }
  if (o.contains("icon") && !o["icon"].is_null()) {
    if (!o["icon"].is_number_unsigned())
      return base::Unexpected{std::string("the option icon must be an image's resource id")};
    node.icon = QUORVANE_TRY(find_image(i, o["icon"].get<ResourceId>()));
  }
  if (node.kind == MenuKind::Predefined) QUORVANE_TRY(apply_predefined(node, o));
  return {};
}

// The compiled-in bar is two levels deep.
std::size_t entries_in(const platform::MenuEntry& entry) {
  std::size_t count = 1;
  if (const auto* submenu = std::get_if<platform::Submenu>(&entry))
    for (const platform::MenuEntry& inner : submenu->entries) count += entries_in(inner);
  return count;
}

// A node made from the shell's own menus takes its shape from its items and holds them.
void settle(const Node& node, const std::shared_ptr<MenuBudget>& budget) {
  // The items must be settled already, as their depth and entries are read here. A submenu of
  // three plain items gets depth 1 and entries 3; a bar holding just that submenu gets depth 2 and
  // entries 1 + 3 = 4.
  if (is_container(*node)) node->depth = 1;
  for (const Node& item : node->items) {
    node->depth = std::max(node->depth, item->depth + 1);
    node->entries += 1 + item->entries;
    // Holders are weak pointers, so this link upwards forms no ownership cycle with items.
    item->holders.push_back(node);
  }
  node->budget = budget;
}

// The table has room for it (create_default made sure).
Node node_of(platform::Webview& webview, const platform::MenuEntry& entry,
             const std::shared_ptr<MenuBudget>& budget) {
  // The recursive calls build, settle and file the children before their parent, which is the
  // order settle needs.
  auto node = std::make_shared<MenuNode>();
  if (const auto* submenu = std::get_if<platform::Submenu>(&entry)) {
    node->kind = MenuKind::Submenu;
    node->id = submenu->id;
    node->text = submenu->title;
    node->enabled = submenu->enabled;
    for (const platform::MenuEntry& inner : submenu->entries)
      node->items.push_back(node_of(webview, inner, budget));
  } else if (const auto* item = std::get_if<platform::PredefinedItem>(&entry)) {
    node->kind = MenuKind::Predefined;
    node->id = item->id;
    node->text = item->text;
    node->action = item->action;
    node->accelerator = item->accelerator;
    node->about = item->about;
  } else {
    node->kind = MenuKind::Predefined;  // a separator
    node->id = config::process_menu_ids().next();
  }
  settle(node, budget);
  (void)file(webview, node);
  return node;
}

}  // namespace

Answer make(const Invocation& i, MenuBudgets& budgets, std::function<void()> on_release) {
  platform::App* app = i.context->app();
  platform::Webview* webview = app ? app->get_webview(i.webview_label) : nullptr;
  if (webview == nullptr) return base::Unexpected{std::string("failed to acquire webview reference")};
  const std::string& kind_text = i.args.get<std::string>("kind");
  auto node = std::make_shared<MenuNode>();
  node->kind = named(kKindNames, kind_text).value_or(MenuKind::Normal);  // checked by the table
  const Json* options = i.args.find<Json>("options");
  static const Json kNone = Json::object();
  const Json& o = options ? *options : kNone;
  if (!o.is_object()) return base::Unexpected{std::string("the options must be an object")};
  QUORVANE_TRY(apply_options(i, *node, o));
  if (const std::string* handler = i.args.find<std::string>("handler")) {
    auto channel = Channel::parse_argument(*handler);
    if (!channel) return base::Unexpected{"the handler \"" + *handler + "\" is not a channel"};
    node->handler.emplace(*channel, i.webview_label, *i.context);
  }
  // Set before menus_above and reshape, so that they see an empty menu as one level deep and not
  // as an item.
  if (is_container(*node)) node->depth = 1;
  if (o.contains("items")) {
    if (!is_container(*node)) return base::Unexpected{std::string("only menus and submenus have items")};
    if (!o["items"].is_array() || check_rids(o["items"]))
      return base::Unexpected{std::string("the items must be an array of resource ids")};
    // The node has no holders yet, so no other menu is affected. reshape can still refuse the
    // items; apply runs only on its success, and the items are moved in last.
    const Above above = menus_above(node);
    MenuNodes items = QUORVANE_TRY(items_for(i, above, o["items"]));
    apply(QUORVANE_TRY(reshape(above, items)));
    node->items = std::move(items);
  }
  // One part for the node and one for each place in it: a menu made with three items takes 4, as
  // the items were charged when they were made. The node gets its budget only after the charge has
  // succeeded, so a refused node carries none.
  QUORVANE_TRY(take_from(*budgets.of(i.webview_label), 1 + node->items.size()));
  node->budget = budgets.of(i.webview_label);
  for (const Node& item : node->items) item->holders.push_back(node);
  return file(*webview, std::move(node), std::move(on_release));
}

// The standard menu bar as page resources, so that the page can change it and install it.
Answer create_default(const Invocation& i, const config::AppMenuSource& app_menu, MenuBudgets& budgets,
                      std::function<void()> on_release) {
  platform::App* app = i.context->app();
  platform::Webview* webview = app ? app->get_webview(i.webview_label) : nullptr;
  if (webview == nullptr) return base::Unexpected{std::string("failed to acquire webview reference")};
  auto bar = config::default_menu_bar(app_menu, config::process_menu_ids());
  if (!bar.has_value()) return base::Unexpected{bar.error()};
  // Room for all of it first, so that a full table leaves no half of the bar behind.
  std::size_t entries = 1;
  for (const platform::MenuEntry& entry : bar.value().menu.entries) entries += entries_in(entry);
  if (auto room = webview->resources().admits(entries, 0); !room.has_value())
    return base::Unexpected{room.error().message};
  // Of the page's menu parts it takes each node, and the place of each but the root's.
  const std::shared_ptr<MenuBudget>& budget = budgets.of(i.webview_label);
  // With submenus of three and two plain entries, entries is 1 + 4 + 3 = 8, and the charge is 8
  // nodes plus 7 places, 15. It must come before node_of, which hands nodes this budget without
  // charging it.
  QUORVANE_TRY(take_from(*budget, 2 * entries - 1));
  auto root = std::make_shared<MenuNode>();
  root->kind = MenuKind::Menu;
  root->id = bar.value().menu.id;
  for (const platform::MenuEntry& entry : bar.value().menu.entries)
    root->items.push_back(node_of(*webview, entry, budget));
  settle(root, budget);
  // The release hook goes on the root alone; node_of files the other parts without one.
  return file(*webview, std::move(root), std::move(on_release));
}

}  // namespace bridge::modules::menus
