// The desktop's colour scheme from a settings portal of the test's own on the test's session
// bus: the page's prefers-color-scheme and the window's theme follow it from the start and
// through changes, and each change is the window's theme event.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <variant>

#include "tests/platform/gtk/engine_host.h"
#include "tests/shell/desktop_services.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;

struct PortalCase {
  const char* name;
  bool read_one;
};

class ColorScheme : public testing::TestWithParam<PortalCase> {};

TEST_P(ColorScheme, FollowsTheDesktopFromTheStartAndThroughChanges) {
  FakeSettingsPortal portal(1, GetParam().read_one);  // prefer dark
  while (!portal.ready()) g_main_context_iteration(nullptr, TRUE);
  EngineOptions options;
  std::vector<platform::Theme> reported;
  options.handlers.window_event = [&](platform::App&, platform::Window&,
                                      const platform::WindowEvent& event) {
    if (const auto* theme = std::get_if<platform::ThemeChanged>(&event))
      reported.push_back(theme->theme);
    return platform::CloseDecision::Proceed;
  };
  const std::string dark_query = "matchMedia('(prefers-color-scheme: dark)').matches";
  std::vector<std::string> page;
  std::vector<platform::Theme> window;
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    engine.wait_until([&] { return engine.eval(dark_query).json == "true"; });
    page.push_back(engine.eval(dark_query).json);
    window.push_back(engine.window().theme().value());
    for (std::uint32_t next : {2u, 1u, 0u}) {  // light, dark, no preference (light)
      portal.set(next);
      const char* expected = next == 1 ? "true" : "false";
      engine.wait_until([&] { return engine.eval(dark_query).json == expected; });
      engine.pump(200ms);
      page.push_back(engine.eval(dark_query).json);
      window.push_back(engine.window().theme().value());
    }
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  using T = platform::Theme;
  EXPECT_EQ(page, (std::vector<std::string>{"true", "false", "true", "false"}));
  EXPECT_EQ(window, (std::vector<T>{T::Dark, T::Light, T::Dark, T::Light}));
  // The portal's first answer is a change when it comes after the window was made; each later
  // change is reported once.
  if (!reported.empty() && reported.front() == T::Dark) reported.erase(reported.begin());
  EXPECT_EQ(reported, (std::vector<T>{T::Light, T::Dark, T::Light}));
  EXPECT_GE(portal.reads(), 1);
}

INSTANTIATE_TEST_SUITE_P(Gtk, ColorScheme,
                         testing::Values(PortalCase{"portal_with_read_one", true},
                                         PortalCase{"older_portal", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tests::gtk
