// The bound on the opener's launches, with a clock the test moves.

#include <gtest/gtest.h>

#include "services/opener/launch_gate.h"

namespace services::opener {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

struct Gate {
  Time now{};
  LaunchGate gate{[this] { return now; }};

  // Starts one launch and ends it at once: whether it was admitted.
  bool launch() { return gate.try_start().has_value(); }
};

TEST(LaunchGate, AFewASecondThenRefusedUntilTheOldestIsASecondOld) {
  Gate g;
  for (std::size_t i = 0; i < kMaxLaunchesPerSecond; ++i) {
    EXPECT_TRUE(g.launch()) << i;
    g.now += 100ms;  // the fifth at 400 ms
  }
  EXPECT_FALSE(g.launch());
  g.now = Time{} + 999ms;
  EXPECT_FALSE(g.launch());
  // The first is a second old: one place, and one more with each older launch.
  g.now = Time{} + 1000ms;
  EXPECT_TRUE(g.launch());
  EXPECT_FALSE(g.launch());
  g.now = Time{} + 1100ms;
  EXPECT_TRUE(g.launch());
  EXPECT_FALSE(g.launch());
  // A quiet second admits a whole burst again, and no more.
  g.now += 10s;
  for (std::size_t i = 0; i < kMaxLaunchesPerSecond; ++i) EXPECT_TRUE(g.launch()) << i;
  EXPECT_FALSE(g.launch());
}

TEST(LaunchGate, AFewAtOnceWhateverTheRate) {
  Gate g;
  std::vector<LaunchGate::Ticket> under_way;
  for (std::size_t i = 0; i < kMaxLaunchesAtOnce; ++i) {
    auto ticket = g.gate.try_start();
    ASSERT_TRUE(ticket.has_value()) << i;
    under_way.push_back(std::move(*ticket));
    g.now += 1s;
  }
  EXPECT_FALSE(g.launch());
  under_way.pop_back();
  EXPECT_TRUE(g.launch());
}

}  // namespace
}  // namespace services::opener
