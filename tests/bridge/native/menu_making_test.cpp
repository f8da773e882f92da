// "plugin:menu|new" and "plugin:menu|create_default": what the page's kind and options make,
// each refusal with its exact text, and the standard menu bar as a page gets it.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/native/menu_fixture.h"

namespace bridge::testing {
namespace {

using namespace menus;

// Refusals of menu|new, run by the shared test with the fixture in place, so "$item" and "$check"
// are real rids. Values are not converted: 1 is no boolean for enabled, and a handler must be a
// channel string like the fixture's "__CHANNEL__:41". The accelerator error names both the whole
// text and the part that failed. A rid that exists but belongs to a menu item is still refused as
// an icon.
const CommandCase kMakingCases[] = {
    {"unknown_kind",
     err("new", {{"kind", "Toolbar"}},
         "invalid args `kind` for command `new`: unknown kind \"Toolbar\", expected Menu, Submenu, MenuItem, Check, Icon or Predefined")},
    {"kind_missing",
     err("new", json::object(),
         "invalid args `kind` for command `new`: command new missing required key kind")},
    {"the_shells_own_ids", err("new", {{"kind", "Submenu"}, {"options", {{"id", "quorvane:help-menu"}}}},
                               "the id \"quorvane:help-menu\" is the shell's own")},
    {"bad_accelerator_at_making",
     err("new", {{"kind", "MenuItem"}, {"options", {{"text", "K"}, {"accelerator", "Hyper+K"}}}},
         "invalid accelerator \"Hyper+K\": \"Hyper\" is not a modifier")},
    {"option_of_the_wrong_type", err("new", {{"kind", "MenuItem"}, {"options", {{"enabled", 1}}}},
                                     "the option enabled must be a boolean")},
    {"unknown_predefined_item", err("new", {{"kind", "Predefined"}, {"options", {{"item", "Print"}}}},
                                    "unknown predefined item \"Print\"")},
    {"handler_is_no_channel",
     err("new", {{"kind", "MenuItem"}, {"handler", "save"}}, "the handler \"save\" is not a channel")},
    {"an_icon_that_is_no_image", err("new", {{"kind", "Icon"}, {"options", {{"icon", "$item"}}}},
                                     "The resource id $item is not an image.")},
    {"items_of_an_item_at_making",
     err("new", {{"kind", "MenuItem"}, {"options", {{"items", {"$check"}}}}},
         "only menus and submenus have items")},
};

// The suite's test body is in menu_module_test.cpp; this adds only the table, under a prefix that
// no other instantiation of the suite may use.
INSTANTIATE_TEST_SUITE_P(Making, MenuCommands, ::testing::ValuesIn(kMakingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page may not make an item with one of the shell's own ids, yet the bar made here contains
// them, as the lookup of "quorvane:window-menu" shows.
TEST(MenuModule, CreateDefaultGivesThePageTheStandardMenuBar) {
  AllowAll policy;
  Harness h(policy);
  add_menu_module(h);
  h.run([&](Controller& c) {
    Answer made = call(h, c, "plugin:menu|create_default", json::object());
    ASSERT_EQ(made.status, "ok") << made.value;
    EXPECT_EQ(made.value["kind"], "Menu");
    Answer submenus = call(h, c, "plugin:menu|items", {{"rid", made.value["rid"]}});
    std::vector<std::string> titles;
    // The items command answers only rid, id and kind for each entry, so every title takes a
    // second call.
    for (const json& submenu : submenus.value)
      titles.push_back(
          call(h, c, "plugin:menu|text", {{"rid", submenu["rid"]}}).value.get<std::string>());
    EXPECT_EQ(titles, (std::vector<std::string>{"Quorvane", "File", "Edit", "View", "Window", "Help"}));
    // get searches by id from the bar downwards and answers the same kind of reference as items
    // does.
    Answer window =
        call(h, c, "plugin:menu|get", {{"rid", made.value["rid"]}, {"id", "quorvane:window-menu"}});
    EXPECT_EQ(window.value["kind"], "Submenu");
    // Positions count from 0: submenu 2 is Edit, and its entry 4 must be Copy.
    Answer copy = call(h, c, "plugin:menu|items", {{"rid", submenus.value[2]["rid"]}});
    EXPECT_EQ(call(h, c, "plugin:menu|text", {{"rid", copy.value[4]["rid"]}}).value, "Copy");
    // Installed, it is the shell's own bar again: its items are system actions.
    ASSERT_EQ(call(h, c, "plugin:menu|set_as_app_menu", {{"rid", made.value["rid"]}}).status, "ok");
    // Entry 1 of the installed bar is File. Its first entry must arrive as a PredefinedItem; an
    // ordinary MenuItem would make std::get throw.
    const auto& file = std::get<platform::Submenu>(c.menu_bar()->menu.entries[1]);
    EXPECT_EQ(std::get<platform::PredefinedItem>(file.entries[0]).action,
              platform::PredefinedAction::CloseWindow);
  });
}

}  // namespace
}  // namespace bridge::testing
