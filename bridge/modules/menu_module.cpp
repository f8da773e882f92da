#include "bridge/modules/menu_module.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_lookup.h"
#include "bridge/modules/menu_shape.h"
#include "platform/accelerator.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using namespace menus;
using Json = nlohmann::json;
using platform::PredefinedAction;
using platform::ResourceId;

// The names pages use for kinds and predefined actions.
template <class T>
struct Named {
  T value;
  std::string_view name;
};

template <class T, std::size_t N>
std::optional<T> named(const std::array<Named<T>, N>& table, std::string_view name) {
  for (const Named<T>& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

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

std::optional<std::string> check_boolean(const Json& value) {
  if (!value.is_boolean()) return "invalid type: " + std::string(value.type_name()) + ", expected a boolean";
  return std::nullopt;
}

std::optional<std::string> check_kind(const Json& value) {
  if (named(kKindNames, value.get_ref<const std::string&>())) return std::nullopt;
  return "unknown kind \"" + value.get<std::string>() +
         "\", expected Menu, Submenu, MenuItem, Check, Icon or Predefined";
}

std::optional<std::string> check_rids(const Json& value) {
  for (const Json& element : value)
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 0xffffffffu)
      return "invalid value: " + element.dump() + ", expected a resource id";
  return std::nullopt;
}

std::optional<std::string> check_position(const Json& value) {
  if (!value.is_object() || !value.contains("x") || !value.contains("y") || !value["x"].is_number() ||
      !value["y"].is_number())
    return "expected an object with numbers x and y";
  return std::nullopt;
}

const Arg kRid{"rid", ArgType::Unsigned32};

// Reference to a node as the page gets it.
Json reference(const MenuNode& node) {
  return {{"rid", node.rid}, {"id", node.id}, {"kind", std::string(kind_name(node.kind))}};
}

}  // namespace

struct MenuModule::State {
  config::AppMenuSource app_menu;
  // What the page installed; rebuilt on the platform after every change.
  std::weak_ptr<MenuNode> app_bar;
  bool page_bar_installed = false;  // the application shows app_bar, not its own bar
  platform::App* listening_to = nullptr;
  std::shared_ptr<MenuFollowers> followers;

  using Answer = base::Result<Json, std::string>;

  // What the pages of this web view have built so far.
  std::map<std::string, std::shared_ptr<MenuBudget>> budgets;

  std::shared_ptr<MenuBudget>& budget_of(const Invocation& i) {
    auto& budget = budgets[i.webview_label];
    if (!budget) budget = std::make_shared<MenuBudget>();
    return budget;
  }


  // ----- Making -----------------------------------------------------------------------------

  Answer make(const Invocation& i) {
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
    if (is_container(*node)) node->depth = 1;
    if (o.contains("items")) {
      if (!is_container(*node)) return base::Unexpected{std::string("only menus and submenus have items")};
      if (!o["items"].is_array() || check_rids(o["items"]))
        return base::Unexpected{std::string("the items must be an array of resource ids")};
      const Above above = menus_above(node);
      MenuNodes items = QUORVANE_TRY(items_for(i, above, o["items"]));
      apply(QUORVANE_TRY(reshape(above, items)));
      node->items = std::move(items);
    }
    QUORVANE_TRY(take_from(*budget_of(i), 1 + node->items.size()));
    node->budget = budget_of(i);
    for (const Node& item : node->items) item->holders.push_back(node);
    return file(*webview, std::move(node), release_hook());
  }

  static Answer file(platform::Webview& webview, Node node, std::function<void()> on_release = {}) {
    auto rid = webview.resources().add(std::make_shared<MenuResource>(node, std::move(on_release)));
    if (!rid.has_value()) return base::Unexpected{rid.error().message};
    node->rid = rid.value();
    if (node->id.empty()) node->id = config::process_menu_ids().next();
    return reference(*node);
  }

  static base::Result<void, std::string> apply_options(const Invocation& i, MenuNode& node, const Json& o) {
    auto text_of = [&](const char* key) -> base::Result<std::optional<std::string>, std::string> {
      if (!o.contains(key) || o[key].is_null()) return std::optional<std::string>();
      if (!o[key].is_string()) return base::Unexpected{"the option " + std::string(key) + " must be a string"};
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
      if (!o[flag].is_boolean()) return base::Unexpected{"the option " + std::string(flag) + " must be a boolean"};
      (std::string_view(flag) == "enabled" ? node.enabled : node.checked) = o[flag].get<bool>();
    }
    if (auto accelerator = QUORVANE_TRY(text_of("accelerator"))) {
      auto parsed = platform::parse_accelerator(*accelerator);
      if (!parsed.has_value()) return base::Unexpected{parsed.error().message};
      node.accelerator = parsed.value();
    }
    if (o.contains("icon") && !o["icon"].is_null()) {
      if (!o["icon"].is_number_unsigned()) return base::Unexpected{std::string("the option icon must be an image's resource id")};
      node.icon = QUORVANE_TRY(find_image(i, o["icon"].get<ResourceId>()));
    }
    if (node.kind == MenuKind::Predefined) QUORVANE_TRY(apply_predefined(node, o));
    return {};
  }

  // "item" names the system action, or {"About": metadata or null}; "Separator" is a line.
  static base::Result<void, std::string> apply_predefined(MenuNode& node, const Json& o) {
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
    if (name == "Separator") return {};
    node.action = named(kActionNames, name);
    if (!node.action) return base::Unexpected{"unknown predefined item \"" + name + "\""};
    if (!o.contains("text")) node.text = config::shown_label(config::standard_item_text(*node.action, ""));
    if (about && !about->is_null()) {
      if (!about->is_object()) return base::Unexpected{std::string("the About data must be an object")};
      platform::AboutMetadata data;
      auto field = [&](const char* key, std::optional<std::string>& into) -> base::Result<void, std::string> {
        if (!about->contains(key) || (*about)[key].is_null()) return {};
        if (!(*about)[key].is_string()) return base::Unexpected{"the About field " + std::string(key) + " must be a string"};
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
        if (!authors.is_array() || !std::all_of(authors.begin(), authors.end(), [](const Json& a) { return a.is_string(); }))
          return base::Unexpected{std::string("the About field authors must be an array of strings")};
        data.authors = authors.get<std::vector<std::string>>();
      }
      node.about = std::move(data);
    }
    return {};
  }

  // The standard menu bar as page resources, so that the page can change it and install it.
  Answer create_default(const Invocation& i) {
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
    QUORVANE_TRY(take_from(*budget_of(i), 2 * entries - 1));
    auto root = std::make_shared<MenuNode>();
    root->kind = MenuKind::Menu;
    root->id = bar.value().menu.id;
    for (const platform::MenuEntry& entry : bar.value().menu.entries)
      root->items.push_back(node_of(*webview, entry, budget_of(i)));
    settle(root, budget_of(i));
    return file(*webview, std::move(root), release_hook());
  }

  // The compiled-in bar is two levels deep.
  static std::size_t entries_in(const platform::MenuEntry& entry) {
    std::size_t count = 1;
    if (const auto* submenu = std::get_if<platform::Submenu>(&entry))
      for (const platform::MenuEntry& inner : submenu->entries) count += entries_in(inner);
    return count;
  }

  // A node made from the shell's own menus takes its shape from its items and holds them.
  static void settle(const Node& node, const std::shared_ptr<MenuBudget>& budget) {
    if (is_container(*node)) node->depth = 1;
    for (const Node& item : node->items) {
      node->depth = std::max(node->depth, item->depth + 1);
      node->entries += 1 + item->entries;
      item->holders.push_back(node);
    }
    node->budget = budget;
  }

  // The table has room for it (create_default made sure).
  static Node node_of(platform::Webview& webview, const platform::MenuEntry& entry,
                      const std::shared_ptr<MenuBudget>& budget) {
    auto node = std::make_shared<MenuNode>();
    if (const auto* submenu = std::get_if<platform::Submenu>(&entry)) {
      node->kind = MenuKind::Submenu;
      node->id = submenu->id;
      node->text = submenu->title;
      node->enabled = submenu->enabled;
      for (const platform::MenuEntry& inner : submenu->entries) node->items.push_back(node_of(webview, inner, budget));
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

  // ----- Changing ---------------------------------------------------------------------------

  Answer add(const Invocation& i, std::optional<std::size_t> at_end_or_start, bool use_position) {
    Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    const Above above = menus_above(menu);
    MenuNodes added = QUORVANE_TRY(items_for(i, above, i.args.get<Json>("items")));
    std::size_t position = use_position ? i.args.get<std::uint32_t>("position") : at_end_or_start.value_or(menu->items.size());
    if (position > menu->items.size())
      return base::Unexpected{"position " + std::to_string(position) + " is past the end of the menu (" +
                              std::to_string(menu->items.size()) + " items)"};
    MenuNodes items = menu->items;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
    QUORVANE_TRY(change_items(menu, std::move(items), added, above));
    refresh(i);
    return Json(nullptr);
  }

  Answer remove(const Invocation& i) {
    Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    Node item = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("item")));
    auto found = std::find(menu->items.begin(), menu->items.end(), item);
    if (found == menu->items.end())
      return base::Unexpected{"The resource id " + std::to_string(item->rid) + " is not in this menu."};
    drop_item(menu, static_cast<std::size_t>(found - menu->items.begin()));
    refresh(i);
    return Json(nullptr);
  }

  Answer remove_at(const Invocation& i) {
    Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    std::size_t position = i.args.get<std::uint32_t>("position");
    if (position >= menu->items.size()) return Json(nullptr);
    Node removed = drop_item(menu, position);
    refresh(i);
    return reference(*removed);
  }

  Answer set_text(const Invocation& i) {
    Node node = QUORVANE_TRY(find_with_text(i, i.args.get<std::uint32_t>("rid")));
    node->text = i.args.get<std::string>("text");
    refresh(i);
    return Json(nullptr);
  }

  Answer set_flag(const Invocation& i, bool MenuNode::*flag, bool check_only) {
    Node node = check_only ? QUORVANE_TRY(find_check(i, i.args.get<std::uint32_t>("rid")))
                           : QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
    (*node).*flag = i.args.get<Json>(check_only ? "checked" : "enabled").get<bool>();
    refresh(i);
    return Json(nullptr);
  }

  Answer set_accelerator(const Invocation& i) {
    Node node = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
    if (is_container(*node)) return base::Unexpected{"The resource id " + std::to_string(node->rid) + " takes no accelerator."};
    if (const std::string* text = i.args.find<std::string>("accelerator")) {
      auto parsed = platform::parse_accelerator(*text);
      if (!parsed.has_value()) return base::Unexpected{parsed.error().message};
      node->accelerator = parsed.value();
    } else {
      node->accelerator.reset();
    }
    refresh(i);
    return Json(nullptr);
  }

  Answer set_icon(const Invocation& i) {
    Node node = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
    if (node->kind != MenuKind::Icon)
      return base::Unexpected{"The resource id " + std::to_string(node->rid) + " is not an icon item."};
    if (const std::uint32_t* icon = i.args.find<std::uint32_t>("icon")) {
      node->icon = QUORVANE_TRY(find_image(i, *icon));
    } else {
      node->icon.reset();
    }
    refresh(i);
    return Json(nullptr);
  }

  // ----- Installing -------------------------------------------------------------------------

  Answer set_as_app_menu(const Invocation& i) {
    Node menu = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
    if (menu->kind != MenuKind::Menu) return base::Unexpected{"The resource id " + std::to_string(menu->rid) + " is not a menu."};
    app_bar = menu;
    QUORVANE_TRY(install(i));
    return Json(nullptr);
  }

  // This desktop has one menu bar per window, and every window shows the application's: a
  // window menu is installed as the application's, in every window of the program (it has one).
  Answer set_as_window_menu(const Invocation& i) {
    Node menu = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
    if (menu->kind != MenuKind::Menu) return base::Unexpected{"The resource id " + std::to_string(menu->rid) + " is not a menu."};
    const std::string* named = i.args.find<std::string>("window");
    std::string label = named ? *named : i.window_label;
    if (i.context->app()->get_window(label) == nullptr) return base::Unexpected{"window not found: " + label};
    app_bar = menu;
    QUORVANE_TRY(install(i));
    return Json(nullptr);
  }

  // macOS registers such submenus with the system; nothing here maintains their entries.
  static Answer for_nsapp(const Invocation& i) {
    QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    return Json(nullptr);
  }

  base::Result<void, std::string> install(const Invocation& i) {
    platform::App* app = i.context->app();
    listen(*app);
    Node bar = app_bar.lock();
    if (!bar) return {};
    platform::MenuBar built;
    built.menu = platform_menu(*bar);
    auto set = app->set_menu(std::move(built));
    if (!set.has_value()) return base::Unexpected{set.error().message};
    page_bar_installed = true;
    return {};
  }

  // A menu going from its table may be the bar the page installed, gone with its rid or its
  // page (a reload, a navigation): the application's own bar comes back, rather than a bar
  // whose items reach nobody. Later, from the loop: the table may be clearing as its window
  // goes, and a new page may install a bar of its own first.
  std::function<void()> release_hook() {
    return [weak = m_self] {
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

  void refresh(const Invocation& i) {
    (void)install(i);
    followers->changed();
  }

  // One handler for the application's menu events, which sees every selection: it picks out
  // the ids of page-built items and lets every other selection pass.
  void listen(platform::App& app) {
    if (listening_to == &app) return;
    listening_to = &app;
    std::weak_ptr<State> weak = m_self;
    app.on_menu_event([weak](platform::App&, const std::string& id) {
      if (auto self = weak.lock()) self->activated(id);
    });
  }

  MenuItemIndex activations;
  std::weak_ptr<State> m_self;

  void activated(const std::string& platform_item) {
    auto found = activations.find(platform_item);
    if (found == activations.end()) return;
    if (Node node = found->second.lock()) choose(*node, *followers);  // else released by its page
  }

  platform::Menu platform_menu(const MenuNode& menu) { return modules::platform_menu(menu, activations); }

  // ----- Reading ----------------------------------------------------------------------------

  static Answer text(const Invocation& i) {
    Node node = QUORVANE_TRY(find_with_text(i, i.args.get<std::uint32_t>("rid")));
    return Json(node->text);
  }
  static Answer is_enabled(const Invocation& i) {
    Node node = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
    return Json(node->enabled);
  }
  static Answer is_checked(const Invocation& i) {
    Node node = QUORVANE_TRY(find_check(i, i.args.get<std::uint32_t>("rid")));
    return Json(node->checked);
  }
  static Answer items(const Invocation& i) {
    Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    Json list = Json::array();
    for (const Node& item : menu->items) list.push_back(reference(*item));
    return list;
  }
  static Answer get(const Invocation& i) {
    Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    const MenuNode* found = find_by_id(*menu, i.args.get<std::string>("id"));
    return found ? reference(*found) : Json(nullptr);
  }

  // ----- Popping up -------------------------------------------------------------------------

  Answer popup(const Invocation& i) {
    Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
    const std::string* named = i.args.find<std::string>("window");
    std::string label = named ? *named : i.window_label;
    platform::App* app = i.context->app();
    platform::Window* window = app->get_window(label);
    if (window == nullptr) return base::Unexpected{"window not found: " + label};
    std::optional<platform::LogicalPosition> at;
    if (const Json* position = i.args.find<Json>("at"))
      at = platform::LogicalPosition{(*position)["x"].get<double>(), (*position)["y"].get<double>()};
    listen(*app);
    auto shown = window->popup_menu(platform_menu(*menu), at);
    if (!shown.has_value()) return base::Unexpected{shown.error().message};
    return Json(nullptr);
  }
};

namespace {

using State = MenuModule::State;
using Answer = State::Answer;

// Menus belong to the main thread, where calls are delivered: every command runs at once.
Command command(std::string name, std::vector<Arg> args, std::function<Answer(const Invocation&)> answer) {
  return {std::move(name), Execution::Immediate, std::move(args), [answer = std::move(answer)](Invocation i) {
            if (i.context->app() == nullptr) return (void)i.reply_error("the application no longer takes requests");
            auto result = answer(i);
            if (!result.has_value()) return (void)i.reply_error(result.error());
            i.reply_json(result.value());
          }};
}

const Arg kItems{"items", ArgType::Array, Presence::Required, check_rids};
const Arg kWindow{"window", ArgType::String, Presence::Optional};

std::vector<Command> menu_commands(const std::shared_ptr<State>& state) {
  State& s = *state;
  return {
      command("new", {{"kind", ArgType::String, Presence::Required, check_kind}, {"options", ArgType::Json, Presence::Optional},
                      {"handler", ArgType::String, Presence::Optional}},
              [&s](const Invocation& i) { return s.make(i); }),
      command("create_default", {}, [&s](const Invocation& i) { return s.create_default(i); }),
      command("append", {kRid, kItems}, [&s](const Invocation& i) { return s.add(i, std::nullopt, false); }),
      command("prepend", {kRid, kItems}, [&s](const Invocation& i) { return s.add(i, 0, false); }),
      command("insert", {kRid, kItems, {"position", ArgType::Unsigned32}},
              [&s](const Invocation& i) { return s.add(i, std::nullopt, true); }),
      command("remove", {kRid, {"item", ArgType::Unsigned32}}, [&s](const Invocation& i) { return s.remove(i); }),
      command("remove_at", {kRid, {"position", ArgType::Unsigned32}}, [&s](const Invocation& i) { return s.remove_at(i); }),
      command("items", {kRid}, State::items),
      command("get", {kRid, {"id", ArgType::String}}, State::get),
      command("text", {kRid}, State::text),
      command("set_text", {kRid, {"text", ArgType::String}}, [&s](const Invocation& i) { return s.set_text(i); }),
      command("is_enabled", {kRid}, State::is_enabled),
      command("set_enabled", {kRid, {"enabled", ArgType::Json, Presence::Required, check_boolean}},
              [&s](const Invocation& i) { return s.set_flag(i, &MenuNode::enabled, false); }),
      command("is_checked", {kRid}, State::is_checked),
      command("set_checked", {kRid, {"checked", ArgType::Json, Presence::Required, check_boolean}},
              [&s](const Invocation& i) { return s.set_flag(i, &MenuNode::checked, true); }),
      command("set_accelerator", {kRid, {"accelerator", ArgType::String, Presence::Optional}},
              [&s](const Invocation& i) { return s.set_accelerator(i); }),
      command("set_icon", {kRid, {"icon", ArgType::Unsigned32, Presence::Optional}},
              [&s](const Invocation& i) { return s.set_icon(i); }),
      command("popup", {kRid, kWindow, {"at", ArgType::Json, Presence::Optional, check_position}},
              [&s](const Invocation& i) { return s.popup(i); }),
      command("set_as_app_menu", {kRid}, [&s](const Invocation& i) { return s.set_as_app_menu(i); }),
      command("set_as_window_menu", {kRid, kWindow}, [&s](const Invocation& i) { return s.set_as_window_menu(i); }),
      command("set_as_windows_menu_for_nsapp", {kRid}, State::for_nsapp),
      command("set_as_help_menu_for_nsapp", {kRid}, State::for_nsapp),
  };
}

std::shared_ptr<State> make_state(config::AppMenuSource app_menu, std::shared_ptr<MenuFollowers> followers) {
  auto state = std::make_shared<State>();
  state->app_menu = std::move(app_menu);
  state->followers = std::move(followers);
  state->m_self = state;
  return state;
}

}  // namespace

MenuModule::MenuModule(config::AppMenuSource app_menu, std::shared_ptr<MenuFollowers> followers)
    : MenuModule(make_state(std::move(app_menu), std::move(followers))) {}

MenuModule::MenuModule(std::shared_ptr<State> state) : Module("menu", menu_commands(state)), m_state(std::move(state)) {}

}  // namespace bridge::modules
