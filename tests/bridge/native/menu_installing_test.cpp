// Installing page-built menus: as the menu bar, which follows their changes and goes with
// the page, or as a pop-up; activation reaching the page's channel and no other handler.

#include <algorithm>
#include <functional>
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

// Cases for the shared MenuCommands test, each run on fresh fixture menus. A position needs both x
// and y, and a window that does not exist is refused by name, for the menu bar as for a pop-up. In
// the expected errors "$sub" and "$item" stand for the digits of the rid.
const CommandCase kInstallingCases[] = {
    {"set_as_app_menu_of_a_submenu",
     err("set_as_app_menu", {{"rid", "$sub"}}, "The resource id $sub is not a menu.")},
    {"set_as_window_menu_of_no_window",
     err("set_as_window_menu", {{"rid", "$bar"}, {"window", "other"}}, "window not found: other")},
    {"windows_menu_for_nsapp_does_nothing_here",
     ok("set_as_windows_menu_for_nsapp", {{"rid", "$sub"}}, nullptr)},
    {"help_menu_for_nsapp_of_an_item", err("set_as_help_menu_for_nsapp", {{"rid", "$item"}},
                                           "The resource id $item is not a menu or submenu.")},
    {"popup_at_a_position", ok("popup", {{"rid", "$sub"}, {"at", {{"x", 10}, {"y", 20}}}}, nullptr)},
    {"popup_at_a_bad_position",
     err("popup", {{"rid", "$sub"}, {"at", {{"x", 10}}}},
         "invalid args `at` for command `popup`: expected an object with numbers x and y")},
    {"popup_in_no_window",
     err("popup", {{"rid", "$sub"}, {"window", "other"}}, "window not found: other")},
};

// The prefix keeps these apart from the Making and Bridge instantiations of the same suite. The
// case name becomes part of the test name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installing, MenuCommands, ::testing::ValuesIn(kInstallingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Installed, chosen, released -----------------------------------------------------------

struct Installed {
  // Both references point into with_installed_bar's frame, so nothing may keep an Installed after
  // the body returns.
  Harness& h;
  Controller& c;
  // Tests read rids with operator[], which adds a null entry for a name that is not there: a
  // misspelt name reaches the command as a null rid.
  Fixture f;
};

// Runs the body inside the harness with the fixture's bar already installed as the application
// menu. Each call has its own harness, so no bar or rid carries over between tests.
void with_installed_bar(const std::function<void(Installed&)>& body) {
  AllowAll policy;
  Harness h(policy);
  add_menu_module(h);
  h.run([&](Controller& c) {
    Installed installed{h, c, make_fixture(h, c)};
    Answer set = call(h, c, "plugin:menu|set_as_app_menu", {{"rid", installed.f.rids["bar"]}});
    // A failed ASSERT leaves only this lambda, which is enough here: the body is not run on a bar
    // that was never installed.
    ASSERT_EQ(set.status, "ok") << set.value;
    body(installed);
  });
}

TEST(MenuModule, SetAsAppMenuInstallsThePagesMenuAndFollowsItsChanges) {
  with_installed_bar([](Installed& t) {
    const auto& bar = t.c.menu_bar();
    ASSERT_TRUE(bar.has_value());
    ASSERT_EQ(bar->menu.entries.size(), 1u);
    // std::get throws if the entry is of another kind, so the type of each entry is tested along
    // with its content.
    const auto& file = std::get<platform::Submenu>(bar->menu.entries[0]);
    EXPECT_EQ(file.title, "File");
    ASSERT_EQ(file.entries.size(), 2u);
    const auto& save = std::get<platform::MenuItem>(file.entries[0]);
    EXPECT_EQ(save.text, "Save");
    // The fixture asks for "CmdOrCtrl+S"; the platform must get Super as the only modifier and the
    // key in lower case.
    EXPECT_EQ(save.accelerator,
              (platform::Accelerator{static_cast<unsigned>(platform::Modifier::Super), 's'}));
    EXPECT_EQ(std::get<platform::MenuItem>(file.entries[1]).checked, std::optional<bool>(true));

    // Only the text command is sent, with no second set_as_app_menu: the installed bar has to pick
    // the change up by itself.
    ASSERT_EQ(
        call(t.h, t.c, "plugin:menu|set_text", {{"rid", t.f.rids["item"]}, {"text", "Keep"}}).status,
        "ok");
    // The bar is read again from the controller, because a change may replace its entries and
    // leave the earlier references pointing at old ones.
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
    // The bar knows the item by an id worked out from its rid, not by the page's "save", so the
    // test must use the same function to choose it.
    const std::string save =
        modules::MenuModule::platform_id(t.f.rids["item"].get<platform::ResourceId>());
    ASSERT_TRUE(t.c.activate_menu_bar_item(save));
    ASSERT_TRUE(t.c.select_menu_item("show"));  // items of other menus
    ASSERT_TRUE(t.c.select_menu_item("save"));
    // Whatever the three choices left for the loop has to run before the handlers and scripts are
    // looked at.
    t.c.drain();
    EXPECT_EQ(app_wide, (std::vector<std::string>{save, "show", "save"}));
    // Two of the three choices concern an id "save", but just one script may carry it: the one for
    // the page's own item.
    EXPECT_EQ(t.h.scripts_with(t.c, "\"save\"").size(), 1u);
    EXPECT_TRUE(t.h.scripts_with(t.c, "\"show\"").empty());
    // If platform_id gave back the page's own id, the list would hold "save" twice; a count of 1
    // shows that the two ids differ.
    EXPECT_EQ(std::count_if(app_wide.begin(), app_wide.end(),
                            [](const std::string& id) { return id == "save"; }),
              1)
        << "only the other menu's";
  });
}

TEST(MenuModule, ACheckItemTogglesWhenChosen) {
  with_installed_bar([](Installed& t) {
    // The fixture makes this item checked, so one choice must turn it off. The page's state is
    // asked for through is_checked, and its channel is told once, under the item's own id "wrap".
    const std::string wrap =
        modules::MenuModule::platform_id(t.f.rids["check"].get<platform::ResourceId>());
    ASSERT_TRUE(t.c.activate_menu_bar_item(wrap));
    t.c.drain();
    EXPECT_EQ(call(t.h, t.c, "plugin:menu|is_checked", {{"rid", t.f.rids["check"]}}).value, false);
    EXPECT_EQ(t.h.scripts_with(t.c, "\"wrap\"").size(), 1u);
  });
}

// Titles of the top-level submenus in order. Entries of other kinds are skipped, and having no bar
// gives an empty list, which matches neither result the release tests want.
std::vector<std::string> bar_titles(Controller& c) {
  std::vector<std::string> titles;
  if (c.menu_bar())
    for (const auto& entry : c.menu_bar()->menu.entries)
      if (const auto* submenu = std::get_if<platform::Submenu>(&entry)) titles.push_back(submenu->title);
  return titles;
}

// Compared as a whole, so order counts as well as content.
const std::vector<std::string> kOwnBar{"Quorvane", "File", "Edit", "View", "Window", "Help"};

// A bar the page installed does not outlive the page or its rid: the application's own bar
// comes back. Letting go of one of its items only changes the page's bar.
enum class BarRelease { CloseItsRid, Reload, CloseAnItem, ReloadAndInstallAgain };
class PageBarRelease : public ::testing::TestWithParam<BarRelease> {};

TEST_P(PageBarRelease, BringsTheApplicationsOwnBarBack) {
  with_installed_bar([](Installed& t) {
    // Shows that the page's bar is in place first; otherwise finding the application's bar later
    // would prove nothing.
    ASSERT_EQ(bar_titles(t.c), std::vector<std::string>{"File"});
    std::vector<std::string> want = kOwnBar;
    // GetParam is a static member of the test class, so this lambda can call it without capturing
    // anything.
    switch (GetParam()) {
      case BarRelease::CloseItsRid:
        ASSERT_EQ(call(t.h, t.c, "plugin:resources|close", {{"rid", t.f.rids["bar"]}}).status, "ok");
        break;
      case BarRelease::Reload: ASSERT_TRUE(t.c.navigate_page("main", kPageUrl).has_value()); break;
      // The item sits inside File, so the top level keeps its one title and the page's bar must
      // stay.
      case BarRelease::CloseAnItem:
        ASSERT_EQ(call(t.h, t.c, "plugin:resources|close", {{"rid", t.f.rids["item"]}}).status, "ok");
        want = {"File"};
        break;
      case BarRelease::ReloadAndInstallAgain: {
        ASSERT_TRUE(t.c.navigate_page("main", kPageUrl).has_value());
        // The new page's bar goes in before the loop gets to the old one's release.
        Fixture again = make_fixture(t.h, t.c);
        // The rids come from the second fixture, since those in t.f were made by the page that is
        // gone. The old page's release is still waiting at this point and must not take this newer
        // bar down when it runs.
        ASSERT_EQ(call(t.h, t.c, "plugin:menu|set_as_window_menu", {{"rid", again.rids["bar"]}}).status,
                  "ok");
        want = {"File"};
        break;
      }
    }
    // The release is done by the loop, so the titles are read only after it has run.
    t.c.drain();
    EXPECT_EQ(bar_titles(t.c), want);
    // Matching titles are not enough: the restored bar must also name its window and help menus
    // again. With {"File"} wanted, the page's bar is still there and this is skipped.
    if (want == kOwnBar) {
      EXPECT_EQ(t.c.menu_bar()->window_menu_id, config::kWindowMenuId);
      EXPECT_EQ(t.c.menu_bar()->help_menu_id, config::kHelpMenuId);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, PageBarRelease,
                         ::testing::Values(BarRelease::CloseItsRid, BarRelease::Reload,
                                           BarRelease::CloseAnItem, BarRelease::ReloadAndInstallAgain),
                         [](const auto& info) {
                           // Without names of their own the tests would be numbered by position,
                           // and a new value in the list could shift them. A value added to
                           // BarRelease needs a case here too.
                           switch (info.param) {
                             case BarRelease::CloseItsRid: return std::string("CloseItsRid");
                             case BarRelease::Reload: return std::string("Reload");
                             case BarRelease::CloseAnItem: return std::string("CloseAnItem");
                             case BarRelease::ReloadAndInstallAgain:
                               return std::string("ReloadAndInstallAgain");
                           }
                           // Reached only by a value outside the cases above; it lets each path of
                           // the lambda return a string.
                           return std::string();
                         });

// An icon item carries a copy of its picture to the platform: closing the image's rid
// leaves it, set_icon replaces or removes it, and the installed bar shows each change.
TEST(MenuModule, IconItemsCarryTheirPictureToTheBar) {
  with_installed_bar([](Installed& t) {
    Answer icon = call(t.h, t.c, "plugin:menu|new",
                       {{"kind", "Icon"},
                        {"options", {{"id", "pic"}, {"text", "Picture"}, {"icon", t.f.rids["image"]}}}});
    ASSERT_EQ(icon.status, "ok") << icon.value;
    // The submenu already holds item and check at 0 and 1, so the icon item lands at 2, the index
    // that shown() reads.
    ASSERT_EQ(call(t.h, t.c, "plugin:menu|append",
                   {{"rid", t.f.rids["sub"]}, {"items", {icon.value["rid"]}}})
                  .status,
              "ok");
    // The image is closed before the picture is first looked at, so what the bar shows cannot
    // depend on its rid.
    ASSERT_EQ(call(t.h, t.c, "plugin:resources|close", {{"rid", t.f.rids["image"]}}).status, "ok");
    // Goes back to the controller at each call, so every check sees the bar as the latest command
    // left it.
    auto shown = [&] {
      return std::get<platform::MenuItem>(
          std::get<platform::Submenu>(t.c.menu_bar()->menu.entries[0]).entries[2]);
    };
    ASSERT_TRUE(shown().icon.has_value());
    EXPECT_EQ(shown().icon->width(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(shown().icon->rgba().begin(), shown().icon->rgba().end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // 2 * 3 pixels of four bytes make 24 values. The new size differs from the first picture's 1
    // by 1, so a height of 3 can come only from the replacement.
    Answer bigger = call(t.h, t.c, "plugin:image|new",
                         {{"rgba", std::vector<int>(2 * 3 * 4, 9)}, {"width", 2}, {"height", 3}});
    ASSERT_EQ(call(t.h, t.c, "plugin:menu|set_icon",
                   {{"rid", icon.value["rid"]}, {"icon", bigger.value}})
                  .status,
              "ok");
    EXPECT_EQ(shown().icon->height(), 3u);
    // A JSON null takes the picture away but leaves the item in its place.
    ASSERT_EQ(
        call(t.h, t.c, "plugin:menu|set_icon", {{"rid", icon.value["rid"]}, {"icon", nullptr}}).status,
        "ok");
    EXPECT_FALSE(shown().icon.has_value());
  });
}

// No window is named in the call, so the pop-up must be recorded for "main", the page's own
// window, at the position given and with both entries of File.
TEST(MenuModule, PopupShowsTheMenuInTheCallingWindow) {
  AllowAll policy;
  Harness h(policy);
  add_menu_module(h);
  h.run([&](Controller& c) {
    Fixture f = make_fixture(h, c);
    ASSERT_EQ(
        call(h, c, "plugin:menu|popup", {{"rid", f.rids["sub"]}, {"at", {{"x", 10}, {"y", 20}}}}).status,
        "ok");
    auto popups = c.popups("main");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].at, (platform::LogicalPosition{10, 20}));
    EXPECT_EQ(popups[0].menu.entries.size(), 2u);
  });
}

}  // namespace
}  // namespace bridge::testing
