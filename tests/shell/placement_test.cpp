/*
 * Checks where the main window is asked to go: 88 percent of the monitor's logical size, centred.
 * Most cases run the whole shell on the headless backend, with chosen monitors and failing calls,
 * and then read the window's requests back from the backend's controller. A quit is registered
 * before each run, to be carried out after setup, so that the run comes to an end. The corner
 * cases call compute_placement directly, without a backend, for monitors that do not start at the
 * desktop's origin.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "shell/setup.h"
#include "tests/shell/test_support.h"

namespace shell {
namespace {

using platform::headless::Backend;
using platform::headless::Controller;
using platform::headless::Fault;
using platform::headless::PositionRequest;
using platform::headless::SizeRequest;
using platform::headless::WindowRequest;
using testing_support::monitor;
using testing_support::Outcome;
using testing_support::run_shell;

// In logical units, after the monitor's scale has been divided out.
struct Expected {
  double width, height, x, y;
};

struct PlacementCase {
  const char* name;
  std::vector<platform::Monitor> monitors;
  // The backend calls that are made to fail in this case.
  std::vector<Fault> faults;
  std::optional<Expected> expected;  // absent: no request at all
};
// Lets a failing test print the case's name instead of the bytes of the struct.
void PrintTo(const PlacementCase& test, std::ostream* out) { *out << test.name; }

// The assertions on count and kind come first because std::get throws on the wrong alternative.
// They leave this helper alone; the caller goes on.
void expect_requests(const std::vector<WindowRequest>& requests, const Expected& expected) {
  ASSERT_EQ(requests.size(), 2u);
  // Size before position.
  ASSERT_TRUE(std::holds_alternative<SizeRequest>(requests[0]));
  ASSERT_TRUE(std::holds_alternative<PositionRequest>(requests[1]));
  const auto& size = std::get<SizeRequest>(requests[0]).size;
  const auto& position = std::get<PositionRequest>(requests[1]).position;
  // Compared with a tolerance of a few units in the last place, as products with 0.88 are not
  // exact in binary.
  EXPECT_DOUBLE_EQ(size.width, expected.width);
  EXPECT_DOUBLE_EQ(size.height, expected.height);
  EXPECT_DOUBLE_EQ(position.x, expected.x);
  EXPECT_DOUBLE_EQ(position.y, expected.y);
}

class MainWindowPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(MainWindowPlacement, RequestsEightyEightPercentCentredAndTheTrayIsBuilt) {
  const PlacementCase& test = GetParam();
  Backend backend({.monitors = test.monitors, .faults = test.faults});
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  Outcome outcome = run_shell(backend);
  // Holds for the cases with a fault too: a placement that fails neither stops the program nor
  // reports anything.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  const Controller& c = backend.controller();
  if (test.expected)
    expect_requests(c.geometry_requests("main"), *test.expected);
  else
    EXPECT_TRUE(c.geometry_requests("main").empty());
  EXPECT_EQ(c.trays().size(), 1u);
}

// For the first case, 2560 x 1600 at scale 2 is 1280 x 800 logical. 88 percent of that is 1126.4 x
// 704, and half of what remains is the corner: (1280 - 1126.4) / 2 = 76.8 and (800 - 704) / 2 =
// 48. A failing size is still recorded as a request, while without a monitor there is nothing to
// compute from and no request is made.
const PlacementCase kPlacementCases[] = {
    {"Retina2560x1600", {monitor(2560, 1600, 2)}, {}, Expected{1126.4, 704, 76.8, 48}},
    {"FullHd1920x1080", {monitor(1920, 1080, 1)}, {}, Expected{1689.6, 950.4, 115.2, 64.8}},
    // Logical 512 x 384: far below the window's 800 x 600 minimum, still asked as computed.
    {"SmallerThanTheMinimumIsNotClamped",
     {monitor(1024, 768, 2)},
     {},
     Expected{450.56, 337.92, 30.72, 23.04}},
    {"FractionalScale", {monitor(2880, 1800, 1.5)}, {}, Expected{1689.6, 1056, 115.2, 72}},
    {"FailingSizeStillAsksForThePosition",
     {monitor(1920, 1080, 1)},
     {Fault::SetSize},
     Expected{1689.6, 950.4, 115.2, 64.8}},
    {"NoMonitor", {}, {}, std::nullopt},
    {"FailingMonitorQuery", {monitor(1920, 1080, 1)}, {Fault::CurrentMonitor}, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Shell, MainWindowPlacement, testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindowPlacement, TheWindowKeepsItsMinimumWhileTheRequestWasUnclamped) {
  // 88 percent of 800 x 600 is 704 x 528, below the window's minimum, with the corner at 48,36.
  Backend backend({.monitors = {monitor(800, 600, 1)}});
  std::optional<platform::PhysicalSize> inner;
  backend.after_setup([&](Controller& c) {
    // Read while the program is still running, before the quit.
    inner = c.app().get_window("main")->inner_size().value();
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  EXPECT_EQ(inner, (platform::PhysicalSize{800, 600}));
  expect_requests(backend.controller().geometry_requests("main"), {704, 528, 48, 36});
}

// Without a main window the setup hook places nothing and still builds the tray.
TEST(MainWindowPlacement, NoMainWindowMeansNoRequestsAndTheTrayIsStillBuilt) {
  Backend backend({.monitors = {monitor(1920, 1080, 1)}});
  // The setup hook is installed by hand and the backend run directly, so that the configuration
  // can hold a single window that is not called "main".
  backend.set_setup(setup);
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  platform::AppConfig config;
  platform::WindowSpec other;
  other.options.label = "other";
  config.windows.push_back(other);
  ASSERT_EQ(backend.run(config).value(), 0);
  EXPECT_TRUE(backend.controller().requests("other").empty());
  EXPECT_EQ(backend.controller().trays().size(), 1u);
}

// A monitor away from the desktop's origin: centred on it, in desktop coordinates (its
// physical corner divided by its scale), at the size its own logical size gives.
struct CornerCase {
  const char* name;
  platform::Monitor monitor;
  Expected expected;
};
void PrintTo(const CornerCase& test, std::ostream* out) { *out << test.name; }

// The position is in physical pixels, like the width and height.
platform::Monitor monitor_at(std::uint32_t width, std::uint32_t height, double scale, std::int32_t x,
                             std::int32_t y) {
  platform::Monitor found = monitor(width, height, scale);
  found.position = {x, y};
  return found;
}

class ComputePlacementOnItsMonitor : public testing::TestWithParam<CornerCase> {};

TEST_P(ComputePlacementOnItsMonitor, CentresOnTheMonitorsOwnCorner) {
  const CornerCase& test = GetParam();
  Placement placement = compute_placement(test.monitor);
  EXPECT_DOUBLE_EQ(placement.size.width, test.expected.width);
  EXPECT_DOUBLE_EQ(placement.size.height, test.expected.height);
  EXPECT_DOUBLE_EQ(placement.position.x, test.expected.x);
  EXPECT_DOUBLE_EQ(placement.position.y, test.expected.y);
}

const CornerCase kCornerCases[] = {
    {"AtTheOrigin", monitor_at(1920, 1080, 1, 0, 0), {1689.6, 950.4, 115.2, 64.8}},
    {"RightOfAFullHdOne", monitor_at(1280, 1024, 1, 1920, 0), {1126.4, 901.12, 1996.8, 61.44}},
    {"RetinaRightOfARetina", monitor_at(2560, 1600, 2, 2560, 0), {1126.4, 704, 1356.8, 48}},
    {"BelowAndLeftOfTheOrigin",
     monitor_at(1920, 1080, 1, -1920, 1080),
     {1689.6, 950.4, -1804.8, 1144.8}},
};
INSTANTIATE_TEST_SUITE_P(Shell, ComputePlacementOnItsMonitor, testing::ValuesIn(kCornerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell
