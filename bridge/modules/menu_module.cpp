/*
 * Defines the page's menu commands and runs them on the node tree. Each declares its arguments
 * with their checks, and the wrapper made by command runs its function and turns the Answer into a
 * JSON or error reply. The functions look nodes up by rid; those that change something validate
 * first, alter the tree and then call refresh, while the reading ones answer straight from the
 * nodes. The commands share one State, reached through plain references and pointers, so the
 * module has to keep it alive.
 */
#include "bridge/modules/menu_module.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_installing.h"
#include "bridge/modules/menu_lookup.h"
#include "bridge/modules/menu_making.h"
#include "bridge/modules/menu_shape.h"
#include "platform/accelerator.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using namespace menus;
using Json = nlohmann::json;
using Installed = std::shared_ptr<InstalledMenus>;

// Needed because the flags are declared ArgType::Json and set_flag calls get<bool>, which throws
// on another type. A null is refused as well.
std::optional<std::string> check_boolean(const Json& value) {
  if (!value.is_boolean())
    return "invalid type: " + std::string(value.type_name()) + ", expected a boolean";
  return std::nullopt;
}

// Both coordinates must be present and numeric; fractions, negatives and further keys pass.
std::optional<std::string> check_position(const Json& value) {
  if (!value.is_object() || !value.contains("x") || !value.contains("y") || !value["x"].is_number() ||
      !value["y"].is_number())
    return "expected an object with numbers x and y";
  return std::nullopt;
}

const Arg kRid{"rid", ArgType::Unsigned32};

// ----- Changing -----------------------------------------------------------------------------

Answer add(const Invocation& i, const Installed& installed, std::optional<std::size_t> at_end_or_start,
           bool use_position) {
  // One function serves three commands: append passes no position and gets the end, prepend passes
  // 0, and insert sets use_position to read the page's own.
  Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  const Above above = menus_above(menu);
  MenuNodes added = QUORVANE_TRY(items_for(i, above, i.args.get<Json>("items")));
  std::size_t position = use_position ? i.args.get<std::uint32_t>("position")
                                      : at_end_or_start.value_or(menu->items.size());
  // A position equal to the size means the end: in a menu of three items 3 is accepted and 4 is
  // refused.
  if (position > menu->items.size())
    return base::Unexpected{"position " + std::to_string(position) + " is past the end of the menu (" +
                            std::to_string(menu->items.size()) + " items)"};
  // The new list is put together in a copy, so if change_items refuses it, this function has not
  // touched the menu's own list.
  MenuNodes items = menu->items;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  QUORVANE_TRY(change_items(menu, std::move(items), added, above));
  refresh(i, installed);
  return Json(nullptr);
}

Answer remove(const Invocation& i, const Installed& installed) {
  Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  Node item = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("item")));
  // Compares pointers, so it matches the very node and not another with an equal page id. An item
  // that sits in the menu twice loses just its first place.
  auto found = std::find(menu->items.begin(), menu->items.end(), item);
  if (found == menu->items.end())
    return base::Unexpected{"The resource id " + std::to_string(item->rid) + " is not in this menu."};
  drop_item(menu, static_cast<std::size_t>(found - menu->items.begin()));
  refresh(i, installed);
  return Json(nullptr);
}

Answer remove_at(const Invocation& i, const Installed& installed) {
  Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  std::size_t position = i.args.get<std::uint32_t>("position");
  // Unlike insert, a position past the end is no error: with three items, 3 removes nothing and
  // answers null.
  if (position >= menu->items.size()) return Json(nullptr);
  // The returned pointer shares ownership, so reference can still read the node if the menu held
  // the last share of it.
  Node removed = drop_item(menu, position);
  refresh(i, installed);
  return reference(*removed);
}

Answer set_text(const Invocation& i, const Installed& installed) {
  Node node = QUORVANE_TRY(find_with_text(i, i.args.get<std::uint32_t>("rid")));
  node->text = i.args.get<std::string>("text");
  refresh(i, installed);
  return Json(nullptr);
}

// The flag argument picks the member to write, while check_only picks both the lookup and the
// argument name. The two have to agree: &MenuNode::checked goes with true and &MenuNode::enabled
// with false, and a mismatched pair would still compile and store one setting in the other.
Answer set_flag(const Invocation& i, const Installed& installed, bool MenuNode::*flag, bool check_only) {
  Node node = check_only ? QUORVANE_TRY(find_check(i, i.args.get<std::uint32_t>("rid")))
                         : QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
  (*node).*flag = i.args.get<Json>(check_only ? "checked" : "enabled").get<bool>();
  refresh(i, installed);
  return Json(nullptr);
}

Answer set_accelerator(const Invocation& i, const Installed& installed) {
  Node node = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
  if (is_container(*node))
    return base::Unexpected{"The resource id " + std::to_string(node->rid) + " takes no accelerator."};
  // Leaving the argument out clears the accelerator. Text that does not parse returns before the
  // assignment and keeps the old one.
  if (const std::string* text = i.args.find<std::string>("accelerator")) {
    auto parsed = platform::parse_accelerator(*text);
    if (!parsed.has_value()) return base::Unexpected{parsed.error().message};
    node->accelerator = parsed.value();
  } else {
    node->accelerator.reset();
  }
  refresh(i, installed);
  return Json(nullptr);
}

Answer set_icon(const Invocation& i, const Installed& installed) {
  Node node = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
  if (node->kind != MenuKind::Icon)
    return base::Unexpected{"The resource id " + std::to_string(node->rid) + " is not an icon item."};
  // No argument removes the icon; an id that find_image refuses leaves the current one in place.
  if (const std::uint32_t* icon = i.args.find<std::uint32_t>("icon")) {
    node->icon = QUORVANE_TRY(find_image(i, *icon));
  } else {
    node->icon.reset();
  }
  refresh(i, installed);
  return Json(nullptr);
}

// ----- Reading ------------------------------------------------------------------------------

Answer text(const Invocation& i) {
  Node node = QUORVANE_TRY(find_with_text(i, i.args.get<std::uint32_t>("rid")));
  return Json(node->text);
}
Answer is_enabled(const Invocation& i) {
  Node node = QUORVANE_TRY(find(i, i.args.get<std::uint32_t>("rid")));
  return Json(node->enabled);
}
// Every node has a checked member, but find_check gives an error for a node that is not a check
// item, where a plain lookup would answer false.
Answer is_checked(const Invocation& i) {
  Node node = QUORVANE_TRY(find_check(i, i.args.get<std::uint32_t>("rid")));
  return Json(node->checked);
}
// Lists one level only, in menu order; a submenu appears as a reference, and its own items take
// another call.
Answer items(const Invocation& i) {
  Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  Json list = Json::array();
  for (const Node& item : menu->items) list.push_back(reference(*item));
  return list;
}
// Unlike items, this looks into submenus too. The plain pointer it gets back is valid because menu
// keeps the tree alive until the reply has been formed.
Answer get(const Invocation& i) {
  Node menu = QUORVANE_TRY(find_container(i, i.args.get<std::uint32_t>("rid")));
  const MenuNode* found = find_by_id(*menu, i.args.get<std::string>("id"));
  return found ? reference(*found) : Json(nullptr);
}

}  // namespace

// All the module keeps, over every page load of every web view; each piece is handed only
// the part it works on.
struct MenuModule::State {
  MenuBudgets budgets;
  // Must not be null once commands exist: create_default reads app_menu through it without a
  // check. make_state sees to that.
  Installed installed;
};

namespace {

using State = MenuModule::State;

// Menus belong to the main thread, where calls are delivered: every command runs at once.
Command command(std::string name, std::vector<Arg> args,
                std::function<Answer(const Invocation&)> answer) {
  // Replies once on each path: with an error when the application is gone, with the function's own
  // error text, or with its JSON. The functions therefore return their result and must not reply
  // themselves.
  return {std::move(name), Execution::Immediate, std::move(args),
          [answer = std::move(answer)](Invocation i) {
            if (i.context->app() == nullptr)
              return (void)i.reply_error("the application no longer takes requests");
            auto result = answer(i);
            if (!result.has_value()) return (void)i.reply_error(result.error());
            i.reply_json(result.value());
          }};
}

const Arg kItems{"items", ArgType::Array, Presence::Required, check_rids};
const Arg kWindow{"window", ArgType::String, Presence::Optional};

std::vector<Command> menu_commands(const std::shared_ptr<State>& state) {
  State& s = *state;
  const Installed* in = &s.installed;  // lives as long as the commands, in the module's state
  // The argument names declared here and the strings the functions pass to args.get have to agree:
  // insert declares "position" because add reads it when use_position is true. The reading
  // commands need no state, so they are passed as plain functions.
  return {
      command("new",
              {{"kind", ArgType::String, Presence::Required, check_kind},
               {"options", ArgType::Json, Presence::Optional},
               {"handler", ArgType::String, Presence::Optional}},
              [&s](const Invocation& i) { return make(i, s.budgets, release_hook(s.installed)); }),
      command("create_default", {},
              [&s](const Invocation& i) {
                return create_default(i, s.installed->app_menu, s.budgets, release_hook(s.installed));
              }),
      command("append", {kRid, kItems},
              [in](const Invocation& i) { return add(i, *in, std::nullopt, false); }),
      command("prepend", {kRid, kItems}, [in](const Invocation& i) { return add(i, *in, 0, false); }),
      command("insert", {kRid, kItems, {"position", ArgType::Unsigned32}},
              [in](const Invocation& i) { return add(i, *in, std::nullopt, true); }),
      command("remove", {kRid, {"item", ArgType::Unsigned32}},
              [in](const Invocation& i) { return remove(i, *in); }),
      command("remove_at", {kRid, {"position", ArgType::Unsigned32}},
              [in](const Invocation& i) { return remove_at(i, *in); }),
      command("items", {kRid}, items),
      command("get", {kRid, {"id", ArgType::String}}, get),
      command("text", {kRid}, text),
      command("set_text", {kRid, {"text", ArgType::String}},
              [in](const Invocation& i) { return set_text(i, *in); }),
      command("is_enabled", {kRid}, is_enabled),
      command("set_enabled", {kRid, {"enabled", ArgType::Json, Presence::Required, check_boolean}},
              [in](const Invocation& i) { return set_flag(i, *in, &MenuNode::enabled, false); }),
      command("is_checked", {kRid}, is_checked),
      command("set_checked", {kRid, {"checked", ArgType::Json, Presence::Required, check_boolean}},
              [in](const Invocation& i) { return set_flag(i, *in, &MenuNode::checked, true); }),
      command("set_accelerator", {kRid, {"accelerator", ArgType::String, Presence::Optional}},
              [in](const Invocation& i) { return set_accelerator(i, *in); }),
      command("set_icon", {kRid, {"icon", ArgType::Unsigned32, Presence::Optional}},
              [in](const Invocation& i) { return set_icon(i, *in); }),
      command("popup", {kRid, kWindow, {"at", ArgType::Json, Presence::Optional, check_position}},
              [in](const Invocation& i) { return popup(i, *in); }),
      command("set_as_app_menu", {kRid}, [in](const Invocation& i) { return set_as_app_menu(i, *in); }),
      command("set_as_window_menu", {kRid, kWindow},
              [in](const Invocation& i) { return set_as_window_menu(i, *in); }),
      command("set_as_windows_menu_for_nsapp", {kRid}, for_nsapp),
      command("set_as_help_menu_for_nsapp", {kRid}, for_nsapp),
  };
}

std::shared_ptr<State> make_state(config::AppMenuSource app_menu,
                                  std::shared_ptr<MenuFollowers> followers) {
  auto state = std::make_shared<State>();
  state->installed = std::make_shared<InstalledMenus>();
  state->installed->app_menu = std::move(app_menu);
  state->installed->followers = std::move(followers);
  return state;
}

}  // namespace

// Delegates so that the command list and m_state get the same State.
MenuModule::MenuModule(config::AppMenuSource app_menu, std::shared_ptr<MenuFollowers> followers)
    : MenuModule(make_state(std::move(app_menu), std::move(followers))) {}

// The base class is initialised before the members, so menu_commands reads state before it is
// moved into m_state. Moving the pointer leaves the State object where it is, so the references
// the commands captured stay valid.
MenuModule::MenuModule(std::shared_ptr<State> state)
    : Module("menu", menu_commands(state)), m_state(std::move(state)) {}

}  // namespace bridge::modules
