/*
 * Checks the tray icon through whole runs of the program on the headless backend. A test queues
 * steps with after_setup, starts the run, and afterwards reads the controller for window requests,
 * evaluated scripts and the clean-up count. Steps run in the order they were queued, and a tray
 * selection made in one step is handled before the next step begins, so effects are read in a
 * later step or after the run. A run goes on until something quits it, which is why the last step
 * is usually a quit from the application menu.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_shell_embedded.h"
#include "resources/resources.h"
#include "shell/setup.h"
#include "tests/shell/test_support.h"

namespace shell {
namespace {

using platform::headless::Backend;
using platform::headless::Controller;
using platform::headless::Fault;
using platform::headless::WindowAction;
using platform::headless::WindowRequest;
using testing_support::desktop;
using testing_support::Outcome;
using testing_support::run_shell;

// ----- What is built ------------------------------------------------------------------------

TEST(TrayIcon, IsBuiltWithTheNineEntriesTheTemplateIconAndTheTooltip) {
  Backend backend(desktop());
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  ASSERT_EQ(run_shell(backend).status, 0);
  // The controller keeps a tray's record after clean-up, with `present` false, so its settings can
  // still be read once the run is over.
  ASSERT_EQ(backend.controller().trays().size(), 1u);
  const platform::TrayIconSpec& tray = backend.controller().trays()[0].settings;

  // The last two fields are the same for all six items, so the comparison below also fails if the
  // program builds an item with other values there.
  auto item = [](const char* id, const char* text) {
    return platform::MenuEntry{platform::MenuItem{id, text, true, std::nullopt}};
  };
  // Order counts, because the vectors are compared element by element: six items and three
  // separators make the nine entries.
  const std::vector<platform::MenuEntry> expected = {
      item("show", "Show Quorvane"),     platform::Separator{},      item("sorvik", "Start Sorvik"),
      item("ondrel", "Open Ondrel"),     item("library", "Library"), platform::Separator{},
      item("account", "Manage Account"), platform::Separator{},      item("quit", "Quit Quorvane"),
  };
  EXPECT_EQ(tray.menu.entries, expected);
  EXPECT_TRUE(tray.icon_is_template);
  // The desktop colours it to its panel: the icon theme's symbolic icon of this name.
  EXPECT_EQ(tray.symbolic_icon_name, "com.quorvane.desktop-tray-symbolic");
  EXPECT_EQ(tray.tooltip, "Quorvane");
  EXPECT_EQ(tray.icon.width(), 54u);
  EXPECT_EQ(tray.icon.height(), 36u);
  ASSERT_EQ(tray.icon.rgba().size(), 54u * 36u * 4u);
  // A template image: only alpha counts, so the emblem must be in it.
  bool opaque = false, transparent = false;
  // Alpha is the fourth byte of each pixel, so the loop reads bytes 3, 7, 11 and so on up to 7775
  // of the 7776. Finding both 255 and 0 rules out a solid block as well as an empty image.
  for (std::size_t i = 3; i < tray.icon.rgba().size(); i += 4) {
    opaque = opaque || tray.icon.rgba()[i] == 255;
    transparent = transparent || tray.icon.rgba()[i] == 0;
  }
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(transparent);
}

// ----- Handling selections ------------------------------------------------------------------

// What the page of the main window is given for a section: the navigation function of
// tray_navigation.js, called with the section's path.
std::string navigation(std::string_view path) {
  // The trailing newlines go so that the argument list follows the function text directly. The
  // text must hold something other than newlines, since back() needs a non-empty string.
  std::string function(shell::embedded::tray_navigation_js_text());
  while (function.back() == '\n') function.pop_back();
  // The path is put between the quotes unescaped, so it must contain no quote or backslash. For
  // "/library" the script ends in ("/library"); and has to match the evaluated one character for
  // character.
  return function + "(\"" + std::string(path) + "\");";
}

struct SelectionCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
  // and digits.
  const char* name;
  std::string id;
  std::vector<WindowRequest> expected_requests;  // after placement
  std::vector<std::string> expected_scripts;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const SelectionCase& test, std::ostream* out) { *out << test.name; }

// Has to stay above kSelectionCases, which copies it: objects in one file are initialised in the
// order they are defined.
const std::vector<WindowRequest> kForward = {WindowAction::Show, WindowAction::SetFocus};

class TraySelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(TraySelection, ActsOnTheMainWindow) {
  const SelectionCase& test = GetParam();
  Backend backend(desktop());
  std::size_t placement_requests = 0;
  bool visible = false, focused = false;
  backend.after_setup([&](Controller& c) {
    placement_requests = c.requests("main").size();
    // Starting from a hidden window means that being visible later can only come from the
    // selection. The hide itself adds no request, as the cases that expect an empty list show.
    ASSERT_TRUE(c.hide_window("main").has_value());
    c.select_tray_item(0, test.id);
  });
  // The window's state is read in a step of its own, after the selection has been handled and
  // before the quit takes the window away.
  backend.after_setup([&](Controller& c) {
    visible = c.app().get_window("main")->is_visible().value();
    focused = c.app().get_window("main")->is_focused().value();
    c.quit_from_app_menu();
  });
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  const Controller& c = backend.controller();
  std::vector<WindowRequest> requests = c.requests("main");
  // Guards the iterator arithmetic below: with 2 placement requests and 4 in all, the last 2 are
  // compared.
  ASSERT_GE(requests.size(), placement_requests);
  EXPECT_EQ(std::vector<WindowRequest>(requests.begin() + placement_requests, requests.end()),
            test.expected_requests);
  EXPECT_EQ(c.evaluated_scripts("main"), test.expected_scripts);
  // An id that expects no requests must leave the window as the first step left it, hidden and
  // unfocused.
  bool brought_forward = !test.expected_requests.empty();
  EXPECT_EQ(visible, brought_forward);
  EXPECT_EQ(focused, brought_forward);
  EXPECT_EQ(c.cleanup_count(), 1);
}

const SelectionCase kSelectionCases[] = {
    {"Show", "show", kForward, {}},
    {"Sorvik", "sorvik", kForward, {navigation("/sorvik")}},
    {"Ondrel", "ondrel", kForward, {navigation("/ondrel")}},
    {"Library", "library", kForward, {navigation("/library")}},
    {"Account", "account", kForward, {navigation("/account")}},
    {"UnknownId", "preferences", {}, {}},
    {"IdsAreCaseSensitive", "Show", {}, {}},
    {"EmptyId", "", {}, {}},
};
// The prefix puts these cases in the suite Shell/TraySelection, apart from the plain TraySelection
// tests, which use another fixture; GoogleTest rejects two fixtures in one suite.
INSTANTIATE_TEST_SUITE_P(Shell, TraySelection, testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraySelection, ASectionItemNavigatesAgainWhenChosenTwice) {
  Backend backend(desktop());
  backend.after_setup([](Controller& c) {
    c.select_tray_item(0, "library");
    c.select_tray_item(0, "library");
  });
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  ASSERT_EQ(run_shell(backend).status, 0);
  EXPECT_EQ(backend.controller().evaluated_scripts("main"),
            (std::vector<std::string>{navigation("/library"), navigation("/library")}));
}

TEST(TraySelection, FailingShowAndFocusDoNotStopTheNavigation) {
  // Both window calls fail in this run, yet the script is still evaluated and nothing is written
  // to the error stream.
  Backend backend({.monitors = desktop().monitors, .faults = {Fault::Show, Fault::SetFocus}});
  backend.after_setup([](Controller& c) { c.select_tray_item(0, "ondrel"); });
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(backend.controller().evaluated_scripts("main"),
            std::vector<std::string>{navigation("/ondrel")});
}

// The tray's ids chosen in any other menu (the menu bar's, a page's) are not the tray's: the
// application-wide menu handlers see them, the tray's handler never does.
TEST(TraySelection, OtherMenusSelectionsNeverReachIt) {
  Backend backend(desktop());
  std::size_t placement_requests = 0;
  std::vector<std::string> app_wide;
  backend.after_setup([&](Controller& c) {
    placement_requests = c.requests("main").size();
    c.app().on_menu_event([&](platform::App&, const std::string& id) { app_wide.push_back(id); });
    for (const char* id : {"show", "library", "quit"}) c.select_menu_item(id);
  });
  // Stays false if the "quit" above ends the run, because the step that sets it would then never
  // be reached.
  bool running = false;
  backend.after_setup([&](Controller& c) {
    running = c.cleanup_count() == 0;
    c.quit_from_app_menu();
  });
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_TRUE(running) << "an app-wide \"quit\" quit the program";
  EXPECT_EQ(app_wide, (std::vector<std::string>{"show", "library", "quit"}));
  const Controller& c = backend.controller();
  EXPECT_EQ(c.requests("main").size(), placement_requests);
  EXPECT_TRUE(c.evaluated_scripts("main").empty());
}

// The main window gone (another window keeps the run alive): only quit still acts.
TEST(TraySelection, WithoutTheMainWindowOnlyQuitActs) {
  Backend backend(desktop());
  // The setup routine is run directly with a configuration built here, since the test needs a
  // second window.
  backend.set_setup(setup);
  backend.after_setup([](Controller& c) {
    ASSERT_TRUE(c.app().get_window("main")->destroy().has_value());
    for (const char* id : {"show", "sorvik", "ondrel", "library", "account"}) c.select_tray_item(0, id);
  });
  backend.after_setup([](Controller& c) {
    EXPECT_TRUE(c.window_alive("other"));
    EXPECT_EQ(c.cleanup_count(), 0);
    c.select_tray_item(0, "quit");
  });
  platform::AppConfig config;
  platform::WindowSpec main, other;
  other.options.label = "other";
  config.windows = {main, other};
  ASSERT_EQ(backend.run(config).value(), 0);
  const Controller& c = backend.controller();
  EXPECT_TRUE(c.evaluated_scripts("main").empty());
  EXPECT_TRUE(c.evaluated_scripts("other").empty());
  EXPECT_TRUE(c.requests("other").empty());
  EXPECT_EQ(c.cleanup_count(), 1);
}

// ----- Quit ---------------------------------------------------------------------------------

TEST(TrayQuit, ExitsWithZeroAfterTheHandlerHasReturnedAndCleansUpOnce) {
  Backend backend(desktop());
  // These start at values the checks reject, so the test fails if the posted function never runs.
  bool window_alive_after_handler = false;
  int cleanups_after_handler = -1;
  bool tray_present_after_handler = false;
  backend.after_setup([&](Controller& c) {
    c.select_tray_item(0, "quit");
    // Queued after the selection, so it runs right after the handler has returned.
    ASSERT_TRUE(c.app().post([&] {
      window_alive_after_handler = c.window_alive("main");
      cleanups_after_handler = c.cleanup_count();
      tray_present_after_handler = c.trays()[0].present;
    }));
  });
  bool later_step_ran = false;
  backend.after_setup([&](Controller&) { later_step_ran = true; });
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_TRUE(window_alive_after_handler);
  EXPECT_EQ(cleanups_after_handler, 0);
  EXPECT_TRUE(tray_present_after_handler);
  EXPECT_FALSE(later_step_ran);
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
  EXPECT_FALSE(backend.controller().trays()[0].present);
}

TEST(TrayQuit, WhenTheLoopTakesNoMoreRequestsCleansUpAndExitsWithZero) {
  Backend backend(desktop());
  backend.after_setup([](Controller& c) {
    // The selection must come before the stop to get into the queue at all. No other step quits,
    // so the run can end only through the tray's handler.
    c.select_tray_item(0, "quit");
    c.stop_accepting_work();  // the selection is queued; the exit request will be refused
  });
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
  EXPECT_FALSE(backend.controller().trays()[0].present);
}

}  // namespace
}  // namespace shell
