/*
 * Drives the headless backend through whole runs and checks what it reports and records. A test
 * sets up a backend with hooks, handlers and steps queued by after_setup, then calls run, which
 * blocks until the run ends. Each step gets the controller, which plays the user, the page and the
 * engine; the same controller is read after the run for its logs. Results leave the steps through
 * captured references, so the locals must outlive the run. A step list has to end the run itself,
 * or the loop stops with the idle error.
 */
#include "platform/headless/backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/sequence_checker.h"

namespace platform::headless {
namespace {

using namespace std::chrono_literals;

// The position goes into the name so that two monitors of the same size still compare as
// different. The work area covers the whole monitor, as if no panel took any space.
Monitor monitor(std::uint32_t width, std::uint32_t height, double scale, std::int32_t x = 0,
                std::int32_t y = 0) {
  Monitor m;
  m.name = "monitor at " + std::to_string(x) + "," + std::to_string(y);
  m.size = {width, height};
  m.position = {x, y};
  m.scale_factor = scale;
  m.work_area = {m.position, m.size};
  return m;
}

// The default label is the one the steps look up, so a test that passes another label must use it
// in its lookups too.
WindowSpec window_spec(std::string label = "main") {
  WindowSpec window;
  window.options.label = std::move(label);
  window.start_url = "https://app.example/";
  return window;
}

// Passing an empty list is allowed and gives a configuration without windows.
AppConfig config_with(std::vector<WindowSpec> windows) {
  AppConfig config;
  config.product_name = "Test";
  config.windows = std::move(windows);
  return config;
}

// Every test ends its run on purpose; this one is for the end of a step list.
void quit(Controller& c) { c.quit_from_app_menu(); }

// ----- The monitor a window is on -----------------------------------------------------------

struct MonitorCase {
  // The name becomes the test's suffix, so it must be unique within the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<Monitor> monitors;
  // Left empty, the definition asks for no position and the backend places the window.
  std::optional<double> x, y;           // window definition position, logical
  // Empty means that the query succeeds and reports no monitor, which is different from a query
  // that fails.
  std::optional<std::size_t> expected;  // index into monitors
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const MonitorCase& test, std::ostream* out) { *out << test.name; }

class CurrentMonitor : public testing::TestWithParam<MonitorCase> {};

// Asks for the monitor from inside the run, because the window exists only there, and compares
// after the run.
TEST_P(CurrentMonitor, IsTheOneContainingThePositionOrTheFirst) {
  const MonitorCase& test = GetParam();
  Backend backend({.monitors = test.monitors});
  auto window = window_spec();
  window.options.x = test.x;
  window.options.y = test.y;
  std::optional<Monitor> seen;
  // Tells a step that never got this far from one that was told there is no monitor, since both
  // leave the result empty. The assertion in the step leaves only the lambda, so this flag carries
  // the failure out.
  bool queried = false;
  backend.after_setup([&](Controller& c) {
    auto result = c.app().get_window("main")->current_monitor();
    ASSERT_TRUE(result.has_value());
    seen = result.value();
    queried = true;
    quit(c);
  });
  auto status = backend.run(config_with({window}));
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(queried);
  if (test.expected)
    EXPECT_EQ(seen, test.monitors[*test.expected]);
  else
    EXPECT_EQ(seen, std::nullopt);
}

// A monitor's right edge is exclusive: the first covers x from 0 to 1919, so 1920 belongs to the
// second. With x at 2000, the point lies between 1920 and 4480 and picks index 1. A position off
// every monitor, such as -500, falls back to index 0.
const MonitorCase kMonitorCases[] = {
    {"NoMonitors", {}, std::nullopt, std::nullopt, std::nullopt},
    {"OneMonitor", {monitor(1920, 1080, 1)}, std::nullopt, std::nullopt, 0},
    {"OnTheSecond", {monitor(1920, 1080, 1), monitor(2560, 1600, 2, 1920, 0)}, 2000.0, 10.0, 1},
    {"RightEdgeBelongsToTheNext",
     {monitor(1920, 1080, 1), monitor(2560, 1600, 1, 1920, 0)},
     1920.0,
     0.0,
     1},
    {"OffEveryMonitorFallsBackToTheFirst",
     {monitor(1920, 1080, 1), monitor(2560, 1600, 2, 1920, 0)},
     -500.0,
     -500.0,
     0},
};
INSTANTIATE_TEST_SUITE_P(Headless, CurrentMonitor, testing::ValuesIn(kMonitorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Geometry ----------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  double scale;
  std::optional<double> min_width, min_height;
  // The request is in logical units and the expected size in pixels, so the monitor's scale lies
  // between the two.
  LogicalSize requested;
  PhysicalSize expected_inner;
};
void PrintTo(const SizeCase& test, std::ostream* out) { *out << test.name; }

class SizeRequests : public testing::TestWithParam<SizeCase> {};

// Two views of one call are compared: the window's own size, which obeys the minimum, and the log,
// which keeps the numbers exactly as the caller gave them.
TEST_P(SizeRequests, LogShowsTheRequestWhileTheWindowKeepsItsLimits) {
  const SizeCase& test = GetParam();
  Backend backend({.monitors = {monitor(3000, 2000, test.scale)}});
  auto window = window_spec();
  window.options.min_width = test.min_width;
  window.options.min_height = test.min_height;
  std::optional<PhysicalSize> inner;
  backend.after_setup([&](Controller& c) {
    // Inside the step this name means the live window and hides the definition of the same name
    // outside.
    Window* window = c.app().get_window("main");
    ASSERT_TRUE(window->set_size(test.requested).has_value());
    inner = window->inner_size().value();
    quit(c);
  });
  ASSERT_TRUE(backend.run(config_with({window})).has_value());
  EXPECT_EQ(inner, test.expected_inner);
  // Read after the run has ended, so the log has to outlast the window.
  EXPECT_EQ(backend.controller().geometry_requests("main"),
            std::vector<WindowRequest>{SizeRequest{test.requested}});
}

// Pixels are rounded to the nearest: 1126.4 times 2 is 2252.8, which gives 2253. Minimums apply in
// logical units before scaling: a width of 500 is raised to 800 and becomes 1600, while a height
// of 650 is already above 600 and becomes 1300.
const SizeCase kSizeCases[] = {
    {"NoLimits", 1, std::nullopt, std::nullopt, {1000, 700}, {1000, 700}},
    {"ScaledToPixels", 2, std::nullopt, std::nullopt, {1126.4, 704}, {2253, 1408}},
    {"BelowMinimumIsRaised", 1, 800.0, 600.0, {640, 480}, {800, 600}},
    {"BelowMinimumWidthOnly", 2, 800.0, 600.0, {500, 650}, {1600, 1300}},
};
INSTANTIATE_TEST_SUITE_P(Headless, SizeRequests, testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One injected fault makes the size call fail and leaves the others working. The failed call must
// still come first in the log, which therefore records what was asked and not what was done.
TEST(HeadlessGeometry, RequestsAreLoggedInOrderAlsoWhenTheyFail) {
  Backend backend({.monitors = {monitor(1920, 1080, 1)}, .faults = {Fault::SetSize}});
  backend.after_setup([](Controller& c) {
    Window* window = c.app().get_window("main");
    EXPECT_FALSE(window->set_size({10, 20}).has_value());
    EXPECT_TRUE(window->set_position({30, 40}).has_value());
    // At scale 1 logical and physical positions have the same numbers, so no conversion enters
    // into this check.
    EXPECT_EQ(window->outer_position().value(), (PhysicalPosition{30, 40}));
    EXPECT_TRUE(window->show().has_value());
    quit(c);
  });
  ASSERT_TRUE(backend.run(config_with({window_spec()})).has_value());
  EXPECT_EQ(backend.controller().requests("main"),
            (std::vector<WindowRequest>{SizeRequest{{10, 20}}, PositionRequest{{30, 40}},
                                        WindowAction::Show}));
}

// Main-thread-only calls made from another thread are a programming error: the run stops
// there, with a message that says so, instead of acting or failing quietly.
struct OffThreadCase {
  // The call receives objects that were already looked up, so the case tests the call alone and
  // not the lookup.
  const char* name;
  std::function<void(App&, Window&, Webview&)> call;
};

// Results are cast away because no case is expected to return. The table mixes calls that change
// something, calls that only read, and the clean-up, so reading off the main thread counts as
// misuse too.
const OffThreadCase kOffThreadCases[] = {
    {"WindowSetSize",
     [](App&, Window& window, Webview&) {
       (void)window.set_size({1, 1});
     }},
    {"WindowState", [](App&, Window& window, Webview&) { (void)window.is_visible(); }},
    {"WebviewEvaluate", [](App&, Window&, Webview& webview) { (void)webview.evaluate_script("1"); }},
    {"AppFindWindow", [](App& app, Window&, Webview&) { (void)app.get_window("main"); }},
    {"AppSetMenu", [](App& app, Window&, Webview&) { (void)app.set_menu(MenuBar{}); }},
    {"AppCleanup", [](App& app, Window&, Webview&) { app.cleanup_before_exit(); }},
};

class OffTheMainThread : public testing::TestWithParam<OffThreadCase> {};

TEST_P(OffTheMainThread, Aborts) {
  // Without the checks the call would go through and the death test would fail, so such builds
  // skip it.
  if (!base::kSequenceChecks)
    GTEST_SKIP() << "the main-thread checks are compiled out of this build type";
  // This style starts the test program afresh for the child instead of only forking, which matters
  // because the body creates a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so nothing it does reaches this one. The child must die
  // and its error output must contain the given text; a crash for some other reason does not pass.
  EXPECT_DEATH(
      {
        Backend backend;
        backend.after_setup([](Controller& c) {
          // Resolved on the main thread, so that only the call itself is made off it.
          App& app = c.app();
          Window& window = *app.get_window("main");
          Webview& webview = *app.get_webview("main");
          // The abort is expected before the join returns. If the call returned instead, the quit
          // that follows would end the run, and the test would fail rather than hang.
          std::thread([&] { GetParam().call(app, window, webview); }).join();
          quit(c);
        });
        (void)backend.run(config_with({window_spec()}));
      },
      "called off the thread that owns the object");
}

INSTANTIATE_TEST_SUITE_P(Headless, OffTheMainThread, testing::ValuesIn(kOffThreadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the aborting calls: asking which thread this is and posting a task are
// allowed from elsewhere.
TEST(OffTheMainThread, PostingAndAskingStayOpenToEveryThread) {
  Backend backend;
  // Both flags start at the wrong answer, so a thread that never ran fails both checks.
  std::atomic<bool> asked_on_main{true};
  std::atomic<bool> posted{false};
  backend.after_setup([&](Controller& c) {
    // The join comes before the quit, so the post is made while the loop still accepts work.
    std::thread([&] {
      asked_on_main = c.app().is_main_thread();
      posted = c.app().post([] {});
    }).join();
    quit(c);
  });
  ASSERT_TRUE(backend.run(config_with({window_spec()})).has_value());
  EXPECT_FALSE(asked_on_main);
  EXPECT_TRUE(posted);
}

// ----- Visibility and focus -----------------------------------------------------------------

TEST(HeadlessState, ShowMakesVisibleAndFocusedWhileFocusNeedsAVisibleWindow) {
  Backend backend;
  backend.after_setup([](Controller& c) {
    Window* window = c.app().get_window("main");
    EXPECT_TRUE(window->is_focused().value());
    ASSERT_TRUE(c.hide_window("main").has_value());
    EXPECT_FALSE(window->is_visible().value());
    // The call succeeds although nothing happens, so callers cannot learn from its status whether
    // the window got the focus.
    ASSERT_TRUE(window->set_focus().has_value());
    EXPECT_FALSE(window->is_focused().value()) << "focus does nothing on a hidden window";
    // Showing also gives the focus back, with no separate focus request.
    ASSERT_TRUE(window->show().has_value());
    EXPECT_TRUE(window->is_visible().value());
    EXPECT_TRUE(window->is_focused().value());
    ASSERT_TRUE(c.minimize_window("main").has_value());
    EXPECT_TRUE(window->is_minimized().value());
    ASSERT_TRUE(window->set_focus().has_value());
    EXPECT_FALSE(window->is_focused().value()) << "focus does nothing on a minimised window";
    // Maximising is asked for while the window is still minimised, and must take effect from that
    // state too.
    ASSERT_TRUE(window->maximize().has_value());
    EXPECT_TRUE(window->is_maximized().value());
    quit(c);
  });
  ASSERT_TRUE(backend.run(config_with({window_spec()})).has_value());
}

// ----- Building windows ---------------------------------------------------------------------

TEST(HeadlessWindows, ASecondWindowWithTheSameLabelIsRefused) {
  // Both windows come from the configuration, so the clash is found while the backend builds them.
  // The run ends there as a shell error, before the setup hook.
  Backend backend;
  bool setup_ran = false;
  backend.set_setup([&](App&) -> base::Result<void, std::string> {
    setup_ran = true;
    return {};
  });
  auto status = backend.run(config_with({window_spec("main"), window_spec("main")}));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind, RunError::Kind::Shell);
  EXPECT_EQ(status.error().message, "a window labelled \"main\" already exists");
  EXPECT_FALSE(setup_ran);
}

// Covers the order of start-up: scripts are registered first, then run builds the windows, and
// only then does the hook look at them.
TEST(HeadlessWindows, WindowsExistWhenTheSetupHookRunsAndCarryTheirAddressAndScripts) {
  Backend backend;
  backend.add_page_script({"first();"});
  auto skipped = window_spec("other");
  // The definition stays in the configuration, but no window is built from it, so the hook must
  // not see this label.
  skipped.options.create = false;
  std::vector<std::string> seen;
  std::string url;
  backend.set_setup([&](App& app) -> base::Result<void, std::string> {
    for (Window* window : app.windows()) seen.push_back(window->label());
    url = app.get_webview("main")->url();
    return {};
  });
  backend.after_setup(quit);
  ASSERT_TRUE(backend.run(config_with({window_spec("main"), skipped})).has_value());
  EXPECT_EQ(seen, std::vector<std::string>{"main"});
  EXPECT_EQ(url, "https://app.example/");
  ASSERT_EQ(backend.controller().page_scripts("main").size(), 1u);
  // A script added directly is stored as it was given, unlike one from a service module, which
  // gets a function around it.
  EXPECT_EQ(backend.controller().page_scripts("main")[0].source, "first();");
}

// ----- How runs end -------------------------------------------------------------------------

struct EndCase {
  const char* name;
  // Runs as the only step, so whatever it does or leaves undone decides how the run ends.
  std::function<void(Controller&)> step;
  bool prevent_close;
  // Holds either the exit status or the error of a run that ended without one.
  base::Result<int, RunError> expected;
  // Zero where no clean-up is due: after a direct process exit and when the loop goes idle.
  int expected_cleanups;
};
void PrintTo(const EndCase& test, std::ostream* out) { *out << test.name; }

class RunEnds : public testing::TestWithParam<EndCase> {};

// Every case builds a tray first, because a tray that is gone afterwards is the visible sign that
// clean-up took place.
TEST_P(RunEnds, WithTheExpectedStatusAndCleanUp) {
  const EndCase& test = GetParam();
  Backend backend;
  std::vector<bool> tray_present_in_loop;
  backend.set_setup([](App& app) -> base::Result<void, std::string> {
    // One pixel of RGBA needs exactly four bytes.
    auto icon = Image::from_rgba(std::vector<std::uint8_t>(4, 0), 1, 1);
    auto built = app.build_tray({icon.value(), true, "tip", Menu{}}, {});
    // The hook reports failure as plain text, so only the message of the tray's error is passed
    // on.
    if (!built.has_value()) return base::Unexpected{built.error().message};
    return {};
  });
  // Only close requests are refused. Without this handler a close goes ahead.
  if (test.prevent_close)
    backend.set_handlers({.window_event = [](App&, Window&, const WindowEvent& event) {
      return std::holds_alternative<CloseRequested>(event) ? CloseDecision::Prevent
                                                           : CloseDecision::Proceed;
    }});
  backend.after_setup(test.step);
  auto status = backend.run(config_with({window_spec()}));
  // Checked with an assertion because the branches below read the expected value or error
  // according to the actual outcome, which works only when the two agree.
  ASSERT_EQ(status.has_value(), test.expected.has_value());
  if (status.has_value()) {
    EXPECT_EQ(status.value(), test.expected.value());
  } else {
    EXPECT_EQ(status.error().message, test.expected.error().message);
  }
  EXPECT_EQ(backend.controller().cleanup_count(), test.expected_cleanups);
  ASSERT_EQ(backend.controller().trays().size(), 1u);
  // Ties the tray to the clean-up: it is still present exactly when no clean-up ran.
  EXPECT_EQ(backend.controller().trays()[0].present, test.expected_cleanups == 0);
}

// When exit is requested twice the first status wins, so 4 then 5 ends with 4. Exiting the process
// directly keeps its status of 3 but skips the clean-up. A prevented close and a step that does
// nothing end alike, since both leave a living window and no work to wait for.
const EndCase kEndCases[] = {
    {"ExitRequestWithStatus", [](Controller& c) { (void)c.app().request_exit(7); }, false, 7, 1},
    {"AppMenuQuit", [](Controller& c) { c.quit_from_app_menu(); }, false, 0, 1},
    {"LastWindowClosed", [](Controller& c) { c.close_window("main"); }, false, 0, 1},
    {"LastWindowDestroyed", [](Controller& c) { (void)c.app().get_window("main")->destroy(); }, false, 0,
     1},
    {"ExitProcessSkipsCleanUp", [](Controller& c) { c.app().exit_process(3); }, false, 3, 0},
    {"TwoExitRequestsFirstWins",
     [](Controller& c) {
       (void)c.app().request_exit(4);
       (void)c.app().request_exit(5);
     },
     false, 4, 1},
    {"PreventedCloseLeavesTheLoopIdle", [](Controller& c) { c.close_window("main"); }, true,
     base::Unexpected{RunError{RunError::Kind::Shell, std::string(kIdleMessage)}}, 0},
    {"NothingToDoIsIdle", [](Controller&) {}, false,
     base::Unexpected{RunError{RunError::Kind::Shell, std::string(kIdleMessage)}}, 0},
};
INSTANTIATE_TEST_SUITE_P(Headless, RunEnds, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Looks at the state straight after the request, while the calling step is still running: no
// clean-up yet, the window alive, and posting still accepted.
TEST(HeadlessRun, ExitRequestIsCarriedOutOnlyAfterTheCallerReturns) {
  Backend backend;
  backend.after_setup([](Controller& c) {
    ASSERT_TRUE(c.app().request_exit(0).has_value());
    EXPECT_EQ(c.cleanup_count(), 0);
    EXPECT_TRUE(c.window_alive("main"));
    EXPECT_TRUE(c.app().post([] {}));
  });
  std::vector<std::string> order;
  // This step is queued behind the one that requests the exit and must never run.
  backend.after_setup([&](Controller&) { order.push_back("a step after the exit"); });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  EXPECT_TRUE(order.empty()) << "the loop ended with the exit request";
}

// Closing is only a request to the handler. The second step runs once the first close has been
// dealt with and finds the window still there.
TEST(HeadlessRun, CloseAsksTheHandlerAndPreventKeepsTheWindow) {
  Backend backend;
  int asked = 0;
  backend.set_handlers({.window_event = [&](App&, Window& window, const WindowEvent& event) {
    // The handler refuses every event but counts only close requests for this window. The count of
    // one also shows that quitting from the menu does not ask again.
    if (std::holds_alternative<CloseRequested>(event) && window.label() == "main") ++asked;
    return CloseDecision::Prevent;
  }});
  backend.after_setup([](Controller& c) { c.close_window("main"); });
  backend.after_setup([](Controller& c) {
    EXPECT_TRUE(c.window_alive("main"));
    // A selection with no handler registered must pass without effect.
    c.select_menu_item("nothing listens");
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  EXPECT_EQ(asked, 1);
  // The log keeps the close although it was prevented, for it records requests and not results.
  EXPECT_EQ(backend.controller().requests("main"), std::vector<WindowRequest>{WindowAction::Close});
}

// The two closes are separate steps, so the second can see what the first left behind. The run
// goes on while a window remains and ends with a clean-up when the last one closes.
TEST(HeadlessRun, ClosingOneOfTwoWindowsKeepsRunning) {
  Backend backend;
  backend.after_setup([](Controller& c) { c.close_window("main"); });
  backend.after_setup([](Controller& c) {
    EXPECT_FALSE(c.window_alive("main"));
    // The lookup answers null for a closed window, so a pointer taken earlier must not be relied
    // on after a close.
    EXPECT_EQ(c.app().get_window("main"), nullptr);
    EXPECT_EQ(c.cleanup_count(), 0);
    c.close_window("second");
  });
  ASSERT_EQ(backend.run(config_with({window_spec("main"), window_spec("second")})).value(), 0);
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
  // The list of created windows is a history in creation order and does not shrink when windows
  // close.
  EXPECT_EQ(backend.controller().created_windows(), (std::vector<std::string>{"main", "second"}));
}

TEST(HeadlessRun, FailuresBeforeTheLoop) {
  {
    // The injected failure stands for a shell that cannot start: run returns its message before
    // any window is built or the hook is called.
    Backend backend({.shell_failure = "cannot open display"});
    bool setup_ran = false;
    backend.set_setup([&](App&) -> base::Result<void, std::string> {
      setup_ran = true;
      return {};
    });
    auto status = backend.run(config_with({window_spec()}));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind, RunError::Kind::Shell);
    EXPECT_EQ(status.error().message, "cannot open display");
    EXPECT_FALSE(setup_ran);
    EXPECT_TRUE(backend.controller().created_windows().empty());
  }
  {
    // When the hook refuses, the windows already exist, so one is on record. The error has its own
    // kind and carries the hook's text unchanged.
    Backend backend;
    backend.set_setup(
        [](App&) -> base::Result<void, std::string> { return base::Unexpected{std::string("no")}; });
    auto status = backend.run(config_with({window_spec()}));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind, RunError::Kind::Setup);
    EXPECT_EQ(status.error().message, "no");
    EXPECT_EQ(backend.controller().created_windows(), std::vector<std::string>{"main"});
    // The refusal depends on the backend having been run before, and a failed run counts as one.
    EXPECT_FALSE(backend.run(config_with({})).has_value()) << "a backend runs once";
  }
}

// The application object belongs to the backend, which is still in scope, so the pointer saved in
// the step can be used after run has returned.
TEST(HeadlessRun, TasksPostedAfterTheEndAreRefusedAndDestroyed) {
  Backend backend;
  App* app = nullptr;
  backend.after_setup([&](Controller& c) {
    app = &c.app();
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  // Counts who still holds the task's captures. A count of one after the refusal shows that the
  // rejected task was destroyed at once and not kept in a queue that no longer runs.
  auto token = std::make_shared<int>(1);
  bool ran = false;
  EXPECT_FALSE(app->post([token, &ran] { ran = true; }));
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(app->request_exit(0).has_value());
}

// Separates refusing new work from dropping old work: what was posted before the stop still runs
// when the queue is drained.
TEST(HeadlessRun, StoppedLoopRefusesExitRequestsButRunsWhatIsQueued) {
  Backend backend;
  bool queued_ran = false;
  backend.after_setup([&](Controller& c) {
    ASSERT_TRUE(c.app().post([&] { queued_ran = true; }));
    c.stop_accepting_work();
    EXPECT_FALSE(c.app().request_exit(0).has_value());
    EXPECT_FALSE(c.app().post([] {}));
    c.drain();
    EXPECT_TRUE(queued_ran);
    // An exit request would be refused by now, so the run is ended directly. With no steps left,
    // the loop would otherwise go idle and return an error.
    c.app().exit_process(0);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
}

// ----- The queue ----------------------------------------------------------------------------

TEST(HeadlessQueue, PostsFromOtherThreadsRunInOrderOnTheMainThreadAndWakeTheLoop) {
  Backend backend;
  std::vector<int> order;
  bool all_on_main = true;
  // Everything the tasks touch is touched on the main thread only, so the vector and the flag need
  // no lock.
  backend.after_setup([&](Controller& c) {
    App& app = c.app();
    std::thread poster([&] {
      std::this_thread::sleep_for(30ms);  // the loop is waiting by then
      for (int i = 0; i < 100; ++i)
        app.post([&, i] {
          order.push_back(i);
          all_on_main = all_on_main && app.is_main_thread();
        });
    });
    // Keeps handling the queue from within the step until all hundred tasks have run. Blocking
    // here without doing so would leave them waiting.
    EXPECT_TRUE(c.run_until([&] { return order.size() == 100; }));
    // The thread captures locals of this step by reference, so it has to finish before the step
    // returns.
    poster.join();
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(all_on_main);
}

// Both handlers hear one selection, in the order they were registered, before the next queue entry
// starts.
TEST(HeadlessQueue, MenuSelectionsReachEveryHandlerInOrder) {
  Backend backend;
  std::vector<std::string> seen;
  backend.set_setup([&](App& app) -> base::Result<void, std::string> {
    app.on_menu_event([&](App&, const std::string& id) { seen.push_back("first:" + id); });
    app.on_menu_event([&](App&, const std::string& id) { seen.push_back("second:" + id); });
    return {};
  });
  backend.after_setup([&](Controller& c) {
    c.select_menu_item("a");
    // Posted between two selections to show that they share one queue: its entry must land after
    // both handlers have heard a and before either hears b.
    c.app().post([&] { seen.push_back("posted"); });
    c.select_menu_item("b");
    EXPECT_TRUE(seen.empty()) << "selections go through the queue";
  });
  // Runs as a later step, after the queued entries, so the quit does not cut them off.
  backend.after_setup(quit);
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"first:a", "second:a", "posted", "first:b", "second:b"}));
}

// ----- Scheme requests and script messages --------------------------------------------------

SchemeRequest ipc_request(std::string body) {
  // The text goes in byte by byte, so the body carries no terminating zero.
  return {"main",
          "POST",
          "ipc://localhost/cmd",
          {{"Content-Type", "text/plain"}},
          std::vector<std::uint8_t>(body.begin(), body.end())};
}

std::string text_of(const platform::Body& body) { return std::string(body.text()); }

// The body of the request picks the handler's behaviour: no answer, two answers, or one answer
// from a worker thread after a delay.
TEST(HeadlessScheme, AnswersArriveFromAnyThreadAndADroppedResponderAnswers500) {
  Backend backend;
  std::vector<std::thread> workers;
  backend.register_uri_scheme("ipc", [&](SchemeRequest request, SchemeResponder respond) {
    std::string body = text_of(request.body);
    // Returning destroys the responder without its being called, and that is what produces the
    // 500.
    if (body == "drop") return;
    if (body == "twice") {
      // Only the first answer counts. The second is ignored apart from being counted as an extra
      // one.
      respond({201, {}, {}});
      respond({202, {}, {}});
      return;
    }
    // The responder is moved into the thread so that it outlives the handler. Left behind, it
    // would be destroyed on return and answer 500 before the worker got its turn.
    workers.emplace_back([body, respond = std::move(respond)] {
      std::this_thread::sleep_for(20ms);
      respond({200, {{"Content-Type", "text/plain"}}, std::string(body.rbegin(), body.rend())});
    });
  });
  std::shared_ptr<const PendingResponse> twice;
  backend.after_setup([&](Controller& c) {
    // This waits for the worker's answer, which is the text reversed, while the send below returns
    // at once with a record that is filled in later.
    auto answer = c.fetch("ipc", ipc_request("hello"));
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer.value().status, 200);
    EXPECT_EQ(text_of(answer.value().body), "olleh");

    auto dropped = c.send_scheme_request("ipc", ipc_request("drop"));
    ASSERT_TRUE(dropped.has_value());
    EXPECT_TRUE(c.run_until([&] { return dropped.value()->answered; }));
    EXPECT_TRUE(dropped.value()->dropped);
    EXPECT_EQ(dropped.value()->response.status, 500);

    twice = c.send_scheme_request("ipc", ipc_request("twice")).value();
    // No handler is registered for this scheme, so the request fails right away instead of staying
    // unanswered.
    EXPECT_FALSE(c.fetch("nope", ipc_request("x")).has_value());
  });
  // A request answered late from a worker: the otherwise idle loop waits for it.
  std::shared_ptr<const PendingResponse> late;
  backend.after_setup(
      [&](Controller& c) { late = c.send_scheme_request("ipc", ipc_request("late")).value(); });
  // This step finds the request already answered, although nothing in between waited for it: the
  // loop moves to the next step only once the answer is in.
  backend.after_setup([&](Controller& c) {
    EXPECT_TRUE(late->answered);
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  // Joined after the run and before the vector goes out of scope, because destroying a thread that
  // is still joinable terminates the program.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(twice->response.status, 201);
  EXPECT_EQ(twice->extra_answers, 1);
  EXPECT_EQ(text_of(late->response.body), "etal");
}

// A request the engine gives up: the handler hears of it, a later answer (from any thread)
// reaches no one and is not counted as a second answer, what the handler hung on the
// cancellation is freed, and the loop owes nothing for it any more.
TEST(HeadlessScheme, ACancelledRequestTakesNoAnswerAndFreesWhatItHeld) {
  Backend backend;
  // Keeps the responder beyond the handler's return, so the request stays open and can be answered
  // or dropped later at a chosen moment.
  SchemeResponder kept;
  auto held = std::make_shared<int>(0);
  // Watches the listener's data without keeping it alive.
  std::weak_ptr<int> watched = held;
  bool heard = false;
  backend.register_uri_scheme("ipc", [&](SchemeRequest request, SchemeResponder respond) {
    // The only strong reference moves into the listener, so the data lives exactly as long as the
    // listener does.
    request.cancellation->on_cancel([&heard, held = std::move(held)] { heard = true; });
    kept = std::move(respond);
  });
  std::shared_ptr<const PendingResponse> pending;
  backend.after_setup([&](Controller& c) {
    pending = c.send_scheme_request("ipc", ipc_request("slow")).value();
    // The handler is called through the queue, so it must be drained before there is a listener to
    // look at or a request to cancel.
    c.drain();
    EXPECT_FALSE(watched.expired()) << "the handler's listener is alive until the cancel";
    ASSERT_TRUE(c.cancel_scheme_request(*pending));
    c.drain();
    EXPECT_TRUE(heard);
    EXPECT_TRUE(watched.expired()) << "the listener was freed once it ran";
    EXPECT_TRUE(pending->cancellation->is_cancelled());
    // Answers from another thread after the cancel, as a slow worker would. The join makes sure
    // the answer has been given before the queue is drained.
    std::thread([&] { kept({200, {}, {}}); }).join();
    c.drain();
  });
  backend.after_setup([&](Controller& c) {
    EXPECT_TRUE(pending->cancelled);
    EXPECT_FALSE(pending->answered);
    EXPECT_EQ(pending->extra_answers, 0);
    // The responder has been used already and its request is gone, so destroying it must leave the
    // record as it was.
    kept = nullptr;  // dropping it now answers no 500 either
    c.drain();
    EXPECT_FALSE(pending->answered);
    quit(c);
  });
  // A loop still owing the answer would end with the idle error instead.
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
}

// Joins label, address and text with a bar, so one comparison covers all three fields and the
// order.
TEST(HeadlessMessages, MessagesReachTheNamedHandlerInOrder) {
  Backend backend;
  std::vector<std::string> seen;
  backend.register_message_handler("ipc", [&](ScriptMessage message) {
    seen.push_back(message.webview_label + "|" + message.page_url + "|" + message.body);
  });
  backend.after_setup([&](Controller& c) {
    ASSERT_TRUE(c.post_script_message("ipc", {"main", "https://a.example/", "one"}).has_value());
    ASSERT_TRUE(c.post_script_message("ipc", {"main", "https://a.example/", "two"}).has_value());
    // A name without a handler is refused at the call, and nothing is queued for it.
    EXPECT_FALSE(c.post_script_message("other", {"main", "", "x"}).has_value());
    c.drain();
    EXPECT_EQ(seen.size(), 2u);
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"main|https://a.example/|one", "main|https://a.example/|two"}));
}

// ----- Scripts, navigation, tray, clean-up --------------------------------------------------

class DenyingModule : public ServiceModule {
 public:
  // This module exists to refuse navigations and to supply one script, so a test can follow both
  // paths with a single registration.
  std::string_view name() const override { return "denier"; }
  std::vector<PageScript> page_scripts() const override { return {{"inner();"}}; }
  NavigationDecision on_navigation(const Webview&, std::string_view url) override {
    return url.find("blocked") != std::string_view::npos ? NavigationDecision::Deny
                                                         : NavigationDecision::Allow;
  }
};

// Sends one navigation from the program and one from the page, and both must be put to the module.
TEST(HeadlessWebview, ScriptsAreRecordedInOrderAndNavigationsAskTheModules) {
  Backend backend;
  backend.register_service(std::make_shared<DenyingModule>());
  backend.after_setup([](Controller& c) {
    Webview* view = c.app().get_webview("main");
    ASSERT_TRUE(view->evaluate_script("one()").has_value());
    ASSERT_TRUE(view->evaluate_script("two()").has_value());
    ASSERT_TRUE(view->navigate("https://app.example/next").has_value());
    EXPECT_EQ(c.navigate_page("main", "https://blocked.example/").value(), NavigationDecision::Deny);
    // A denied navigation leaves the address where the last allowed one put it.
    EXPECT_EQ(view->url(), "https://app.example/next");
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  const Controller& c = backend.controller();
  EXPECT_EQ(c.evaluated_scripts("main"), (std::vector<std::string>{"one()", "two()"}));
  // The log holds each decision with its address, so refused navigations are on record too.
  EXPECT_EQ(c.navigations("main"),
            (std::vector<Navigation>{{"https://app.example/next", NavigationDecision::Allow},
                                     {"https://blocked.example/", NavigationDecision::Deny}}));
  ASSERT_EQ(c.page_scripts("main").size(), 1u);
  // A module's script is wrapped in a function that is called at once, so names it declares inside
  // do not become globals of the page.
  EXPECT_EQ(c.page_scripts("main")[0].source, "(function () { inner(); })();");
}

// Carries no data, since the test only counts entries in the tables.
class Marker : public Resource {};

// Puts one resource in each of the three tables, of the application, the window and the webview,
// so a table the clean-up forgets shows up by its size.
TEST(HeadlessCleanUp, RemovesTraysAndClearsEveryResourceTableOnce) {
  Backend backend;
  backend.after_setup([](Controller& c) {
    auto icon = Image::from_rgba(std::vector<std::uint8_t>(4, 0), 1, 1).value();
    ASSERT_TRUE(c.app().build_tray({icon, false, "t", Menu{}}, {}).has_value());
    ASSERT_TRUE(c.app().resources().add(std::make_shared<Marker>()).has_value());
    ASSERT_TRUE(c.app().get_window("main")->resources().add(std::make_shared<Marker>()).has_value());
    ASSERT_TRUE(c.app().get_webview("main")->resources().add(std::make_shared<Marker>()).has_value());
    c.app().cleanup_before_exit();
    EXPECT_EQ(c.app().resources().size(), 0u);
    EXPECT_EQ(c.app().get_window("main")->resources().size(), 0u);
    EXPECT_EQ(c.app().get_webview("main")->resources().size(), 0u);
    EXPECT_FALSE(c.trays()[0].present);
    // Added after the clean-up to tell the first call from later ones: were the second call to
    // clear the tables again, the size would be 0 and not 1.
    ASSERT_TRUE(c.app().resources().add(std::make_shared<Marker>()).has_value());
    c.app().cleanup_before_exit();
    EXPECT_EQ(c.app().resources().size(), 1u) << "later calls do nothing";
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  // Two direct calls and the quit at the end still count as one clean-up.
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
}

// The program's tray has a handler of its own: its selections go to it through the queue,
// the app-wide menu handlers never see them, and it never sees theirs.
TEST(HeadlessTray, SelectionsReachTheTraysOwnHandlerOnly) {
  Backend backend;
  std::vector<std::string> seen;
  // Registers the application-wide handler and the tray's own side by side, writing to one list
  // with different prefixes, so a selection delivered to the wrong one would show.
  backend.set_setup([&](App& app) -> base::Result<void, std::string> {
    app.on_menu_event([&](App&, const std::string& id) { seen.push_back("app-wide:" + id); });
    auto icon = Image::from_rgba(std::vector<std::uint8_t>(4, 0), 1, 1).value();
    auto built = app.build_tray({icon, true, "t", Menu{}},
                                [&](const std::string& id) { seen.push_back("tray:" + id); });
    if (!built.has_value()) return base::Unexpected{built.error().message};
    return {};
  });
  backend.after_setup([&](Controller& c) {
    // The return value says only that the tray exists and took the selection. The handler itself
    // runs later, from the queue.
    EXPECT_TRUE(c.select_tray_item(0, "show"));
    c.select_menu_item("quit");
    EXPECT_FALSE(c.select_tray_item(1, "show")) << "no second tray";
    EXPECT_TRUE(seen.empty()) << "selections go through the queue";
  });
  // By this step the queued selections have been delivered, so removing the tray here cannot lose
  // them.
  backend.after_setup([&](Controller& c) {
    c.app().cleanup_before_exit();
    EXPECT_FALSE(c.select_tray_item(0, "show")) << "the clean-up removed the tray";
    quit(c);
  });
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"tray:show", "app-wide:quit"}));
}

// A desktop without tray support makes only the tray call fail, not the run.
TEST(HeadlessTray, UnsupportedDesktopRefusesTheTray) {
  Backend backend({.tray = TraySupport::Unavailable});
  std::optional<Error> error;
  backend.set_setup([&](App& app) -> base::Result<void, std::string> {
    auto icon = Image::from_rgba(std::vector<std::uint8_t>(4, 0), 1, 1).value();
    auto built = app.build_tray({icon, true, "t", Menu{}}, {});
    // The hook saves the error and still returns success, so the program goes on without a tray.
    if (!built.has_value()) error = built.error();
    return {};
  });
  backend.after_setup(quit);
  ASSERT_EQ(backend.run(config_with({window_spec()})).value(), 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->message.empty());
  // A refused tray leaves no entry behind, not even one marked as absent.
  EXPECT_TRUE(backend.controller().trays().empty());
}

}  // namespace
}  // namespace platform::headless
