// The standard menu bar as start-up installs it, on the headless backend.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_menu.h"
#include "tests/shell/test_support.h"

namespace shell {
namespace {

using platform::headless::Backend;
using platform::headless::Controller;
using testing_support::desktop;
using testing_support::Outcome;
using testing_support::run_shell;

// Looks one level deep, so items in a submenu of a submenu are not collected. `std::get` throws if
// a top-level entry is not a submenu. The pointers refer into `bar`, which must outlive them.
std::vector<const platform::PredefinedItem*> predefined_items(const platform::MenuBar& bar) {
  std::vector<const platform::PredefinedItem*> items;
  for (const auto& entry : bar.menu.entries)
    for (const auto& inner : std::get<platform::Submenu>(entry).entries)
      if (const auto* item = std::get_if<platform::PredefinedItem>(&inner)) items.push_back(item);
  return items;
}

// Reads the menu from the configuration the backend was given, then checks that the installed bar
// equals it.
TEST(AppMenu, IsInstalledBeforeTheWindowsWithTheSixSubmenus) {
  Backend backend(desktop());
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  Outcome outcome = run_shell(backend);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const auto& bar = backend.controller().config().menu;
  ASSERT_TRUE(bar.has_value()) << "the builder got no menu bar with its configuration";
  EXPECT_EQ(backend.controller().menu_bar(), bar);
  std::vector<std::string> titles;
  for (const auto& entry : bar->menu.entries) titles.push_back(std::get<platform::Submenu>(entry).title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Quorvane", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(bar->window_menu_id, std::optional<std::string>(config::kWindowMenuId));
  EXPECT_EQ(bar->help_menu_id, std::optional<std::string>(config::kHelpMenuId));
}

// Every item performs its system action; none is a menu event, so no menu handler ever
// sees one.
TEST(AppMenu, ItemsPerformTheirActionsAndReachNoMenuHandler) {
  Backend backend(desktop());
  std::vector<std::string> selections;
  std::vector<platform::PredefinedAction> expected;
  // The handler is registered before the first activation, so a selection sent by any of these
  // items would be caught.
  backend.after_setup([&](Controller& c) {
    c.app().on_menu_event([&](platform::App&, const std::string& id) { selections.push_back(id); });
    for (const auto* item : predefined_items(*c.menu_bar())) {
      // Quit would end the run in the middle of the loop; the test below covers it.
      if (item->action == platform::PredefinedAction::Quit) continue;
      expected.push_back(item->action);
      EXPECT_TRUE(c.activate_menu_bar_item(item->id)) << item->text;
    }
  });
  // Ends the run from a second callback, registered after the one that activates the items.
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  Outcome outcome = run_shell(backend);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  // `expected` is built from the bar itself, so a lost item would shorten both lists alike; the
  // fixed count catches that.
  EXPECT_EQ(expected.size(), 15u);  // Close Window is in File and in Window
  // Compares order too. `quit_from_app_menu` must add no entry here, or the lists would differ.
  EXPECT_EQ(backend.controller().performed_actions(), expected);
  EXPECT_TRUE(selections.empty());
  EXPECT_TRUE(backend.controller().evaluated_scripts("main").empty());
}

// Nothing else asks this run to quit, so the menu item itself has to end it. The loop does not
// stop at the first match, so the single Quit expected among the performed actions also shows that
// the bar holds just one such item.
TEST(AppMenu, QuitEndsTheRunWithStatusZeroAfterOneCleanUp) {
  Backend backend(desktop());
  backend.after_setup([](Controller& c) {
    for (const auto* item : predefined_items(*c.menu_bar())) {
      if (item->action == platform::PredefinedAction::Quit) {
        EXPECT_TRUE(c.activate_menu_bar_item(item->id));
      }
    }
  });
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
  EXPECT_EQ(backend.controller().performed_actions(),
            std::vector<platform::PredefinedAction>{platform::PredefinedAction::Quit});
}

}  // namespace
}  // namespace shell
