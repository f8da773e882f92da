// Run without any display: the backend reports a shell error instead of failing hard.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gtk/backend.h"

namespace {

TEST(NoDisplay, RunEndsWithAShellError) {
  // The missing display is a precondition the test checks and does not arrange: with a display
  // server to connect to, the run could get past start-up and stay in its loop.
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run this test without DISPLAY";
  ASSERT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run this test without WAYLAND_DISPLAY";
  bool setup_ran = false;
  auto builder = platform::gtk::make_app_builder();
  builder->set_setup([&](platform::App&) -> base::Result<void, std::string> {
    setup_ran = true;
    return {};
  });
  platform::AppConfig config;
  config.identifier = "org.example.no-display";
  auto status = builder->run(config);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind, platform::RunError::Kind::Shell);
  EXPECT_FALSE(status.error().message.empty());
  // The failure has to come before the setup hook, so the program's own start-up code does not run
  // without a window system.
  EXPECT_FALSE(setup_ran);
}

}  // namespace
