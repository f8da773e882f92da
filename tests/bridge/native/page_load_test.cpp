// What a page load leaves behind when the next document replaces it, its content process
// dies or its window goes: no listener that still answers for it (nor keeps the window
// open), no image filed for the page shown next, no reply run in that page.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/dispatch.h"
#include "bridge/events.h"
#include "bridge/names.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using nlohmann::json;
using Controller = platform::headless::Controller;

// Holds every worker of the bridge's runtime (it has four) until released, so that a task
// spawned meanwhile cannot start: what the main thread does in between happens first.
class Workers {
 public:
  static constexpr int kThreads = 4;

  explicit Workers(Bridge& bridge) : m_bridge(bridge) {}
  ~Workers() { release(); }

  // Returns once all of them wait.
  bool hold() {
    m_gate = std::promise<void>();
    std::shared_future<void> gate = m_gate.get_future().share();
    m_waiting = 0;
    for (int i = 0; i < kThreads; ++i)
      m_bridge.runtime().spawn([this, gate] {
        ++m_waiting;
        gate.wait();
      });
    m_held = true;
    return wait_for([&] { return m_waiting.load() == kThreads; });
  }
  void release() {
    if (m_held) m_gate.set_value();
    m_held = false;
  }
  // Returns once every task spawned before it has ended: all four workers wait again.
  bool fence() {
    release();
    return hold() && (release(), true);
  }

 private:
  static bool wait_for(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  Bridge& m_bridge;
  std::promise<void> m_gate;
  std::atomic<int> m_waiting{0};
  bool m_held = false;
};

const json kCloseListen = {{"event", "quorvane://close-requested"},
                           {"target", {{"kind", "Window"}, {"label", "main"}}},
                           {"handler", 7}};

// How a page load ends, as the program's hooks hear of it.
struct EndCase {
  const char* name;
  void (*end)(Harness&, Controller&);
};

const EndCase kEnds[] = {
    {"Navigation",
     [](Harness&, Controller& c) {
       ASSERT_TRUE(c.navigate_page("main", "https://app.quorvane.example/other").has_value());
     }},
    {"Reload",
     [](Harness&, Controller& c) { ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value()); }},
    // The shell's crash handling hands the dead page to the bridge.
    {"Crash", [](Harness& h, Controller&) { h.bridge->forget_page("main"); }},
};

class PageLoadEnds : public ::testing::TestWithParam<EndCase> {};

// A listener for the close request keeps the window open only while its page is shown: the
// first close after the page went closes the window.
TEST_P(PageLoadEnds, TakesThePagesListenersAndTheFirstCloseCloses) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    ASSERT_EQ(call(c, "plugin:event|listen", kCloseListen).status, "ok");
    ASSERT_EQ(call(c, "plugin:event|listen",
                   {{"event", "quorvane://drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 8}})
                  .status,
              "ok");
    ASSERT_EQ(h.bridge->event_registry()->count("main"), 2u);

    GetParam().end(h, c);
    EXPECT_EQ(h.bridge->event_registry()->count("main"), 0u);

    // The files dropped on the window reach no page: nothing is delivered.
    const auto from = c.evaluated_scripts("main").size();
    ASSERT_TRUE(c.emit_window_event("main", platform::DragDrop{{"/home/ada/private.txt"}, {1, 1}}));
    c.drain();
    const auto scripts = c.evaluated_scripts("main");
    for (auto i = from; i < scripts.size(); ++i)
      EXPECT_EQ(scripts[i].find("private.txt"), std::string::npos) << scripts[i];

    ASSERT_TRUE(c.close_window("main"));
    c.drain();
    EXPECT_FALSE(c.window_alive("main"));
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, PageLoadEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The page shown now keeps the window open with its own listener, after the earlier page's
// went.
TEST(PageLoads, TheNewPagesOwnListenerStillPreventsTheClose) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    ASSERT_EQ(call(c, "plugin:event|listen", kCloseListen).status, "ok");
    ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value());
    ASSERT_EQ(call(c, "plugin:event|listen", kCloseListen).status, "ok");
    ASSERT_TRUE(c.close_window("main"));
    c.drain();
    EXPECT_TRUE(c.window_alive("main"));
  });
}

// Calls that run as tasks and are still on their way when the page goes: the page shown next
// gets neither what they made nor their answer.
struct InFlightCase {
  const char* name;
  std::string identifier;
  json args;
};

const InFlightCase kInFlight[] = {
    {"Listen", "plugin:event|listen", kCloseListen},
    {"Image", "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}},
};

class CallOnItsWay : public ::testing::TestWithParam<InFlightCase> {};

TEST_P(CallOnItsWay, WhenThePageGoesLeavesNothingForTheNextPage) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    Workers workers(*h.bridge);
    ASSERT_TRUE(workers.hold());
    auto pending =
        c.send_scheme_request("ipc", h.request(GetParam().identifier, GetParam().args.dump()));
    ASSERT_TRUE(pending.has_value());
    c.drain();  // dispatched: the task waits for a worker
    ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value());
    workers.release();
    ASSERT_TRUE(c.run_until([&] { return pending.value()->answered; }));

    EXPECT_EQ(c.app().get_webview("main")->resources().size(), 0u);
    EXPECT_EQ(h.bridge->event_registry()->count("main"), 0u);
    EXPECT_EQ(body_text(pending.value()->response), json(std::string(kPageGoneText)).dump());
    ASSERT_TRUE(c.close_window("main"));
    c.drain();
    EXPECT_FALSE(c.window_alive("main"));
  });
}

// A page that calls task commands faster than the workers run them is told to wait once a
// few hundred wait; those keep their place and run.
TEST(WaitingTasks, PastTheBoundACallFailsAtOnceAndTheWaitingOnesStillRun) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    Workers workers(*h.bridge);
    ASSERT_TRUE(workers.hold());
    const std::string image = json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}.dump();
    std::vector<std::shared_ptr<const platform::headless::PendingResponse>> waiting;
    for (std::size_t i = 0; i < kMaxWaitingTasks; ++i) {
      auto pending = c.send_scheme_request("ipc", h.request("plugin:image|new", image));
      ASSERT_TRUE(pending.has_value());
      waiting.push_back(pending.value());
    }
    auto refused = c.send_scheme_request("ipc", h.request("plugin:image|new", image));
    ASSERT_TRUE(refused.has_value());
    c.drain();
    ASSERT_TRUE(refused.value()->answered) << "the call past the bound waited";
    EXPECT_EQ(body_text(refused.value()->response), json(waiting_tasks_text()).dump());
    EXPECT_FALSE(waiting.front()->answered);
    workers.release();
    ASSERT_TRUE(c.run_until([&] {
      return std::all_of(waiting.begin(), waiting.end(), [](const auto& p) { return p->answered; });
    }));
    EXPECT_EQ(c.app().get_webview("main")->resources().size(), kMaxWaitingTasks);
    // Once they ran there is room again.
    auto later = c.send_scheme_request("ipc", h.request("plugin:image|new", image));
    ASSERT_TRUE(later.has_value());
    ASSERT_TRUE(c.run_until([&] { return later.value()->answered; }));
    EXPECT_NE(body_text(later.value()->response), json(waiting_tasks_text()).dump());
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, CallOnItsWay, ::testing::ValuesIn(kInFlight),
                         [](const auto& info) { return std::string(info.param.name); });

// Over the message handler the answer is a script run in the page: an answer for a page that
// has gone is not run in the one shown now.
TEST(PageLoads, AnswersForAGonePageAreNotRunInTheNextOne) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    Workers workers(*h.bridge);
    ASSERT_TRUE(workers.hold());
    json fields = h.call_fields("plugin:test|task", {{"marker", "for-the-old-page"}});
    ASSERT_TRUE(
        c.post_script_message(std::string(names::kMessageHandler), h.message(fields)).has_value());
    c.drain();
    ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value());
    ASSERT_TRUE(workers.fence());  // the task has answered, and its script is queued
    c.drain();
    EXPECT_TRUE(h.scripts_with(c, "for-the-old-page").empty());
    // The page shown now gets its own answers.
    ASSERT_TRUE(c.post_script_message(std::string(names::kMessageHandler),
                                      h.message(h.call_fields("plugin:test|task",
                                                              {{"marker", "for-the-new-page"}})))
                    .has_value());
    ASSERT_TRUE(c.run_until([&] { return !h.scripts_with(c, "for-the-new-page").empty(); }));
  });
}

// One page cannot pile up listeners without end.
TEST(PageLoads, ListenersOfOnePageAreBounded) {
  EventRegistry registry;
  for (std::size_t i = 0; i < kMaxListenersPerWebview; ++i)
    ASSERT_TRUE(registry.listen("e", EventTarget::any(), "main").has_value());
  auto refused = registry.listen("e", EventTarget::any(), "main");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "a page may hold at most 10000 event listeners: unlisten the ones it no longer needs");
  // Another web view's page is not held to this one's count, and an unlisten makes room.
  EXPECT_TRUE(registry.listen("e", EventTarget::any(), "other").has_value());
  ASSERT_TRUE(registry.unlisten("e", 1));
  EXPECT_TRUE(registry.listen("e", EventTarget::any(), "main").has_value());
  registry.forget_webview("main");
  EXPECT_EQ(registry.count("main"), 0u);
  EXPECT_TRUE(registry.listen("e", EventTarget::any(), "main").has_value());
}

}  // namespace
}  // namespace bridge::testing
