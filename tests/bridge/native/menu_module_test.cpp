// "plugin:menu|...": page-built menus as resources of the calling webview, their commands as
// one table of (command, arguments) and the result or the exact error, installation as the
// menu bar, activation reaching the page's channel and no other handler, and the standard
// menu bar as a page gets it.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using nlohmann::json;
using Controller = platform::headless::Controller;

Answer call(Harness&, Controller& c, const std::string& identifier, const json& args) {
  return testing::call(c, identifier, args);
}

// The menus every case starts from: bar { File { Save (Ctrl+S), Wrap (checked) } }, an
// About item, and an image.
struct Fixture {
  std::map<std::string, json> rids;

  // "$name" anywhere in a value (a whole string, or inside a string) becomes the rid.
  json resolve(const json& value) const {
    if (value.is_string()) {
      std::string text = value.get<std::string>();
      for (const auto& [name, rid] : rids) {
        if (text == "$" + name) return rid;
        for (std::size_t at; (at = text.find("$" + name)) != std::string::npos;)
          text.replace(at, name.size() + 1, rid.dump());
      }
      return text;
    }
    if (value.is_array() || value.is_object()) {
      json out = value;
      for (auto& element : out) element = resolve(element);
      return out;
    }
    return value;
  }
};

Fixture make_fixture(Harness& h, Controller& c) {
  Fixture f;
  auto made = [&](const char* name, json args) {
    Answer a = call(h, c, "plugin:menu|new", f.resolve(args));
    EXPECT_EQ(a.status, "ok") << name << ": " << a.value;
    f.rids[name] = a.value.value("rid", json());
  };
  made("item", {{"kind", "MenuItem"},
                {"options", {{"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}}},
                {"handler", "__CHANNEL__:41"}});
  made("check", {{"kind", "Check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}},
                 {"handler", "__CHANNEL__:42"}});
  made("about", {{"kind", "Predefined"}, {"options", {{"id", "about"}, {"item", {{"About", {{"name", "Q"}}}}}}}});
  made("sub", {{"kind", "Submenu"}, {"options", {{"id", "file"}, {"text", "File"}, {"items", {"$item", "$check"}}}}});
  made("bar", {{"kind", "Menu"}, {"options", {{"id", "bar"}, {"items", {"$sub"}}}}});
  Answer image = call(h, c, "plugin:image|new",
                      {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(image.status, "ok") << image.value;
  f.rids["image"] = image.value;
  return f;
}

json ref(const char* rid, const char* id, const char* kind) { return {{"rid", rid}, {"id", id}, {"kind", kind}}; }

struct Step {
  std::string command;  // after "plugin:menu|"; a full identifier when it has one
  json args;
  json result;               // when ok
  std::string error = {};    // when not: the exact text
};

struct CommandCase {
  const char* name;
  Step step;
  std::optional<Step> then = std::nullopt;  // a second call that shows the effect
};
void PrintTo(const CommandCase& test, std::ostream* out) { *out << test.name; }

Step ok(std::string command, json args, json result) { return {std::move(command), std::move(args), std::move(result)}; }
Step err(std::string command, json args, std::string error) { return {std::move(command), std::move(args), nullptr, std::move(error)}; }

const json kFileItems = json::array({ref("$item", "save", "MenuItem"), ref("$check", "wrap", "Check")});

const CommandCase kCommandCases[] = {
    // Reading.
    {"text_of_an_item", ok("text", {{"rid", "$item"}}, "Save")},
    {"text_of_a_submenu", ok("text", {{"rid", "$sub"}}, "File")},
    {"text_of_a_predefined_item", ok("text", {{"rid", "$about"}}, "About")},
    {"a_menu_has_no_text", err("text", {{"rid", "$bar"}}, "The resource id $bar has no text.")},
    {"is_enabled", ok("is_enabled", {{"rid", "$item"}}, true)},
    {"is_checked", ok("is_checked", {{"rid", "$check"}}, true)},
    {"is_checked_of_a_plain_item", err("is_checked", {{"rid", "$item"}}, "The resource id $item is not a check item.")},
    {"items_of_the_bar", ok("items", {{"rid", "$bar"}}, json::array({ref("$sub", "file", "Submenu")}))},
    {"items_of_a_submenu", ok("items", {{"rid", "$sub"}}, kFileItems)},
    {"items_of_an_item", err("items", {{"rid", "$item"}}, "The resource id $item is not a menu or submenu.")},
    {"get_finds_nested_items", ok("get", {{"rid", "$bar"}, {"id", "wrap"}}, ref("$check", "wrap", "Check"))},
    {"get_finds_nothing", ok("get", {{"rid", "$bar"}, {"id", "nope"}}, nullptr)},
    {"unknown_rid", err("text", {{"rid", 4000000000u}}, "The resource id 4000000000 is invalid.")},
    {"an_image_is_no_menu", err("text", {{"rid", "$image"}}, "The resource id $image is not a menu or menu item.")},
    {"missing_rid", err("text", json::object(), "invalid args `rid` for command `text`: command text missing required key rid")},
    {"negative_rid", err("text", {{"rid", -1}}, "invalid args `rid` for command `text`: invalid value: -1, expected an integer in range")},
    // Changing.
    {"set_text", ok("set_text", {{"rid", "$item"}, {"text", "Save As"}}, nullptr), ok("text", {{"rid", "$item"}}, "Save As")},
    {"set_text_wrong_type", err("set_text", {{"rid", "$item"}, {"text", 5}},
                                "invalid args `text` for command `set_text`: [json.exception.type_error.302] type must be string, but is number")},
    {"set_enabled", ok("set_enabled", {{"rid", "$sub"}, {"enabled", false}}, nullptr), ok("is_enabled", {{"rid", "$sub"}}, false)},
    {"set_enabled_wrong_type", err("set_enabled", {{"rid", "$item"}, {"enabled", "no"}},
                                   "invalid args `enabled` for command `set_enabled`: invalid type: string, expected a boolean")},
    {"set_checked", ok("set_checked", {{"rid", "$check"}, {"checked", false}}, nullptr), ok("is_checked", {{"rid", "$check"}}, false)},
    {"set_checked_of_a_plain_item", err("set_checked", {{"rid", "$item"}, {"checked", true}}, "The resource id $item is not a check item.")},
    {"append", ok("append", {{"rid", "$sub"}, {"items", {"$about"}}}, nullptr),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$item", "save", "MenuItem"), ref("$check", "wrap", "Check"), ref("$about", "about", "Predefined")}))},
    {"prepend", ok("prepend", {{"rid", "$sub"}, {"items", {"$check"}}}, nullptr),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$check", "wrap", "Check"), ref("$item", "save", "MenuItem"), ref("$check", "wrap", "Check")}))},
    {"insert", ok("insert", {{"rid", "$sub"}, {"items", {"$item"}}, {"position", 1}}, nullptr),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$item", "save", "MenuItem"), ref("$item", "save", "MenuItem"), ref("$check", "wrap", "Check")}))},
    {"insert_past_the_end", err("insert", {{"rid", "$sub"}, {"items", {"$about"}}, {"position", 3}},
                                "position 3 is past the end of the menu (2 items)")},
    {"a_menu_into_a_menu", err("append", {{"rid", "$sub"}, {"items", {"$bar"}}},
                               "The resource id $bar is a menu; only submenus and items go into menus.")},
    {"a_submenu_into_itself", err("append", {{"rid", "$sub"}, {"items", {"$sub"}}}, "a submenu cannot be put into itself")},
    {"items_must_be_rids", err("append", {{"rid", "$sub"}, {"items", {"save"}}},
                               "invalid args `items` for command `append`: invalid value: \"save\", expected a resource id")},
    {"remove", ok("remove", {{"rid", "$sub"}, {"item", "$item"}}, nullptr),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$check", "wrap", "Check")}))},
    {"remove_what_is_not_there", err("remove", {{"rid", "$bar"}, {"item", "$item"}}, "The resource id $item is not in this menu.")},
    {"remove_at", ok("remove_at", {{"rid", "$sub"}, {"position", 0}}, ref("$item", "save", "MenuItem")),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$check", "wrap", "Check")}))},
    {"remove_at_past_the_end", ok("remove_at", {{"rid", "$sub"}, {"position", 2}}, nullptr), ok("items", {{"rid", "$sub"}}, kFileItems)},
    {"set_accelerator", ok("set_accelerator", {{"rid", "$item"}, {"accelerator", "Alt+Shift+1"}}, nullptr)},
    {"set_accelerator_off", ok("set_accelerator", {{"rid", "$item"}, {"accelerator", nullptr}}, nullptr)},
    {"bad_accelerator", err("set_accelerator", {{"rid", "$item"}, {"accelerator", "Ctrl+F11"}},
                            "invalid accelerator \"Ctrl+F11\": the key \"F11\" is not a letter or a digit")},
    {"a_submenu_takes_no_accelerator", err("set_accelerator", {{"rid", "$sub"}, {"accelerator", "Ctrl+K"}},
                                           "The resource id $sub takes no accelerator.")},
    {"set_icon_of_a_plain_item", err("set_icon", {{"rid", "$item"}, {"icon", "$image"}}, "The resource id $item is not an icon item.")},
    // Making.
    {"unknown_kind", err("new", {{"kind", "Toolbar"}},
                         "invalid args `kind` for command `new`: unknown kind \"Toolbar\", expected Menu, Submenu, MenuItem, Check, Icon or Predefined")},
    {"kind_missing", err("new", json::object(), "invalid args `kind` for command `new`: command new missing required key kind")},
    {"the_shells_own_ids", err("new", {{"kind", "Submenu"}, {"options", {{"id", "quorvane:help-menu"}}}},
                               "the id \"quorvane:help-menu\" is the shell's own")},
    {"bad_accelerator_at_making", err("new", {{"kind", "MenuItem"}, {"options", {{"text", "K"}, {"accelerator", "Hyper+K"}}}},
                                      "invalid accelerator \"Hyper+K\": \"Hyper\" is not a modifier")},
    {"option_of_the_wrong_type", err("new", {{"kind", "MenuItem"}, {"options", {{"enabled", 1}}}}, "the option enabled must be a boolean")},
    {"unknown_predefined_item", err("new", {{"kind", "Predefined"}, {"options", {{"item", "Print"}}}}, "unknown predefined item \"Print\"")},
    {"handler_is_no_channel", err("new", {{"kind", "MenuItem"}, {"handler", "save"}}, "the handler \"save\" is not a channel")},
    {"an_icon_that_is_no_image", err("new", {{"kind", "Icon"}, {"options", {{"icon", "$item"}}}},
                                     "The resource id $item is not an image.")},
    {"items_of_an_item_at_making", err("new", {{"kind", "MenuItem"}, {"options", {{"items", {"$check"}}}}},
                                       "only menus and submenus have items")},
    // Installing and popping up.
    {"set_as_app_menu_of_a_submenu", err("set_as_app_menu", {{"rid", "$sub"}}, "The resource id $sub is not a menu.")},
    {"set_as_window_menu_of_no_window", err("set_as_window_menu", {{"rid", "$bar"}, {"window", "other"}}, "window not found: other")},
    {"windows_menu_for_nsapp_does_nothing_here", ok("set_as_windows_menu_for_nsapp", {{"rid", "$sub"}}, nullptr)},
    {"help_menu_for_nsapp_of_an_item", err("set_as_help_menu_for_nsapp", {{"rid", "$item"}}, "The resource id $item is not a menu or submenu.")},
    {"popup_at_a_position", ok("popup", {{"rid", "$sub"}, {"at", {{"x", 10}, {"y", 20}}}}, nullptr)},
    {"popup_at_a_bad_position", err("popup", {{"rid", "$sub"}, {"at", {{"x", 10}}}},
                                    "invalid args `at` for command `popup`: expected an object with numbers x and y")},
    {"popup_in_no_window", err("popup", {{"rid", "$sub"}, {"window", "other"}}, "window not found: other")},
    // Releasing.
    {"a_closed_item", ok("plugin:resources|close", {{"rid", "$item"}}, nullptr),
     err("text", {{"rid", "$item"}}, "The resource id $item is invalid.")},
};

class MenuCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MenuCommands, AnswerTheResultOrTheExactError) {
  const CommandCase& test = GetParam();
  AllowAll policy;
  Harness h(policy);
  h.bridge->add_module(std::make_shared<modules::MenuModule>(config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
  h.run([&](Controller& c) {
    Fixture f = make_fixture(h, c);
    for (const Step* step : {&test.step, test.then ? &*test.then : nullptr}) {
      if (!step) continue;
      std::string identifier = step->command.find('|') == std::string::npos ? "plugin:menu|" + step->command : step->command;
      Answer a = call(h, c, identifier, f.resolve(step->args));
      if (step->error.empty()) {
        EXPECT_EQ(a.status, "ok") << identifier << ": " << a.value;
        EXPECT_EQ(a.value, f.resolve(step->result)) << identifier;
      } else {
        EXPECT_EQ(a.status, "error") << identifier;
        EXPECT_EQ(a.value, f.resolve(json(step->error))) << identifier;
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, MenuCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Installed, chosen, released -----------------------------------------------------------

struct Installed {
  Harness& h;
  Controller& c;
  Fixture f;
};

void with_installed_bar(const std::function<void(Installed&)>& body) {
  AllowAll policy;
  Harness h(policy);
  h.bridge->add_module(std::make_shared<modules::MenuModule>(config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
  h.run([&](Controller& c) {
    Installed installed{h, c, make_fixture(h, c)};
    Answer set = call(h, c, "plugin:menu|set_as_app_menu", {{"rid", installed.f.rids["bar"]}});
    ASSERT_EQ(set.status, "ok") << set.value;
    body(installed);
  });
}

TEST(MenuModule, SetAsAppMenuInstallsThePagesMenuAndFollowsItsChanges) {
  with_installed_bar([](Installed& t) {
    const auto& bar = t.c.menu_bar();
    ASSERT_TRUE(bar.has_value());
    ASSERT_EQ(bar->menu.entries.size(), 1u);
    const auto& file = std::get<platform::Submenu>(bar->menu.entries[0]);
    EXPECT_EQ(file.title, "File");
    ASSERT_EQ(file.entries.size(), 2u);
    const auto& save = std::get<platform::MenuItem>(file.entries[0]);
    EXPECT_EQ(save.text, "Save");
    EXPECT_EQ(save.accelerator, (platform::Accelerator{static_cast<unsigned>(platform::Modifier::Super), 's'}));
    EXPECT_EQ(std::get<platform::MenuItem>(file.entries[1]).checked, std::optional<bool>(true));

    ASSERT_EQ(call(t.h, t.c, "plugin:menu|set_text", {{"rid", t.f.rids["item"]}, {"text", "Keep"}}).status, "ok");
    const auto& changed = std::get<platform::Submenu>(t.c.menu_bar()->menu.entries[0]);
    EXPECT_EQ(std::get<platform::MenuItem>(changed.entries[0]).text, "Keep");
  });
}

// The page's item "save" is an item of the page: it reaches its channel under its own id,
// and the application's handlers see only the module's platform id. Another menu's items
// never reach the page, not even one of the page item's own id.
TEST(MenuModule, ActivationReachesThePageChannelOnlyAndOtherMenusItemsNeverReachThePage) {
  with_installed_bar([](Installed& t) {
    std::vector<std::string> app_wide;
    t.c.app().on_menu_event([&](platform::App&, const std::string& id) { app_wide.push_back(id); });
    const std::string save = modules::MenuModule::platform_id(t.f.rids["item"].get<platform::ResourceId>());
    ASSERT_TRUE(t.c.activate_menu_bar_item(save));
    ASSERT_TRUE(t.c.select_menu_item("show"));  // items of other menus
    ASSERT_TRUE(t.c.select_menu_item("save"));
    t.c.drain();
    EXPECT_EQ(app_wide, (std::vector<std::string>{save, "show", "save"}));
    EXPECT_EQ(t.h.scripts_with(t.c, "\"save\"").size(), 1u);
    EXPECT_TRUE(t.h.scripts_with(t.c, "\"show\"").empty());
    EXPECT_EQ(std::count_if(app_wide.begin(), app_wide.end(), [](const std::string& id) { return id == "save"; }), 1)
        << "only the other menu's";
  });
}

TEST(MenuModule, ACheckItemTogglesWhenChosen) {
  with_installed_bar([](Installed& t) {
    const std::string wrap = modules::MenuModule::platform_id(t.f.rids["check"].get<platform::ResourceId>());
    ASSERT_TRUE(t.c.activate_menu_bar_item(wrap));
    t.c.drain();
    EXPECT_EQ(call(t.h, t.c, "plugin:menu|is_checked", {{"rid", t.f.rids["check"]}}).value, false);
    EXPECT_EQ(t.h.scripts_with(t.c, "\"wrap\"").size(), 1u);
  });
}

std::vector<std::string> bar_titles(Controller& c) {
  std::vector<std::string> titles;
  if (c.menu_bar())
    for (const auto& entry : c.menu_bar()->menu.entries)
      if (const auto* submenu = std::get_if<platform::Submenu>(&entry)) titles.push_back(submenu->title);
  return titles;
}

const std::vector<std::string> kOwnBar{"Quorvane", "File", "Edit", "View", "Window", "Help"};

// A bar the page installed does not outlive the page or its rid: the application's own bar
// comes back. Letting go of one of its items only changes the page's bar.
enum class BarRelease { CloseItsRid, Reload, CloseAnItem, ReloadAndInstallAgain };
class PageBarRelease : public ::testing::TestWithParam<BarRelease> {};

TEST_P(PageBarRelease, BringsTheApplicationsOwnBarBack) {
  with_installed_bar([](Installed& t) {
    ASSERT_EQ(bar_titles(t.c), std::vector<std::string>{"File"});
    std::vector<std::string> want = kOwnBar;
    switch (GetParam()) {
      case BarRelease::CloseItsRid:
        ASSERT_EQ(call(t.h, t.c, "plugin:resources|close", {{"rid", t.f.rids["bar"]}}).status, "ok");
        break;
      case BarRelease::Reload:
        ASSERT_TRUE(t.c.navigate_page("main", kPageUrl).has_value());
        break;
      case BarRelease::CloseAnItem:
        ASSERT_EQ(call(t.h, t.c, "plugin:resources|close", {{"rid", t.f.rids["item"]}}).status, "ok");
        want = {"File"};
        break;
      case BarRelease::ReloadAndInstallAgain: {
        ASSERT_TRUE(t.c.navigate_page("main", kPageUrl).has_value());
        // The new page's bar goes in before the loop gets to the old one's release.
        Fixture again = make_fixture(t.h, t.c);
        ASSERT_EQ(call(t.h, t.c, "plugin:menu|set_as_window_menu", {{"rid", again.rids["bar"]}}).status, "ok");
        want = {"File"};
        break;
      }
    }
    t.c.drain();
    EXPECT_EQ(bar_titles(t.c), want);
    if (want == kOwnBar) {
      EXPECT_EQ(t.c.menu_bar()->window_menu_id, config::kWindowMenuId);
      EXPECT_EQ(t.c.menu_bar()->help_menu_id, config::kHelpMenuId);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, PageBarRelease,
                         ::testing::Values(BarRelease::CloseItsRid, BarRelease::Reload, BarRelease::CloseAnItem,
                                           BarRelease::ReloadAndInstallAgain),
                         [](const auto& info) {
                           switch (info.param) {
                             case BarRelease::CloseItsRid: return std::string("CloseItsRid");
                             case BarRelease::Reload: return std::string("Reload");
                             case BarRelease::CloseAnItem: return std::string("CloseAnItem");
                             case BarRelease::ReloadAndInstallAgain: return std::string("ReloadAndInstallAgain");
                           }
                           return std::string();
                         });

// An icon item carries a copy of its picture to the platform: closing the image's rid
// leaves it, set_icon replaces or removes it, and the installed bar shows each change.
TEST(MenuModule, IconItemsCarryTheirPictureToTheBar) {
  with_installed_bar([](Installed& t) {
    Answer icon = call(t.h, t.c, "plugin:menu|new",
                       {{"kind", "Icon"}, {"options", {{"id", "pic"}, {"text", "Picture"}, {"icon", t.f.rids["image"]}}}});
    ASSERT_EQ(icon.status, "ok") << icon.value;
    ASSERT_EQ(call(t.h, t.c, "plugin:menu|append", {{"rid", t.f.rids["sub"]}, {"items", {icon.value["rid"]}}}).status, "ok");
    ASSERT_EQ(call(t.h, t.c, "plugin:resources|close", {{"rid", t.f.rids["image"]}}).status, "ok");
    auto shown = [&] { return std::get<platform::MenuItem>(std::get<platform::Submenu>(t.c.menu_bar()->menu.entries[0]).entries[2]); };
    ASSERT_TRUE(shown().icon.has_value());
    EXPECT_EQ(shown().icon->width(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(shown().icon->rgba().begin(), shown().icon->rgba().end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    Answer bigger = call(t.h, t.c, "plugin:image|new", {{"rgba", std::vector<int>(2 * 3 * 4, 9)}, {"width", 2}, {"height", 3}});
    ASSERT_EQ(call(t.h, t.c, "plugin:menu|set_icon", {{"rid", icon.value["rid"]}, {"icon", bigger.value}}).status, "ok");
    EXPECT_EQ(shown().icon->height(), 3u);
    ASSERT_EQ(call(t.h, t.c, "plugin:menu|set_icon", {{"rid", icon.value["rid"]}, {"icon", nullptr}}).status, "ok");
    EXPECT_FALSE(shown().icon.has_value());
  });
}

TEST(MenuModule, PopupShowsTheMenuInTheCallingWindow) {
  AllowAll policy;
  Harness h(policy);
  h.bridge->add_module(std::make_shared<modules::MenuModule>(config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
  h.run([&](Controller& c) {
    Fixture f = make_fixture(h, c);
    ASSERT_EQ(call(h, c, "plugin:menu|popup", {{"rid", f.rids["sub"]}, {"at", {{"x", 10}, {"y", 20}}}}).status, "ok");
    auto popups = c.popups("main");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].at, (platform::LogicalPosition{10, 20}));
    EXPECT_EQ(popups[0].menu.entries.size(), 2u);
  });
}

TEST(MenuModule, CreateDefaultGivesThePageTheStandardMenuBar) {
  AllowAll policy;
  Harness h(policy);
  h.bridge->add_module(std::make_shared<modules::MenuModule>(config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
  h.run([&](Controller& c) {
    Answer made = call(h, c, "plugin:menu|create_default", json::object());
    ASSERT_EQ(made.status, "ok") << made.value;
    EXPECT_EQ(made.value["kind"], "Menu");
    Answer submenus = call(h, c, "plugin:menu|items", {{"rid", made.value["rid"]}});
    std::vector<std::string> titles;
    for (const json& submenu : submenus.value)
      titles.push_back(call(h, c, "plugin:menu|text", {{"rid", submenu["rid"]}}).value.get<std::string>());
    EXPECT_EQ(titles, (std::vector<std::string>{"Quorvane", "File", "Edit", "View", "Window", "Help"}));
    Answer window = call(h, c, "plugin:menu|get", {{"rid", made.value["rid"]}, {"id", "quorvane:window-menu"}});
    EXPECT_EQ(window.value["kind"], "Submenu");
    Answer copy = call(h, c, "plugin:menu|items", {{"rid", submenus.value[2]["rid"]}});
    EXPECT_EQ(call(h, c, "plugin:menu|text", {{"rid", copy.value[4]["rid"]}}).value, "Copy");
    // Installed, it is the shell's own bar again: its items are system actions.
    ASSERT_EQ(call(h, c, "plugin:menu|set_as_app_menu", {{"rid", made.value["rid"]}}).status, "ok");
    const auto& file = std::get<platform::Submenu>(c.menu_bar()->menu.entries[1]);
    EXPECT_EQ(std::get<platform::PredefinedItem>(file.entries[0]).action, platform::PredefinedAction::CloseWindow);
  });
}

// ----- What a page may build -----------------------------------------------------------------

void with_menus(const std::function<void(Harness&, Controller&)>& body) {
  AllowAll policy;
  Harness h(policy);
  h.bridge->add_module(std::make_shared<modules::MenuModule>(config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
  h.run([&](Controller& c) { body(h, c); });
}

json made(Harness& h, Controller& c, const char* kind, json items = nullptr) {
  json args = {{"kind", kind}};
  if (!items.is_null()) args["options"] = {{"items", items}};
  Answer a = call(h, c, "plugin:menu|new", args);
  return a.status == "ok" ? a.value["rid"] : json(a.value.get<std::string>());
}

const std::string kTooDeep = "menus nest at most 32 levels deep";
const std::string kTooMany = "a menu shows at most 10000 entries, counting those of its submenus each time they appear";
const std::string kPageFull =
    "a page may build at most 50000 menu parts (each menu, submenu and item, and each place one is put in a menu)";

// A submenu holding the one before it, a level at a time, for as long as the page asks (two
// hundred thousand levels): refused at the bound, and the chain is never walked again.
TEST(MenuLimits, AChainOfSubmenusStopsAtTheDepthBound) {
  with_menus([](Harness& h, Controller& c) {
    json below = made(h, c, "MenuItem");
    std::size_t levels = 0;
    json refused;
    const std::uint64_t steps_before = modules::menu_shape_steps();
    for (int level = 0; level < 200000 && refused.is_null(); ++level) {
      json next = made(h, c, "Submenu", {below});
      if (next.is_string()) {
        refused = next;
      } else {
        below = next;
        ++levels;
      }
    }
    EXPECT_EQ(refused, kTooDeep);
    EXPECT_EQ(levels, modules::kMaxMenuDepth);
    EXPECT_LE(modules::menu_shape_steps() - steps_before, 2 * (levels + 1));
    // The deepest menu allowed is built out whole for the display.
    EXPECT_EQ(call(h, c, "plugin:menu|popup", {{"rid", below}, {"at", {{"x", 1}, {"y", 1}}}}).status, "ok");
    EXPECT_EQ(c.popups("main").size(), 1u);
    // From the top down: each new level goes into the deepest one.
    json top = made(h, c, "Submenu", json::array());
    json deepest = top;
    for (std::size_t level = 1;; ++level) {
      json next = made(h, c, "Submenu", json::array());
      Answer a = call(h, c, "plugin:menu|append", {{"rid", deepest}, {"items", {next}}});
      if (a.status != "ok") {
        EXPECT_EQ(a.value, kTooDeep);
        EXPECT_EQ(level, modules::kMaxMenuDepth);
        break;
      }
      deepest = next;
      ASSERT_LT(level, 1000u);
    }
    // Taking a level out makes room for one.
    json first = call(h, c, "plugin:menu|items", {{"rid", top}}).value[0]["rid"];
    ASSERT_EQ(call(h, c, "plugin:menu|remove", {{"rid", top}, {"item", first}}).status, "ok");
    EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", top}, {"items", {made(h, c, "MenuItem")}}}).status, "ok");
    EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", deepest}, {"items", {made(h, c, "Submenu", json::array())}}}).status, "ok");
  });
}

// Each level holds the one below twice: the entries double while the nodes grow by one. The
// bound on what a menu shows stops it, and each call looks only at the places of the menu it
// changes (and of the menus above it, none here): never at what lies below.
TEST(MenuLimits, DoubledSubmenusAreCheckedInStepsOfThePlacesChanged) {
  with_menus([](Harness& h, Controller& c) {
    json below = made(h, c, "MenuItem");
    json top = made(h, c, "Submenu", json::array());
    std::size_t top_places = 0, refused = 0, top_refused = 0;
    for (int level = 0; level < 30; ++level) {
      std::uint64_t before = modules::menu_shape_steps();
      json next = made(h, c, "Submenu", {below, below});
      EXPECT_LE(modules::menu_shape_steps() - before, 2u) << "level " << level;
      if (next.is_string()) {
        EXPECT_EQ(next, kTooMany);
        ++refused;
      } else {
        below = next;
      }
      // The same from above: the new level goes under the top.
      before = modules::menu_shape_steps();
      Answer a = call(h, c, "plugin:menu|append", {{"rid", top}, {"items", {below}}});
      EXPECT_LE(modules::menu_shape_steps() - before, top_places + 1) << "level " << level;
      if (a.status == "ok") {
        ++top_places;
      } else {
        EXPECT_EQ(a.value, kTooMany);
        ++top_refused;
      }
    }
    // 2^(k+1) - 2 entries at level k: twelve levels fit, and every later try is refused.
    EXPECT_EQ(refused, 30u - 12u);
    EXPECT_GT(top_refused, refused);  // the top shows every level it holds
  });
}

struct LimitCase {
  const char* name;
  std::function<json(Harness&, Controller&)> build;  // answers the last call's error or result
  json want;
};
void PrintTo(const LimitCase& test, std::ostream* out) { *out << test.name; }

json many(const json& rid, std::size_t count) { return json(std::vector<json>(count, rid)); }

// Fills the page's budget but for `left` parts: one item, in menus of many places.
json fill_budget(Harness& h, Controller& c, std::size_t left, std::vector<json>* menus = nullptr) {
  json item = made(h, c, "MenuItem");
  std::size_t used = 1;
  while (used + left < modules::kMaxPageMenuParts) {
    std::size_t places = std::min<std::size_t>(9999, modules::kMaxPageMenuParts - left - used - 1);
    json menu = made(h, c, "Menu", many(item, places));
    EXPECT_TRUE(menu.is_number()) << menu;
    if (menus) menus->push_back(menu);
    used += 1 + places;
  }
  return item;
}

const LimitCase kLimitCases[] = {
    {"a_menu_of_the_most_entries", [](Harness& h, Controller& c) { return made(h, c, "Menu", many(made(h, c, "MenuItem"), 10000)).is_number(); }, true},
    {"one_entry_more_at_making", [](Harness& h, Controller& c) { return made(h, c, "Menu", many(made(h, c, "MenuItem"), 10001)); }, kTooMany},
    {"one_entry_more_by_appending",
     [](Harness& h, Controller& c) {
       json item = made(h, c, "MenuItem");
       json menu = made(h, c, "Menu", many(item, 9999));
       EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", menu}, {"items", {item}}}).status, "ok");
       return call(h, c, "plugin:menu|insert", {{"rid", menu}, {"items", {item}}, {"position", 0}}).value;
     },
     kTooMany},
    // Submenus count each time they appear, at every menu above them.
    {"entries_through_a_submenu",
     [](Harness& h, Controller& c) {
       json sub = made(h, c, "Submenu", many(made(h, c, "MenuItem"), 4999));
       json bar = made(h, c, "Menu", {sub});
       EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", bar}, {"items", {sub}}}).status, "ok");  // 10000
       return call(h, c, "plugin:menu|append", {{"rid", sub}, {"items", {made(h, c, "MenuItem")}}}).value;
     },
     kTooMany},
    {"a_refused_change_changes_nothing",
     [](Harness& h, Controller& c) {
       json item = made(h, c, "MenuItem");
       json menu = made(h, c, "Menu", many(item, 10000));
       (void)call(h, c, "plugin:menu|append", {{"rid", menu}, {"items", {item}}});
       return json(call(h, c, "plugin:menu|items", {{"rid", menu}}).value.size());
     },
     10000},
    {"a_cycle_through_menus_above",
     [](Harness& h, Controller& c) {
       json inner = made(h, c, "Submenu", json::array());
       json middle = made(h, c, "Submenu", {inner, inner});
       json outer = made(h, c, "Submenu", {middle});
       return call(h, c, "plugin:menu|append", {{"rid", inner}, {"items", {outer}}}).value;
     },
     "a submenu cannot be put into itself"},
    {"the_page_budget",
     [](Harness& h, Controller& c) {
       (void)fill_budget(h, c, 1);
       EXPECT_TRUE(made(h, c, "MenuItem").is_number());
       return made(h, c, "MenuItem");
     },
     kPageFull},
    {"the_page_budget_by_appending",
     [](Harness& h, Controller& c) {
       std::vector<json> menus;
       json item = fill_budget(h, c, 0, &menus);
       EXPECT_EQ(call(h, c, "plugin:menu|remove_at", {{"rid", menus.back()}, {"position", 0}}).status, "ok");
       EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", menus.back()}, {"items", {item}}}).status, "ok");
       return call(h, c, "plugin:menu|append", {{"rid", menus.back()}, {"items", {item}}}).value;
     },
     kPageFull},
    // What the page lets go of is given back: a closed menu, and everything at a new page.
    {"closing_gives_the_budget_back",
     [](Harness& h, Controller& c) {
       std::vector<json> menus;
       (void)fill_budget(h, c, 0, &menus);
       EXPECT_EQ(made(h, c, "MenuItem"), kPageFull);
       EXPECT_EQ(call(h, c, "plugin:resources|close", {{"rid", menus[0]}}).status, "ok");
       return made(h, c, "MenuItem").is_number();
     },
     true},
    {"a_new_page_starts_afresh",
     [](Harness& h, Controller& c) {
       (void)fill_budget(h, c, 0);
       EXPECT_EQ(made(h, c, "MenuItem"), kPageFull);
       EXPECT_TRUE(c.navigate_page("main", kPageUrl).has_value());
       c.drain();
       return made(h, c, "Menu", many(made(h, c, "MenuItem"), 9999)).is_number();
     },
     true},
    {"create_default_counts_too",
     [](Harness& h, Controller& c) {
       (void)fill_budget(h, c, 20);  // the standard bar has more parts than that
       return call(h, c, "plugin:menu|create_default", json::object()).value;
     },
     kPageFull},
};

class MenuLimitCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MenuLimitCases, AnswerAsBounded) {
  with_menus([](Harness& h, Controller& c) { EXPECT_EQ(GetParam().build(h, c), GetParam().want); });
}

INSTANTIATE_TEST_SUITE_P(Bridge, MenuLimitCases, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
