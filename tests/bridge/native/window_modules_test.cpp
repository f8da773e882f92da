// The app, window and webview modules on a headless desktop of known layout: two monitors, a
// resizable main window and a fixed-size tool window.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/modules/app_module.h"
#include "bridge/modules/webview_module.h"
#include "bridge/modules/window_module.h"
#include "bridge/names.h"
#include "platform/headless/backend.h"
#include "platform/headless/engine.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using nlohmann::json;
using platform::headless::Controller;
using platform::headless::WindowAction;
using platform::headless::WindowRequest;

// Calls bridge commands against a headless desktop and checks their replies, the requests windows
// receive and the listener state left behind. Each test builds its own Desktop, which wires the
// modules to a Bridge and installs it on the backend; Desktop::run then starts the event loop,
// runs the test body inside it once setup is done, and requests exit. Two tables drive the
// parameterised tests, one for replies and one for window actions, while the remaining tests cover
// sequences in which an earlier call changes what a later one does. Expected values in the tables
// depend on the monitor layout and window options set up here.
platform::Monitor wide_monitor() { return {"DP-1", {2560, 1440}, {0, 0}, 2.0, {{0, 50}, {2560, 1390}}}; }
// Starts at x 2560, exactly where the wide monitor ends, and spans to 4480. The point (2600.5, 10)
// therefore falls on this monitor, while (-5, 0) lies left of both and must give null. The missing
// name is deliberate input: it has to come back as a JSON null.
platform::Monitor side_monitor() {
  return {std::nullopt, {1920, 1080}, {2560, 0}, 1.0, {{2560, 0}, {1920, 1040}}};
}

// A bridge with the three modules, the way the program wires them, on a headless desktop.
struct Desktop {
  // All modules are added before install, and install comes before run starts the loop. A failed
  // install is recorded with EXPECT because a fatal gtest assertion returns from its function with
  // a void expression, which a constructor does not allow.
  Desktop()
      : backend(platform::headless::Options{.monitors = {wide_monitor(), side_monitor()}}),
        bridge(std::make_unique<Bridge>(policy, kKey, "localhost")) {
    add_bridge_modules(*bridge);
    bridge->add_module(app);
    bridge->add_module(std::make_shared<modules::WindowModule>());
    bridge->add_module(std::make_shared<modules::WebviewModule>());
    EXPECT_TRUE(bridge->install(backend).has_value());
  }
  // The destructor body runs before any member is destroyed, so the bridge detaches while the
  // backend, the app module and the policy still exist.
  ~Desktop() { bridge->detach(); }

  // Blocks until the loop has ended, so results captured by reference in the body are complete
  // when this returns. The body runs on the loop's own callback, with both windows already
  // configured.
  void run(std::function<void(Controller&)> body) {
    backend.after_setup([body = std::move(body)](Controller& c) {
      // A failed ASSERT inside the body returns from the body alone, so the exit request below is
      // still reached and the loop ends instead of hanging.
      body(c);
      (void)c.app().request_exit(0);
    });
    platform::AppConfig config;
    platform::WindowOptions main;
    main.label = "main";
    main.title = "Quorvane";
    main.x = 100;
    main.y = 50;
    main.width = 800;
    main.height = 600;
    // The tool window leaves its theme unset and is expected to report light, so the two theme
    // cases can tell the windows apart.
    main.theme = platform::WindowTheme::Dark;
    platform::WindowOptions tool;
    // Without a position of its own, the tool window is still expected on the 2x monitor: its
    // logical 300x200 is reported as physical 600x400.
    tool.label = "tool";
    tool.title = "Tool";
    tool.width = 300;
    tool.height = 200;
    // This is what makes a maximize toggle on the tool window a no-op in the action table.
    tool.resizable = false;
    // Keeps the focus on main, which the IsFocused and IsFocusedOther cases rely on.
    tool.focus = false;
    // The order matters: get_all_windows and get_all_webviews are expected to list main before
    // tool. Each window's label also serves as the label of its webview.
    config.windows = {{main, kPageUrl}, {tool, kPageUrl}};
    auto ended = backend.run(std::move(config));
    // Fatal, because reading the value of a failed result below would be meaningless; the error
    // text is printed instead.
    ASSERT_TRUE(ended.has_value()) << ended.error().message;
    EXPECT_EQ(ended.value(), 0);
  }

  // Members are initialised in declaration order, whatever the constructor's list says, so policy,
  // backend and app must stay above bridge: the bridge is constructed with the policy and
  // destroyed before the other three.
  AllowAll policy;
  platform::headless::Backend backend;
  // Held here as well as by the bridge, since the listener test reads the module's listener table
  // directly.
  std::shared_ptr<modules::AppModule> app = std::make_shared<modules::AppModule>(
      modules::PackageIdentity{"Quorvane", "1.0.0", "com.quorvane.desktop"});
  std::unique_ptr<Bridge> bridge;
};

// Must stay above the query table, which copies it: globals in one source file are initialised
// from top to bottom, and a later definition would be copied before it was parsed.
const json kWide = json::parse(R"({"name":"DP-1","size":{"width":2560,"height":1440},
    "position":{"x":0,"y":0},"scaleFactor":2.0,
    "workArea":{"position":{"x":0,"y":50},"size":{"width":2560,"height":1390}}})");
const json kSide = json::parse(R"({"name":null,"size":{"width":1920,"height":1080},
    "position":{"x":2560,"y":0},"scaleFactor":1.0,
    "workArea":{"position":{"x":2560,"y":0},"size":{"width":1920,"height":1040}}})");

// One command call and the exact reply it must produce.
struct QueryCase {
  // Becomes the last part of the test name, as in Bridge/WindowModules.Replies/ScaleFactor, so it
  // must be unique in the table and hold only letters, digits and underscores.
  const char* name;
  std::string identifier;
  // JSON text, parsed when the test runs. Leaving out the label addresses the calling window,
  // which is main.
  std::string payload;
  std::string status;
  // The result when status is "ok", or the full error text when it is "error". A braced list of
  // pairs that each start with a string becomes a JSON object, so {{"x", 0}, {"y", 0}} means
  // {"x":0,"y":0}; plain lists are spelled json::array.
  json expected;
};

// Main: logical 800x600 at (100, 50) on the 2x monitor, so physical 1600x1200 at (200, 100).
const QueryCase kQueries[] = {
    {"AvailableMonitors", "plugin:window|available_monitors", "{}", "ok", json::array({kWide, kSide})},
    {"CurrentMonitor", "plugin:window|current_monitor", "{}", "ok", kWide},
    {"PrimaryMonitor", "plugin:window|primary_monitor", "{}", "ok", kWide},
    {"MonitorFromPoint", "plugin:window|monitor_from_point", R"({"x":2600.5,"y":10})", "ok", kSide},
    {"MonitorFromPointOutside", "plugin:window|monitor_from_point", R"({"x":-5,"y":0})", "ok", nullptr},
    {"CursorPosition", "plugin:window|cursor_position", "{}", "ok", {{"x", 0}, {"y", 0}}},
    {"ScaleFactor", "plugin:window|scale_factor", "{}", "ok", 2.0},
    {"InnerPosition", "plugin:window|inner_position", "{}", "ok", {{"x", 200}, {"y", 100}}},
    {"OuterPosition", "plugin:window|outer_position", "{}", "ok", {{"x", 200}, {"y", 100}}},
    {"InnerSize", "plugin:window|inner_size", "{}", "ok", {{"width", 1600}, {"height", 1200}}},
    {"OuterSize", "plugin:window|outer_size", "{}", "ok", {{"width", 1600}, {"height", 1200}}},
    {"Title", "plugin:window|title", "{}", "ok", "Quorvane"},
    {"TitleOfEmptyLabelIsTheCaller", "plugin:window|title", R"({"label":""})", "ok", "Quorvane"},
    {"TitleOfNullLabelIsTheCaller", "plugin:window|title", R"({"label":null})", "ok", "Quorvane"},
    {"TitleOfOtherWindow", "plugin:window|title", R"({"label":"tool"})", "ok", "Tool"},
    {"ThemeDark", "plugin:window|theme", "{}", "ok", "dark"},
    {"ThemeLight", "plugin:window|theme", R"({"label":"tool"})", "ok", "light"},
    {"SizeOfOtherWindow",
     "plugin:window|inner_size",
     R"({"label":"tool"})",
     "ok",
     {{"width", 600}, {"height", 400}}},
    {"IsResizable", "plugin:window|is_resizable", "{}", "ok", true},
    {"IsResizableOther", "plugin:window|is_resizable", R"({"label":"tool"})", "ok", false},
    {"IsFocused", "plugin:window|is_focused", "{}", "ok", true},
    {"IsFocusedOther", "plugin:window|is_focused", R"({"label":"tool"})", "ok", false},
    {"IsVisible", "plugin:window|is_visible", "{}", "ok", true},
    {"IsMaximized", "plugin:window|is_maximized", "{}", "ok", false},
    {"IsMinimized", "plugin:window|is_minimized", "{}", "ok", false},
    {"IsFullscreen", "plugin:window|is_fullscreen", "{}", "ok", false},
    {"IsDecorated", "plugin:window|is_decorated", "{}", "ok", true},
    {"IsClosable", "plugin:window|is_closable", "{}", "ok", true},
    {"IsMaximizable", "plugin:window|is_maximizable", "{}", "ok", true},
    {"IsMinimizable", "plugin:window|is_minimizable", "{}", "ok", true},
    {"IsAlwaysOnTop", "plugin:window|is_always_on_top", "{}", "ok", false},
    {"IsEnabled", "plugin:window|is_enabled", "{}", "ok", true},
    {"AllWindows", "plugin:window|get_all_windows", "{}", "ok", json::array({"main", "tool"})},
    {"AllWebviews", "plugin:webview|get_all_webviews", "{}", "ok",
     json::parse(R"([{"label":"main","windowLabel":"main"},{"label":"tool","windowLabel":"tool"}])")},
    {"WebviewPosition", "plugin:webview|webview_position", "{}", "ok", {{"x", 0}, {"y", 0}}},
    {"WebviewSize", "plugin:webview|webview_size", "{}", "ok", {{"width", 1600}, {"height", 1200}}},
    {"WebviewSizeOfOther",
     "plugin:webview|webview_size",
     R"({"label":"tool"})",
     "ok",
     {{"width", 600}, {"height", 400}}},
    {"AppName", "plugin:app|name", "{}", "ok", "Quorvane"},
    {"AppVersion", "plugin:app|version", "{}", "ok", "1.0.0"},
    {"AppIdentifier", "plugin:app|identifier", "{}", "ok", "com.quorvane.desktop"},
    {"RuntimeVersion", "plugin:app|runtime_version", "{}", "ok", "1.0.0"},
    {"BundleType", "plugin:app|bundle_type", "{}", "ok", nullptr},

    // Unknown labels.
    {"UnknownWindowQuery", "plugin:window|title", R"({"label":"ghost"})", "error", "window not found"},
    {"UnknownWindowMonitor", "plugin:window|current_monitor", R"({"label":"ghost"})", "error",
     "window not found"},
    {"UnknownWindowDrag", "plugin:window|start_dragging", R"({"label":"ghost"})", "error",
     "window not found"},
    {"UnknownWindowToggle", "plugin:window|internal_toggle_maximize", R"({"label":"ghost"})", "error",
     "window not found"},
    {"UnknownWindowFocus", "plugin:window|set_focus", R"({"label":"ghost"})", "error",
     "window not found"},
    {"UnknownWebview", "plugin:webview|webview_size", R"({"label":"ghost"})", "error",
     "webview not found"},

    // Argument errors.
    {"LabelNotText", "plugin:window|title", R"({"label":5})", "error",
     "invalid args `label` for command `title`: [json.exception.type_error.302] type must be string, but is "
     "number"},
    {"DragLabelNotText", "plugin:window|start_dragging", R"({"label":true})", "error",
     "invalid args `label` for command `start_dragging`: [json.exception.type_error.302] type must be string, "
     "but is boolean"},
    {"WebviewLabelNotText", "plugin:webview|webview_position", R"({"label":[]})", "error",
     "invalid args `label` for command `webview_position`: [json.exception.type_error.302] type must be "
     "string, but is array"},
    {"PointNotNumber", "plugin:window|monitor_from_point", R"({"x":"1","y":0})", "error",
     "invalid args `x` for command `monitor_from_point`: [json.exception.type_error.302] type must be "
     "number, but is string"},
    {"PointMissing", "plugin:window|monitor_from_point", R"({"x":1})", "error",
     "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"},
    {"ListenerBadEvent", "plugin:app|register_listener", R"({"event":"a b","handler":1})", "error",
     "invalid args `event` for command `register_listener`: Event name must include only alphanumeric "
     "characters, `-`, `/`, `:` and `_`."},
    {"ListenerNegativeHandler", "plugin:app|register_listener", R"({"event":"ready","handler":-1})",
     "error",
     "invalid args `handler` for command `register_listener`: invalid value: -1, expected an integer in "
     "range"},
    {"ListenerMissingId", "plugin:app|remove_listener", R"({"event":"ready"})", "error",
     "invalid args `id` for command `remove_listener`: command remove_listener missing required key id"},
};

class WindowModules : public ::testing::TestWithParam<QueryCase> {};

// A fresh Desktop per case keeps one command's effects out of the next case.
TEST_P(WindowModules, Replies) {
  Desktop desktop;
  desktop.run([&](Controller& c) {
    Answer answer = call(c, GetParam().identifier, json::parse(GetParam().payload));
    EXPECT_EQ(answer.status, GetParam().status);
    // JSON numbers compare by value across integer and floating kinds, so an expected 200 also
    // matches a reply of 200.0.
    EXPECT_EQ(answer.value, GetParam().expected) << answer.value.dump();
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, WindowModules, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

// One command that acts on a window, with the trace it must leave there.
struct ActionCase {
  const char* name;
  std::string identifier;
  std::string payload;
  std::string window;                   // where the request must land
  std::vector<WindowRequest> requests;  // what that window was asked, in order
  // Read from the target window itself after the call, not from the reply.
  bool maximized_after;
};

// The fixed-size case expects an empty request list and still an "ok" reply: toggling a window
// that can't be resized is not an error.
const ActionCase kActions[] = {
    {"DragCaller", "plugin:window|start_dragging", "{}", "main", {WindowAction::StartDragging}, false},
    {"DragOther",
     "plugin:window|start_dragging",
     R"({"label":"tool"})",
     "tool",
     {WindowAction::StartDragging},
     false},
    {"FocusOther",
     "plugin:window|set_focus",
     R"({"label":"tool"})",
     "tool",
     {WindowAction::SetFocus},
     false},
    {"ToggleMaximizes",
     "plugin:window|internal_toggle_maximize",
     "{}",
     "main",
     {WindowAction::Maximize},
     true},
    {"ToggleFixedSizeDoesNothing",
     "plugin:window|internal_toggle_maximize",
     R"({"label":"tool"})",
     "tool",
     {},
     false},
};

class WindowActions : public ::testing::TestWithParam<ActionCase> {};

// Headless windows abort on work off the main thread, so a null reply with the request
// recorded shows that the task handed the work to the main thread.
TEST_P(WindowActions, ReachTheWindowOnTheMainThread) {
  Desktop desktop;
  desktop.run([&](Controller& c) {
    Answer answer = call(c, GetParam().identifier, json::parse(GetParam().payload));
    EXPECT_EQ(answer.status, "ok");
    EXPECT_EQ(answer.value, nullptr);
    // Compares the whole list, so an extra or repeated request fails as well as a missing one.
    EXPECT_EQ(c.requests(GetParam().window), GetParam().requests);
    // With just two windows, checking that the other one got nothing catches a command that
    // ignores its label and acts on the caller.
    const std::string other = GetParam().window == "main" ? "tool" : "main";
    EXPECT_EQ(c.requests(other), std::vector<WindowRequest>{});
    auto maximized = c.app().get_window(GetParam().window)->is_maximized();
    ASSERT_TRUE(maximized.has_value());
    EXPECT_EQ(maximized.value(), GetParam().maximized_after);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, WindowActions, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });

// The toggle picks its direction from the window's current state: the first call finds main
// unmaximized and requests Maximize, the second finds it maximized and requests Unmaximize. The
// is_maximized queries in between must not add requests of their own.
TEST(WindowToggle, SecondToggleUnmaximizes) {
  Desktop desktop;
  desktop.run([&](Controller& c) {
    EXPECT_EQ(call(c, "plugin:window|internal_toggle_maximize").value, nullptr);
    EXPECT_EQ(call(c, "plugin:window|is_maximized").value, true);
    EXPECT_EQ(call(c, "plugin:window|internal_toggle_maximize").value, nullptr);
    EXPECT_EQ(call(c, "plugin:window|is_maximized").value, false);
    EXPECT_EQ(c.requests("main"),
              (std::vector<WindowRequest>{WindowAction::Maximize, WindowAction::Unmaximize}));
  });
}

// The counts are unequal on purpose. One call without a label and two for tool must give 1 and 2;
// if the label were ignored, main would show 3 and tool 0.
TEST(WebviewDevtools, ToggleReachesTheNamedWebview) {
  Desktop desktop;
  desktop.run([&](Controller& c) {
    EXPECT_EQ(call(c, "plugin:webview|internal_toggle_devtools").value, nullptr);
    EXPECT_EQ(call(c, "plugin:webview|internal_toggle_devtools", json{{"label", "tool"}}).value,
              nullptr);
    EXPECT_EQ(call(c, "plugin:webview|internal_toggle_devtools", json{{"label", "tool"}}).value,
              nullptr);
    // The toggle counter exists on the headless type, hence the cast. It yields null for a missing
    // webview or another type, which the assertions below stop on before the counters are read.
    auto* main = dynamic_cast<platform::headless::HeadlessWebview*>(c.app().get_webview("main"));
    auto* tool = dynamic_cast<platform::headless::HeadlessWebview*>(c.app().get_webview("tool"));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(main->devtools_toggles, 1);
    EXPECT_EQ(tool->devtools_toggles, 2);
  });
}

// Follows two listeners for the same event through registration, removal of one, a removal under
// the wrong event, and a page load that drops the remaining one.
TEST(AppListeners, RegisterThenRemove) {
  Desktop desktop;
  desktop.run([&](Controller& c) {
    Answer first = call(c, "plugin:app|register_listener", json{{"event", "ready"}, {"handler", 7}});
    Answer second = call(c, "plugin:app|register_listener", json{{"event", "ready"}, {"handler", 9}});
    ASSERT_EQ(first.status, "ok");
    // Ids must arrive as unsigned JSON numbers. The check is fatal because converting a
    // non-numeric reply below would throw.
    ASSERT_TRUE(first.value.is_number_unsigned());
    ASSERT_TRUE(second.value.is_number_unsigned());
    const auto a = first.value.get<std::uint32_t>(), b = second.value.get<std::uint32_t>();
    EXPECT_NE(a, b);
    // The table maps each returned id to the handler passed in, so the same event can hold several
    // listeners: a leads to 7 and b to 9.
    EXPECT_EQ(desktop.app->listeners("ready"), (std::map<std::uint32_t, std::uint32_t>{{a, 7}, {b, 9}}));

    // Removing a must leave b in place, which shows that removal goes by id and not by event
    // alone.
    Answer removed = call(c, "plugin:app|remove_listener", json{{"event", "ready"}, {"id", a}});
    EXPECT_EQ(removed.status, "ok");
    EXPECT_EQ(removed.value, nullptr);
    EXPECT_EQ(desktop.app->listeners("ready"), (std::map<std::uint32_t, std::uint32_t>{{b, 9}}));
    // Under another event name the id names nothing.
    EXPECT_EQ(call(c, "plugin:app|remove_listener", json{{"event", "other"}, {"id", b}}).value, nullptr);
    // The mismatched removal above still answers null, so only the table can show that b survived
    // it.
    EXPECT_EQ(desktop.app->listeners("ready").size(), 1u);
    EXPECT_EQ(c.app().get_webview("main")->resources().size(), 1u);  // a's record went with it

    // A new page starts without the listeners of the one before.
    ASSERT_TRUE(c.navigate_page("main", c.app().get_webview("main")->url()).has_value());
    // The page was reloaded at its own URL, so the load itself clears the listeners, not a change
    // of address. Listener b was still registered just before, so the empty table is the
    // navigation's doing.
    EXPECT_TRUE(desktop.app->listeners("ready").empty());
  });
}

}  // namespace
}  // namespace bridge::testing
