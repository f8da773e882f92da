// The window definition as a window manager (openbox) sees it: title bar looks, flags, and
// the states only a window manager grants (maximised, focused).

#include <gtest/gtest.h>

#include "tests/platform/gtk/engine_host.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;
using platform::TitleBarStyle;

// The expected strip is a column of its own because it does not follow from the decorations flag:
// the overlay style is decorated and still has none.
struct LookCase {
  const char* name;
  TitleBarStyle style;
  bool hidden_title;
  bool decorations;
  // Whether something (the window manager's frame or the toolkit's title bar) sits above
  // the content, or the page starts at the window's top edge.
  bool strip_above_content;
};

class TitleBarLook : public testing::TestWithParam<LookCase> {};

// Compares the window's outer and inner positions to tell whether anything sits above the content.
// Assertions inside the lambda leave only the lambda, so the status of the run is checked
// separately after it.
TEST_P(TitleBarLook, PutsThePageWhereTheStyleSays) {
  const LookCase& test = GetParam();
  EngineOptions options;
  options.window.title = "Quorvane";
  options.window.title_bar_style = test.style;
  options.window.hidden_title = test.hidden_title;
  options.window.decorations = test.decorations;
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    platform::Window& window = engine.window();
    // The window manager adds its frame and moves the window on its own time, so the positions are
    // read only after events have been handled for a while.
    engine.pump(300ms);
    EXPECT_EQ(window.title().value_or(""), "Quorvane");
    // The fallback is the opposite of the expected value, so a query that fails cannot pass as a
    // match.
    EXPECT_EQ(window.is_decorated().value_or(!test.decorations), test.decorations);
    auto outer = window.outer_position().value_or(platform::PhysicalPosition{});
    auto inner = window.inner_position().value_or(platform::PhysicalPosition{});
    EXPECT_EQ(inner.y > outer.y, test.strip_above_content) << inner.y << " vs " << outer.y;
    EXPECT_EQ(window.inner_size().value_or(platform::PhysicalSize{}), (platform::PhysicalSize{800, 600}))
        << "the definition's size is the content's";
    // No correct answer is negative here, so a failed query shows up as a mismatch with the
    // origin.
    auto view = engine.webview().position().value_or(platform::PhysicalPosition{-1, -1});
    EXPECT_EQ(view, (platform::PhysicalPosition{0, 0})) << "the page fills the content area";
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

// A hidden title alone does not remove the strip: the visible style keeps it with or without the
// title. Only the overlay style and the undecorated window put the page at the top edge.
INSTANTIATE_TEST_SUITE_P(
    Gtk, TitleBarLook,
    testing::Values(LookCase{"overlay_hidden_title", TitleBarStyle::Overlay, true, true, false},
                    LookCase{"visible", TitleBarStyle::Visible, false, true, true},
                    LookCase{"visible_hidden_title", TitleBarStyle::Visible, true, true, true},
                    LookCase{"transparent", TitleBarStyle::Transparent, false, true, true},
                    LookCase{"undecorated", TitleBarStyle::Visible, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs a change to the definition with the question that proves it arrived. Both are plain
// function pointers, so the lambdas in the table cannot capture anything.
struct FlagCase {
  const char* name;
  void (*apply)(platform::WindowOptions&);
  bool (*holds)(platform::Window&);
};

// Every predicate falls back to the value that makes it false. A query that fails for
// not_resizable, for instance, counts as resizable, so an error cannot look like success.
const FlagCase kFlags[] = {
    {"not_resizable", [](auto& d) { d.resizable = false; },
     [](platform::Window& w) { return !w.is_resizable().value_or(true); }},
    {"not_closable", [](auto& d) { d.closable = false; },
     [](platform::Window& w) { return !w.is_closable().value_or(true); }},
    {"not_maximizable", [](auto& d) { d.maximizable = false; },
     [](platform::Window& w) { return !w.is_maximizable().value_or(true); }},
    {"not_minimizable", [](auto& d) { d.minimizable = false; },
     [](platform::Window& w) { return !w.is_minimizable().value_or(true); }},
    {"always_on_top", [](auto& d) { d.always_on_top = true; },
     [](platform::Window& w) { return w.is_always_on_top().value_or(false); }},
    {"starts_maximized", [](auto& d) { d.maximized = true; },
     [](platform::Window& w) { return w.is_maximized().value_or(false); }},
    {"starts_hidden", [](auto& d) { d.visible = false; },
     [](platform::Window& w) { return !w.is_visible().value_or(true); }},
    {"starts_fullscreen", [](auto& d) { d.fullscreen = true; },
     [](platform::Window& w) { return w.is_fullscreen().value_or(false); }},
};

class DefinitionFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(DefinitionFlags, ReachTheNativeWindow) {
  EngineOptions options;
  GetParam().apply(options.window);
  auto status = run_engine(options, [&](EngineSession& engine) {
    // States such as maximised are granted by the window manager some time after the window
    // appears, so the condition is polled for up to five seconds instead of read once.
    EXPECT_TRUE(engine.wait_until([&] { return GetParam().holds(engine.window()); }, 5s));
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

INSTANTIATE_TEST_SUITE_P(Gtk, DefinitionFlags, testing::ValuesIn(kFlags),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStates, MaximiseRoundTripAndFocusEvents) {
  std::vector<bool> focus_events;
  EngineOptions options;
  options.handlers.window_event = [&](platform::App&, platform::Window&,
                                      const platform::WindowEvent& event) {
    // Only focus changes are recorded, while the handler lets every event proceed, so it does not
    // hold up the close that ends the session.
    if (auto* focused = std::get_if<platform::Focused>(&event)) focus_events.push_back(focused->focused);
    return platform::CloseDecision::Proceed;
  };
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    platform::Window& window = engine.window();
    ASSERT_TRUE(window.set_focus().has_value());
    EXPECT_TRUE(engine.wait_until([&] { return window.is_focused().value_or(false); }));
    EXPECT_FALSE(focus_events.empty());
    // The expectation before this does not stop the test, and back() on an empty vector is
    // undefined, hence the second check.
    if (!focus_events.empty()) {
      EXPECT_TRUE(focus_events.back());
    }

    ASSERT_TRUE(window.maximize().has_value());
    EXPECT_TRUE(engine.wait_until([&] { return window.is_maximized().value_or(false); }));
    // The flag and the new size can arrive at different moments, so each is waited for. The bound
    // lies far above the normal width of 800 and needs a screen wider than 1800 pixels.
    EXPECT_TRUE(engine.wait_until([&] {
      return window.inner_size().value_or(platform::PhysicalSize{}).width > 1800;
    })) << "a maximised window fills the screen's width";
    ASSERT_TRUE(window.unmaximize().has_value());
    // A failed query counts as still maximised, so the wait cannot end on an error.
    EXPECT_TRUE(engine.wait_until([&] { return !window.is_maximized().value_or(true); }));
    // Restoring has to bring back the size from before, 800 by 600, and not just clear the flag.
    EXPECT_TRUE(engine.wait_until([&] {
      return window.inner_size().value_or(platform::PhysicalSize{}) == platform::PhysicalSize{800, 600};
    }));
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

}  // namespace
}  // namespace tests::gtk
