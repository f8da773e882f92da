// The bound on the opener's launches, with a clock the test moves.

#include <gtest/gtest.h>

#include <thread>

#include "services/opener/launch_gate.h"
#include "services/opener/launcher.h"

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

// Waits (up to 20 s, for a loaded machine) until `admitted` is what try_start gives.
bool admits_within(Gate& g, bool admitted) {
  for (int i = 0; i < 400; ++i) {
    if (g.launch() == admitted) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Starts `seconds` of sleep, detached, as the opener starts a browser; the gate keeps its
// ticket. Moves the gate's clock on, so that only the bound on launches at once is met.
void start_sleep(Gate& g, const char* seconds) {
  auto ticket = g.gate.try_start();
  ASSERT_TRUE(ticket.has_value());
  auto started = launch_detached("/bin/sleep", {seconds});
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_EQ(started->state(), ProgramEnd::State::Watched);
  g.gate.hold_until_ended(std::move(*ticket), std::move(*started));
  g.now += 1s;
}

TEST(LaunchGate, ALaunchIsUnderWayUntilItsProgramHasEnded) {
  Gate g;
  for (std::size_t i = 0; i < kMaxLaunchesAtOnce; ++i) start_sleep(g, "1");
  // Still running, so still under way: the program's start is not its end.
  EXPECT_FALSE(g.launch());
  EXPECT_TRUE(admits_within(g, true)) << "the places did not come back once the programs ended";
}

TEST(LaunchGate, AProgramThatStaysTakesItsPlaceForTheBoundOnly) {
  Time now{};
  LaunchGate gate([&] { return now; }, 1, kMaxLaunchesPerSecond, 200ms);
  auto ticket = gate.try_start();
  ASSERT_TRUE(ticket.has_value());
  auto started = launch_detached("/bin/sleep", {"5"});
  ASSERT_TRUE(started.has_value()) << started.error();
  gate.hold_until_ended(std::move(*ticket), std::move(*started));
  now += 1s;
  EXPECT_FALSE(gate.try_start().has_value());
  // Well before the program ends (5 s), its place comes back.
  bool admitted = false;
  for (int i = 0; i < 60 && !admitted; ++i) {
    std::this_thread::sleep_for(50ms);
    admitted = gate.try_start().has_value();
  }
  EXPECT_TRUE(admitted);
}

TEST(LaunchGate, AGateGoesWithLaunchesStillHeld) {
  Gate g;
  start_sleep(g, "2");
  // Its destructor lets the held launch go and stops its thread: nothing hangs or crashes.
}

}  // namespace
}  // namespace services::opener
