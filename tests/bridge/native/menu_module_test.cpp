// "plugin:menu|...": page-built menus as resources of the calling webview, the commands that
// read and change them as one table of (command, arguments) and the result or the exact
// error. Making and installing have tests of their own (menu_making_test.cpp,
// menu_installing_test.cpp), which run their tables through the test here.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/native/menu_fixture.h"

namespace bridge::testing {
namespace menus {

// Runs one case from any of the tables: builds a harness with the menu module and the fixture's
// menus, sends the step and compares status and value exactly. Each case starts from a new
// harness, so a case that removes or closes something cannot affect the next one.
TEST_P(MenuCommands, AnswerTheResultOrTheExactError) {
  const CommandCase& test = GetParam();
  AllowAll policy;
  Harness h(policy);
  add_menu_module(h);
  h.run([&](Controller& c) {
    Fixture f = make_fixture(h, c);
    // The second step runs on the same menus as the first, which is how it sees the effect.
    // Failures are reported with EXPECT, so it also runs when the first step did not answer as
    // wanted. A case without one gives a null pointer, which is skipped.
    for (const Step* step : {&test.step, test.then ? &*test.then : nullptr}) {
      if (!step) continue;
      // "text" becomes "plugin:menu|text", while "plugin:resources|close" already has a bar sign
      // and is sent unchanged. This lets a case use another module's command.
      std::string identifier =
          step->command.find('|') == std::string::npos ? "plugin:menu|" + step->command : step->command;
      // Names are replaced only now, after the menus exist: if the item got rid 3, {"rid",
      // "$item"} is sent as the number 3, not as a string.
      Answer a = call(h, c, identifier, f.resolve(step->args));
      // An empty error text is what marks a step as one that should succeed, so a table cannot ask
      // for a failure with an empty message.
      if (step->error.empty()) {
        EXPECT_EQ(a.status, "ok") << identifier << ": " << a.value;
        // The wanted result goes through resolve as well, so a list of references written with
        // "$item" and "$check" is compared by the real rids.
        EXPECT_EQ(a.value, f.resolve(step->result)) << identifier;
      } else {
        EXPECT_EQ(a.status, "error") << identifier;
        // The text is wrapped as JSON so that resolve can work on it. With rid 5 for the bar, "The
        // resource id $bar has no text." becomes "The resource id 5 has no text.", and the
        // comparison covers the whole message.
        EXPECT_EQ(a.value, f.resolve(json(step->error))) << identifier;
      }
    }
  });
}

}  // namespace menus

namespace {

using namespace menus;

// The submenu's two entries as the fixture made them. It must stay above the table: objects of one
// source file are constructed from top to bottom, and the table copies this value while it is
// being built.
const json kFileItems = json::array({ref("$item", "save", "MenuItem"), ref("$check", "wrap", "Check")});

// The same item may stand in a menu more than once: prepending check to (item, check) gives check,
// item, check. Inserting at position 1 puts the new entry before the one there, giving item, item,
// check. Position 3 in a menu of two is an error for insert, but remove_at past the end answers
// null and changes nothing. A rid of 4000000000 is well formed and fails as unknown, while -1 is
// refused as an argument. Closing an item's rid makes later calls with it fail.
const CommandCase kCommandCases[] = {
    // Reading.
    {"text_of_an_item", ok("text", {{"rid", "$item"}}, "Save")},
    {"text_of_a_submenu", ok("text", {{"rid", "$sub"}}, "File")},
    {"text_of_a_predefined_item", ok("text", {{"rid", "$about"}}, "About")},
    {"a_menu_has_no_text", err("text", {{"rid", "$bar"}}, "The resource id $bar has no text.")},
    {"is_enabled", ok("is_enabled", {{"rid", "$item"}}, true)},
    {"is_checked", ok("is_checked", {{"rid", "$check"}}, true)},
    {"is_checked_of_a_plain_item",
     err("is_checked", {{"rid", "$item"}}, "The resource id $item is not a check item.")},
    {"items_of_the_bar", ok("items", {{"rid", "$bar"}}, json::array({ref("$sub", "file", "Submenu")}))},
    {"items_of_a_submenu", ok("items", {{"rid", "$sub"}}, kFileItems)},
    {"items_of_an_item",
     err("items", {{"rid", "$item"}}, "The resource id $item is not a menu or submenu.")},
    {"get_finds_nested_items",
     ok("get", {{"rid", "$bar"}, {"id", "wrap"}}, ref("$check", "wrap", "Check"))},
    {"get_finds_nothing", ok("get", {{"rid", "$bar"}, {"id", "nope"}}, nullptr)},
    {"unknown_rid", err("text", {{"rid", 4000000000u}}, "The resource id 4000000000 is invalid.")},
    {"an_image_is_no_menu",
     err("text", {{"rid", "$image"}}, "The resource id $image is not a menu or menu item.")},
    {"missing_rid", err("text", json::object(),
                        "invalid args `rid` for command `text`: command text missing required key rid")},
    {"negative_rid",
     err("text", {{"rid", -1}},
         "invalid args `rid` for command `text`: invalid value: -1, expected an integer in range")},
    // Changing.
    {"set_text", ok("set_text", {{"rid", "$item"}, {"text", "Save As"}}, nullptr),
     ok("text", {{"rid", "$item"}}, "Save As")},
    {"set_text_wrong_type",
     err("set_text", {{"rid", "$item"}, {"text", 5}},
         "invalid args `text` for command `set_text`: [json.exception.type_error.302] type must be string, but is number")},
    {"set_enabled", ok("set_enabled", {{"rid", "$sub"}, {"enabled", false}}, nullptr),
     ok("is_enabled", {{"rid", "$sub"}}, false)},
    {"set_enabled_wrong_type",
     err("set_enabled", {{"rid", "$item"}, {"enabled", "no"}},
         "invalid args `enabled` for command `set_enabled`: invalid type: string, expected a boolean")},
    {"set_checked", ok("set_checked", {{"rid", "$check"}, {"checked", false}}, nullptr),
     ok("is_checked", {{"rid", "$check"}}, false)},
    {"set_checked_of_a_plain_item", err("set_checked", {{"rid", "$item"}, {"checked", true}},
                                        "The resource id $item is not a check item.")},
    {"append", ok("append", {{"rid", "$sub"}, {"items", {"$about"}}}, nullptr),
     ok("items", {{"rid", "$sub"}},
        json::array({ref("$item", "save", "MenuItem"), ref("$check", "wrap", "Check"),
                     ref("$about", "about", "Predefined")}))},
    {"prepend", ok("prepend", {{"rid", "$sub"}, {"items", {"$check"}}}, nullptr),
     ok("items", {{"rid", "$sub"}},
        json::array({ref("$check", "wrap", "Check"), ref("$item", "save", "MenuItem"),
                     ref("$check", "wrap", "Check")}))},
    {"insert", ok("insert", {{"rid", "$sub"}, {"items", {"$item"}}, {"position", 1}}, nullptr),
     ok("items", {{"rid", "$sub"}},
        json::array({ref("$item", "save", "MenuItem"), ref("$item", "save", "MenuItem"),
                     ref("$check", "wrap", "Check")}))},
    {"insert_past_the_end", err("insert", {{"rid", "$sub"}, {"items", {"$about"}}, {"position", 3}},
                                "position 3 is past the end of the menu (2 items)")},
    {"a_menu_into_a_menu",
     err("append", {{"rid", "$sub"}, {"items", {"$bar"}}},
         "The resource id $bar is a menu; only submenus and items go into menus.")},
    {"a_submenu_into_itself",
     err("append", {{"rid", "$sub"}, {"items", {"$sub"}}}, "a submenu cannot be put into itself")},
    {"items_must_be_rids",
     err("append", {{"rid", "$sub"}, {"items", {"save"}}},
         "invalid args `items` for command `append`: invalid value: \"save\", expected a resource id")},
    {"remove", ok("remove", {{"rid", "$sub"}, {"item", "$item"}}, nullptr),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$check", "wrap", "Check")}))},
    {"remove_what_is_not_there",
     err("remove", {{"rid", "$bar"}, {"item", "$item"}}, "The resource id $item is not in this menu.")},
    {"remove_at", ok("remove_at", {{"rid", "$sub"}, {"position", 0}}, ref("$item", "save", "MenuItem")),
     ok("items", {{"rid", "$sub"}}, json::array({ref("$check", "wrap", "Check")}))},
    {"remove_at_past_the_end", ok("remove_at", {{"rid", "$sub"}, {"position", 2}}, nullptr),
     ok("items", {{"rid", "$sub"}}, kFileItems)},
    {"set_accelerator",
     ok("set_accelerator", {{"rid", "$item"}, {"accelerator", "Alt+Shift+1"}}, nullptr)},
    {"set_accelerator_off",
     ok("set_accelerator", {{"rid", "$item"}, {"accelerator", nullptr}}, nullptr)},
    {"bad_accelerator",
     err("set_accelerator", {{"rid", "$item"}, {"accelerator", "Ctrl+F11"}},
         "invalid accelerator \"Ctrl+F11\": the key \"F11\" is not a letter or a digit")},
    {"a_submenu_takes_no_accelerator",
     err("set_accelerator", {{"rid", "$sub"}, {"accelerator", "Ctrl+K"}},
         "The resource id $sub takes no accelerator.")},
    {"set_icon_of_a_plain_item", err("set_icon", {{"rid", "$item"}, {"icon", "$image"}},
                                     "The resource id $item is not an icon item.")},
    // Releasing.
    {"a_closed_item", ok("plugin:resources|close", {{"rid", "$item"}}, nullptr),
     err("text", {{"rid", "$item"}}, "The resource id $item is invalid.")},
};

// ValuesIn copies the table, and the lambda takes the test's name from the case, so a failure
// shows which row it was. Two rows with one name would clash.
INSTANTIATE_TEST_SUITE_P(Bridge, MenuCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
