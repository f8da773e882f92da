// The GTK backend in the real engine, under Xvfb: page scripts, URL schemes, script messages,
// navigation answers, the main-thread queue, the exit paths, monitors and geometry.

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/sequence_checker.h"
#include "platform/gtk/backend.h"
#include "platform/gtk/native_menu.h"
#include "tests/platform/gtk/engine_host.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;
using platform::FrameScope;

// Makes a script's result comparable as plain text. A JSON string loses its quotes and anything
// else is dumped as JSON, so the boolean true and the string "true" both read as true. A failed
// script gives its error as text, which then shows up in the failed comparison.
std::string json_string(const EvalResult& result) {
  if (!result.ok) return "<error: " + result.error + ">";
  auto value = nlohmann::json::parse(result.json);
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// What a failed geometry query reads as.
struct Empty {
  // With both conversions, the same Empty{} can be handed to value_or for a size and for a
  // position. Each gives a value-initialised result.
  operator platform::PhysicalSize() const { return {}; }
  operator platform::PhysicalPosition() const { return {}; }
};

// Runs the body in an engine and requires a clean end with status 0, so a test that expects
// another status calls run_engine itself. A failed ASSERT leaves only the function it stands in,
// here or in the body's lambda. The calling test goes on, and must check again whatever it reads
// after the run.
void run_or_fail(EngineOptions options, std::function<void(EngineSession&)> body) {
  auto status = run_engine(std::move(options), std::move(body));
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(*status, 0);
}

// ----- Page scripts ----------------------------------------------------------------------

TEST(PageScripts, RunInOrderBeforeThePageAndOnlyWhereTheirScopeSays) {
  // Either script creates the list if it is not there yet, so the order of the entries shows which
  // one ran first and neither depends on the other.
  EngineOptions options;
  options.page_scripts = {
      {"(window.seen = window.seen || []).push('first:' + (window === top ? 'top' : 'frame'));",
       FrameScope::MainFrameOnly},
      {"(window.seen = window.seen || []).push('all:' + (window === top ? 'top' : 'frame'));",
       FrameScope::AllFrames},
  };
  // The page's own script pushes without creating the list. It would throw, and leave no 'page'
  // entry, if no page script had run before it.
  options.pages["/index.html"] =
      "<!doctype html><script>window.seen.push('page');</script>"
      "<iframe src='/frame.html'></iframe>";
  // The frame has a window of its own and so a list of its own. It hands that list to its parent,
  // because the checks are evaluated in the top page.
  options.pages["/frame.html"] = "<!doctype html><script>parent.frameSeen = window.seen;</script>";
  run_or_fail(options, [](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // The frame's script sets this in its own time, so the test waits for the value itself as well
    // as for the page's load.
    ASSERT_TRUE(engine.wait_until([&] { return engine.eval("!!window.frameSeen").json == "true"; }));
    // The top page gets both scripts in the order they were given and then its own entry. The
    // frame gets only the AllFrames script, so its list has no 'first:' entry at all.
    EXPECT_EQ(json_string(engine.eval("window.seen.join(',')")), "first:top,all:top,page");
    EXPECT_EQ(json_string(engine.eval("window.frameSeen.join(',')")), "all:frame");
  });
}

// ----- URL schemes -------------------------------------------------------------------------

struct SchemeCase {
  const char* name;
  // How the handler answers: at once, from another thread, or by dropping the responder.
  enum class Answer { Inline, OtherThread, Dropped } answer;
  // What the page sees: 201 is the status the handler sends, and 500 is what the request must end
  // with when the handler lets its responder go unused.
  int expected_status;
  // The body's type: one the backend holds as text, or bytes.
  const char* content_type = "application/octet-stream";
};

class SchemeAnswers : public testing::TestWithParam<SchemeCase> {};

// The handler answers with the number of body bytes it received, so one fetch checks both
// directions: the page returns the status, headers and text it got, and the request as the handler
// saw it is checked after the run.
TEST_P(SchemeAnswers, ReachThePageWithStatusHeadersAndBody) {
  const SchemeCase& test = GetParam();
  std::vector<platform::SchemeRequest> seen;
  // Filled by the handler during the run and joined after it. The handler captures both vectors by
  // reference, so they are declared outside the run.
  std::vector<std::thread> threads;
  EngineOptions options;
  options.schemes.emplace_back("probe", [&](platform::SchemeRequest request,
                                            platform::SchemeResponder respond) {
    seen.push_back(request);
    platform::SchemeResponse response{201,
                                      {{"Content-Type", "application/json"},
                                       {"Access-Control-Allow-Origin", "*"},
                                       {"Access-Control-Expose-Headers", "X-Probe"},
                                       {"X-Probe", "answered"}},
                                      bytes_of(R"({"size":)" + std::to_string(request.body.size()) +
                                               "}")};
    switch (test.answer) {
      case SchemeCase::Answer::Inline: respond(std::move(response)); break;
      case SchemeCase::Answer::OtherThread:
        // Both are captured by value, because the handler may have returned, and its locals be
        // gone, before the thread gets to answer.
        threads.emplace_back([respond, response] { respond(response); });
        break;
      case SchemeCase::Answer::Dropped: break;  // the responder goes out of scope unanswered
    }
  });
  run_or_fail(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // 3 MiB of a pattern: the body must arrive whole and in order.
    auto reply = engine.eval(R"(
      (async () => {
        const body = new Uint8Array(3 * 1024 * 1024).map((_, i) => (i * 7) & 255);
        const response = await fetch('probe://localhost/some%20path?q=1', {
          method: 'POST', body, headers: { 'X-Custom': 'yes', 'Content-Type': ')" +
                                 std::string(test.content_type) + R"(' } });
        return { status: response.status, probe: response.headers.get('X-Probe'),
                 type: response.headers.get('Content-Type'), text: await response.text() };
      })()
    )",
                             15s);
    ASSERT_TRUE(reply.ok) << reply.error;
    auto value = nlohmann::json::parse(reply.json);
    EXPECT_EQ(value["status"], test.expected_status);
    // The text names 3 * 1024 * 1024 = 3145728 bytes, so a body cut short on its way to the
    // handler shows here as well as in the checks below. Without an answer from the handler there
    // is no X-Probe header, and the page's get returns null.
    if (test.expected_status == 201) {
      EXPECT_EQ(value["probe"], "answered");
      EXPECT_EQ(value["type"], "application/json");
      EXPECT_EQ(value["text"], R"({"size":3145728})");
    } else {
      EXPECT_EQ(value["probe"], nullptr);
    }
  });
  // This must come before the first ASSERT outside the run: an early return would destroy threads
  // that are still joinable, and that ends the whole test program.
  for (auto& thread : threads) thread.join();

  // Exactly one request may reach the handler. A cross-origin POST with a custom header calls for
  // a preflight under the CORS rules, and a preflight passed on to the handler would make the
  // count two.
  ASSERT_EQ(seen.size(), 1u);
  const platform::SchemeRequest& request = seen[0];
  EXPECT_EQ(request.webview_label, "main");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "probe://localhost/some%20path?q=1");
  // Header names are compared without regard to case, as HTTP treats them, so the test does not
  // depend on how the engine spells them. A missing header reads as "<absent>" and fails the
  // comparison by name.
  auto header = [&](std::string_view name) -> std::string {
    for (const auto& h : request.headers)
      if (g_ascii_strcasecmp(h.name.c_str(), std::string(name).c_str()) == 0) return h.value;
    return "<absent>";
  };
  EXPECT_EQ(header("X-Custom"), "yes");
  // The script never sets this header; the engine adds it, and the backend has to pass it on with
  // the others.
  EXPECT_EQ(header("Origin"), kPageOrigin);
  ASSERT_EQ(request.body.size(), 3u * 1024 * 1024);
  // The same formula as in the page's script: byte 37 is 259 & 255 = 3. The loop stops at the
  // first difference and reports once, where a check per byte could print millions of failures.
  bool pattern = true;
  for (std::size_t i = 0; i < request.body.size() && pattern; ++i)
    pattern = request.body.data()[i] == static_cast<std::uint8_t>((i * 7) & 255);
  EXPECT_TRUE(pattern) << "the body arrived altered";
}

// The text case sends the same bytes under a JSON content type. They are not valid UTF-8: byte 18
// is 126 and byte 19 is 133, a continuation byte with nothing before it. Holding the body as text
// must therefore not convert or repair it.
INSTANTIATE_TEST_SUITE_P(
    Gtk, SchemeAnswers,
    testing::Values(SchemeCase{"answered_inline", SchemeCase::Answer::Inline, 201},
                    SchemeCase{"answered_from_another_thread", SchemeCase::Answer::OtherThread, 201},
                    SchemeCase{"text_body_answered_inline", SchemeCase::Answer::Inline, 201,
                               "application/json; charset=utf-8"},
                    SchemeCase{"dropped_unanswered", SchemeCase::Answer::Dropped, 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemeRequests, FromAnHttpsLikeSecurePageAreNotBlockedAsMixedContent) {
  // The page scheme is itself registered secure; a second registered scheme must be
  // reachable from it, as the bridge's scheme is from the hosted https site.
  EngineOptions options;
  // The answer allows any origin, so a failing fetch here cannot be put down to a missing CORS
  // header.
  options.schemes.emplace_back("probe", [](platform::SchemeRequest, platform::SchemeResponder respond) {
    respond(
        {200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, bytes_of("ok")});
  });
  run_or_fail(options, [](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // Checked first because mixed-content blocking applies only to secure pages. On a page that is
    // not secure, the fetch below would succeed without proving anything.
    EXPECT_EQ(json_string(engine.eval("window.isSecureContext")), "true");
    EXPECT_EQ(json_string(engine.eval("fetch('probe://localhost/').then(r => r.text())")), "ok");
  });
}

// A request still waiting when its web view goes is cancelled by the backend: what the
// handler hung on the cancellation runs, and the responder, called later, answers nothing.
TEST(SchemeRequests, StillWaitingWhenTheViewGoesAreCancelled) {
  // All three are declared outside the run, because the test looks at them after the view has
  // gone.
  platform::SchemeResponder kept;
  std::shared_ptr<platform::SchemeCancellation> cancellation;
  bool heard = false;
  EngineOptions options;
  options.schemes.emplace_back("probe",
                               [&](platform::SchemeRequest request, platform::SchemeResponder respond) {
                                 // The cancellation is shared, so this copy can still be asked
                                 // once the request itself is gone. It is set in the same call as
                                 // the responder, and so the check for null after the run also
                                 // covers the use of `kept`.
                                 cancellation = request.cancellation;
                                 request.cancellation->on_cancel([&heard] { heard = true; });
                                 kept = std::move(respond);
                               });
  run_or_fail(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // The comma makes the script's value 'sent' and not the fetch's promise. eval waits for a
    // promise to settle, as other tests here rely on, and this one is deliberately left without an
    // answer.
    EXPECT_EQ(json_string(engine.eval("fetch('probe://localhost/slow'), 'sent'")), "sent");
    ASSERT_TRUE(engine.wait_until([&] { return cancellation != nullptr; }));
    // The request must count as live while the view is open; otherwise the check after the run
    // could pass for a request cancelled from the start.
    EXPECT_FALSE(cancellation->is_cancelled());
  });
  // The end of the run closed the view with the request unanswered.
  ASSERT_NE(cancellation, nullptr);
  EXPECT_TRUE(cancellation->is_cancelled());
  EXPECT_TRUE(heard);
  // There is nothing to compare here: the test passes by getting through the late answer, and then
  // through the release of the responder, with the view already gone.
  kept({200, {}, bytes_of("late")});
  kept = nullptr;
}

// ----- Script messages ---------------------------------------------------------------------

TEST(ScriptMessages, OnlyStringsReachTheHandlerWithTheLabelAndPageAddress) {
  // Outlives the run, as the handler appends to it by reference and the checks come afterwards.
  std::vector<platform::ScriptMessage> messages;
  EngineOptions options;
  options.message_handlers.emplace_back("probe", [&](platform::ScriptMessage message) {
    messages.push_back(std::move(message));
  });
  run_or_fail(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // The number and the object are posted before the string, so either of them, if let through,
    // would add to the count of one expected below. The last expression is the script's result:
    // the object is frozen, so a page cannot replace its postMessage.
    auto posted = engine.eval(R"(
      window.probe.postMessage(42);
      window.probe.postMessage({ text: 'object' });
      window.probe.postMessage('the string');
      Object.isFrozen(window.probe))");
    EXPECT_EQ(json_string(posted), "true");
    ASSERT_TRUE(engine.wait_until([&] { return !messages.empty(); }));
    // The wait ends at the first message. This extra time lets any further one arrive before the
    // count is taken.
    engine.pump(200ms);
  });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].body, "the string");
  EXPECT_EQ(messages[0].webview_label, "main");
  EXPECT_EQ(messages[0].page_url, std::string(kPageOrigin) + "/index.html");
  EXPECT_EQ(messages[0].frame_url, std::nullopt) << "WebKitGTK does not say which frame posted";
}

// ----- Navigation, new windows -----------------------------------------------------------

class RefusesBlocked : public platform::ServiceModule {
 public:
  std::string_view name() const override { return "refuses-blocked"; }
  // Each address is noted before the decision, so the test can tell a navigation that was refused
  // from one the module was never asked about.
  platform::NavigationDecision on_navigation(const platform::Webview&, std::string_view url) override {
    asked.emplace_back(url);
    return url.find("blocked") != std::string_view::npos ? platform::NavigationDecision::Deny
                                                         : platform::NavigationDecision::Allow;
  }
  // Read after the run through the shared pointer the test keeps.
  std::vector<std::string> asked;
};

TEST(Navigation, ModulesDecideAndNewWindowsNeverOpen) {
  auto module = std::make_shared<RefusesBlocked>();
  EngineOptions options;
  options.services.push_back(module);
  // The refused page does exist, so staying on the first page cannot be the result of a missing
  // one.
  options.pages["/blocked.html"] = "<!doctype html>blocked";
  options.pages["/next.html"] = "<!doctype html>next";
  run_or_fail(options, [&](EngineSession& engine) {
    const std::string start = std::string(kPageOrigin) + "/index.html";
    ASSERT_TRUE(engine.wait_for_load(start));
    // The page is told that no window was opened: window.open returns null, which String turns
    // into the text compared here. The window count at the end checks the same thing from the
    // program's side.
    EXPECT_EQ(json_string(engine.eval("String(window.open('/next.html'))")), "null");
    (void)engine.eval("location.href = '/blocked.html'");
    // A refused navigation has no load to wait for, so the test allows a fixed time and then
    // requires the address to be unchanged. The allowed navigation after it shows that the view
    // still works.
    engine.pump(500ms);
    EXPECT_EQ(engine.webview().url(), start);
    (void)engine.eval("location.href = '/next.html'");
    EXPECT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/next.html"));
    EXPECT_EQ(engine.app().windows().size(), 1u);
  });
  // Without this, the test would also pass if the click on the address had simply come to nothing:
  // the module must have been asked about this very page.
  EXPECT_NE(std::find(module->asked.begin(), module->asked.end(),
                      std::string(kPageOrigin) + "/blocked.html"),
            module->asked.end());
}

// A navigation script evaluated while another navigation waits for its response. The engine
// drops the script's navigation when the waiting one commits first, which a script that
// does not navigate stands for here: it runs again in the new document. One that navigates
// starts a load of its own and is not run again.
TEST(Navigation, AScriptsNavigationLostToAPendingLoadIsRunAgainInTheNewDocument) {
  platform::SchemeResponder held;
  std::map<std::string, int> asked;
  EngineOptions options;
  // Serves the addresses that are not in `pages`. What is left after the origin includes the
  // query, so "/held.html?again" is held back as well, while any other path is answered at once
  // with itself as the text. Each request is counted under its full path.
  options.other_pages = [&](platform::SchemeRequest request, platform::SchemeResponder respond) {
    const std::string path = request.url.substr(std::string(kPageOrigin).size());
    ++asked[path];
    // The responder is kept in place of an answer, which leaves the navigation pending until
    // answer_held is called.
    if (path.starts_with("/held.html")) return (void)(held = std::move(respond));
    respond({200, {{"Content-Type", "text/html"}}, bytes_of("<!doctype html>" + path)});
  };
  const std::string origin = kPageOrigin;
  // The mark is written on the document's root element, so it belongs to the document in which the
  // script ran. A new document starts without it and reads as "undefined" until the script runs
  // there.
  const std::string mark = "document.documentElement.dataset.ran = location.pathname + location.search";
  const std::string read_mark = "String(document.documentElement.dataset.ran)";
  // Clearing `held` after the answer matters: the next wait for it to be set must see the next
  // request and not the one just answered.
  auto answer_held = [&] {
    held({200, {{"Content-Type", "text/html"}}, bytes_of("<!doctype html>held")});
    held = nullptr;
  };
  run_or_fail(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // No load pending: the script runs once, in the page shown.
    ASSERT_TRUE(engine.webview().evaluate_navigation_script(mark).has_value());
    EXPECT_EQ(json_string(engine.eval(read_mark)), "/index.html");
    (void)engine.eval("location.href = '/held.html'");
    ASSERT_TRUE(engine.wait_until([&] { return held != nullptr; }));
    answer_held();
    ASSERT_TRUE(engine.wait_for_load(origin + "/held.html"));
    // The script was evaluated before this navigation began, so the new document must not get it.
    EXPECT_EQ(json_string(engine.eval(read_mark)), "undefined");

    // Pending, and the script starts nothing: it runs in the old page, then in the new one.
    (void)engine.eval("location.href = '/held.html?again'");
    ASSERT_TRUE(engine.wait_until([&] { return held != nullptr; }));
    // The answer is still held back, so the view shows the old document and the mark first reads
    // "/held.html". Once the held load commits, the same script has run again and the mark names
    // the new address, "/held.html?again".
    ASSERT_TRUE(engine.webview().evaluate_navigation_script(mark).has_value());
    EXPECT_EQ(json_string(engine.eval(read_mark)), "/held.html");
    answer_held();
    ASSERT_TRUE(engine.wait_for_load(origin + "/held.html?again"));
    EXPECT_EQ(json_string(engine.eval(read_mark)), "/held.html?again");

    // Pending, and the script's own navigation starts: it goes there once.
    (void)engine.eval("location.href = '/held.html'");
    ASSERT_TRUE(engine.wait_until([&] { return held != nullptr; }));
    // This script moves the page itself, so running it again in a new document would load
    // /other.html a second time.
    ASSERT_TRUE(
        engine.webview().evaluate_navigation_script("location.href = '/other.html'").has_value());
    ASSERT_TRUE(engine.wait_for_load(origin + "/other.html"));
    // The first navigation's responder may still be waiting. Answering it now must neither take
    // the view back to /held.html nor start the script again, and the time given below lets either
    // show itself.
    if (held) answer_held();
    engine.pump(300ms);
    EXPECT_EQ(engine.webview().url(), origin + "/other.html");
  });
  // Counted where the requests are served: a second load of the same address would leave the
  // view's address looking right.
  EXPECT_EQ(asked["/other.html"], 1);
}

// ----- Website data stores ---------------------------------------------------------------

struct StoreCase {
  const char* name;
  bool incognito;
  // Names a data store apart from the default one by its 16 bytes; nullopt asks for no such store.
  std::optional<std::array<std::uint8_t, 16>> store;
  const char* expected;  // what the second run finds in local storage
};

class DataStores : public testing::TestWithParam<StoreCase> {};

TEST_P(DataStores, KeepLocalStorageOnlyInTheirOwnStore) {
  const StoreCase& test = GetParam();
  // The first run writes into the default persistent store of a fresh identifier.
  std::string identifier = "org.example.engine-test.store-" + std::to_string(g_get_real_time());
  // Both runs use one identifier, so they look at the same program's data. It ends in the current
  // time in microseconds, which keeps what an earlier test run stored out of this one.
  EngineOptions first;
  first.identifier = identifier;
  run_or_fail(first, [](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    EXPECT_EQ(json_string(engine.eval("localStorage.setItem('kept', 'yes'), 'set'")), "set");
    // WebKit's network process writes local storage on a timer of its own and offers no way
    // to flush it, so a write in the very last moment of a run can be lost; give it the time
    // a user's session always has.
    engine.pump(1500ms);
  });
  EngineOptions second;
  second.identifier = identifier;
  // Only the second run differs between the cases. The first always writes as an ordinary window
  // would.
  second.window.ephemeral_data = test.incognito;
  second.window.data_store = test.store;
  run_or_fail(second, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // getItem returns null for a key that is not there, and String makes that the text "null".
    EXPECT_EQ(json_string(engine.eval("String(localStorage.getItem('kept'))")), test.expected);
  });
}

// The first case supports the other two: it shows that the value does survive from one run to the
// next, so "null" in the others means that the stores are kept apart.
INSTANTIATE_TEST_SUITE_P(Gtk, DataStores,
                         testing::Values(StoreCase{"default_store_persists", false, std::nullopt, "yes"},
                                         StoreCase{"incognito_sees_nothing", true, std::nullopt, "null"},
                                         StoreCase{"own_store_sees_nothing", false,
                                                   std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8,
                                                                                9, 10, 11, 12, 13, 14,
                                                                                15, 16},
                                                   "null"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- The main-thread queue and the exit paths ------------------------------------------

// Window and web view calls belong to the main thread on this backend too: one made from
// another thread stops the program there, saying so.
TEST(MainThread, AWindowCallFromAnotherThreadAborts) {
  if (!base::kSequenceChecks)
    GTEST_SKIP() << "the main-thread checks are compiled out of this build type";
  // In this style the child process starts the test program afresh for this one test. The default
  // style forks the running process, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        (void)run_engine(EngineOptions{}, [](EngineSession& engine) {
          // The window is looked up on the main thread, so that the call inside the new thread is
          // the one that has to stop the program.
          platform::Window& window = engine.window();
          std::thread([&] { (void)window.set_size({640, 480}); }).join();
        });
      },
      "called off the thread that owns the object");
}

TEST(MainQueue, RunsPostsFromAnyThreadInOrder) {
  // Touched only by the posted tasks and by the body, which run on the main thread, so it needs no
  // lock although the posts come from another thread.
  std::vector<int> order;
  // Starts as true, the wrong answer, so the check below fails unless the thread has really stored
  // its own.
  std::atomic<bool> poster_on_main{true};
  auto status = run_engine(EngineOptions{}, [&](EngineSession& engine) {
    std::thread poster([&] {
      poster_on_main = engine.app().is_main_thread();
      for (int i = 0; i < 100; ++i) EXPECT_TRUE(engine.app().post([&order, i] { order.push_back(i); }));
    });
    // The main thread is blocked here until all 100 posts are made, so post must return without
    // waiting for its task to run. The tasks run later, when wait_until turns the loop.
    poster.join();
    EXPECT_TRUE(engine.app().is_main_thread());
    EXPECT_FALSE(poster_on_main);
    ASSERT_TRUE(engine.wait_until([&] { return order.size() == 100; }));
  });
  ASSERT_TRUE(status.has_value());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
}

// Tells when the app lets go of its resources. The test hands over its only pointer, so the flag
// turns true when the app drops the last one.
struct Probe : platform::Resource {
  explicit Probe(bool& released) : released(released) {}
  ~Probe() override { released = true; }
  bool& released;
};

TEST(ExitPaths, RequestExitRunsTheCleanUpAndReturnsTheStatus) {
  bool released = false;
  bool ran_late = false;
  // Calls run_engine directly because run_or_fail accepts only status 0. Here 7 is requested,
  // which cannot be mistaken for an ordinary end.
  auto builder_status = run_engine(EngineOptions{}, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.app().resources().add(std::make_shared<Probe>(released)).has_value());
    ASSERT_TRUE(engine.app().request_exit(7).has_value());
    EXPECT_FALSE(released) << "the request must not be carried out inside the caller";
    // The clean-up takes place while this body is still waiting inside the loop, which is how the
    // body can see the release and then post one more task.
    ASSERT_TRUE(engine.wait_until([&] { return released; }));
    // Once the loop has taken the exit, what is still queued is destroyed unrun.
    (void)engine.app().post([&] { ran_late = true; });
  });
  ASSERT_TRUE(builder_status.has_value()) << builder_status.error().message;
  EXPECT_EQ(*builder_status, 7);
  EXPECT_TRUE(released);
  EXPECT_FALSE(ran_late);
}

TEST(ExitPaths, AfterTheRunPostsAreRefusedAndTheirTasksDestroyedUnrun) {
  auto builder = platform::gtk::make_app_builder();
  platform::App* app = nullptr;
  builder->set_setup([&](platform::App& running) -> base::Result<void, std::string> {
    // Kept on purpose beyond the run: the calls being tested are made on an app whose loop has
    // ended.
    app = &running;
    (void)running.request_exit(0);
    return {};
  });
  platform::AppConfig config;
  config.identifier = "org.example.engine-test";
  auto status = builder->run(config);
  ASSERT_TRUE(status.has_value()) << status.error().message;
  ASSERT_NE(app, nullptr);
  auto token = std::make_shared<int>(0);
  // Watches the task without owning anything. The task's copy of the token and the test's own are
  // the only owners, so once the test resets its own, an expired watch means that the refused task
  // is gone and not stored somewhere.
  std::weak_ptr<int> watch = token;
  bool ran = false;
  EXPECT_FALSE(app->post([&ran, token] { ran = true; }));
  token.reset();
  EXPECT_TRUE(watch.expired()) << "the refused task is destroyed at once";
  EXPECT_FALSE(ran);
  // A request to exit is refused too, as no loop is left to carry it out.
  EXPECT_FALSE(app->request_exit(1).has_value());
}

TEST(ExitPaths, SetupHookFailureIsASetupError) {
  auto builder = platform::gtk::make_app_builder();
  // The hook's text must come back from run word for word, under the Setup kind, so that a caller
  // can tell this failure from others.
  builder->set_setup([](platform::App&) -> base::Result<void, std::string> {
    return base::Unexpected{std::string("tray could not be built")};
  });
  platform::AppConfig config;
  config.identifier = "org.example.engine-test";
  platform::WindowSpec window_spec;
  window_spec.start_url = "about:blank";
  config.windows.push_back(window_spec);
  auto status = builder->run(config);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind, platform::RunError::Kind::Setup);
  EXPECT_EQ(status.error().message, "tray could not be built");
}

TEST(ExitPaths, CloseRequestsArePreventableAndTheLastWindowEndsTheRunWithZero) {
  std::vector<std::string> events;
  // Read by the handler at each event, so changing it between the two close calls changes the
  // answer to the second.
  bool prevent = true;
  EngineOptions options;
  options.handlers.window_event = [&](platform::App&, platform::Window&,
                                      const platform::WindowEvent& event) {
    if (std::holds_alternative<platform::CloseRequested>(event)) events.push_back("close-requested");
    if (std::holds_alternative<platform::Destroyed>(event)) events.push_back("destroyed");
    // Only a close request can be held back. For every other event, Destroyed among them, the
    // handler answers Proceed.
    return prevent && std::holds_alternative<platform::CloseRequested>(event)
               ? platform::CloseDecision::Prevent
               : platform::CloseDecision::Proceed;
  };
  // The body never ends the run itself here: the closed window must.
  auto builder = platform::gtk::make_app_builder();
  builder->set_handlers(options.handlers);
  builder->set_setup([&](platform::App& app) -> base::Result<void, std::string> {
    // The session is made by hand on the running app, since this test drives the builder itself
    // and does not go through run_engine.
    EngineSession engine(app, "main");
    if (!app.get_window("main")) return base::Unexpected{std::string("no main window")};
    (void)app.get_window("main")->close();
    // Gives the first close time to be carried out before `prevent` changes, so that it is this
    // one that is refused.
    engine.pump(300ms);
    EXPECT_NE(app.get_window("main"), nullptr) << "a prevented close keeps the window";
    prevent = false;
    (void)app.get_window("main")->close();
    return {};
  });
  platform::AppConfig config;
  config.identifier = "org.example.engine-test";
  platform::WindowSpec window_spec;
  window_spec.start_url = "about:blank";
  config.windows.push_back(window_spec);
  auto status = builder->run(config);
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(*status, 0);
  // The first close adds "close-requested" and stops there. The second adds it again and, now
  // allowed, is followed by "destroyed".
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested", "close-requested", "destroyed"}));
}

// ----- Tray icons --------------------------------------------------------------------------

std::vector<std::string> tray_folders() {
  // Lists the entries of the user's runtime folder with "-tray-" in their names, or nothing if the
  // folder cannot be opened. Each name is copied because GLib owns the text it returns.
  std::vector<std::string> found;
  if (GDir* dir = g_dir_open(g_get_user_runtime_dir(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir))
      if (std::string(name).find("-tray-") != std::string::npos) found.emplace_back(name);
    g_dir_close(dir);
  }
  return found;
}

TEST(TrayIcons, KeepTheirIconFileInAPrivateFolderUntilTheCleanUp) {
  run_or_fail(EngineOptions{}, [](EngineSession& engine) {
    // An image of no size can be made, so it is the tray that has to refuse it, and without
    // leaving a folder behind.
    auto empty = platform::Image::from_rgba({}, 0, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(engine.app().build_tray({*empty, false, "Tip", {}}, {}).has_value())
        << "an empty image is refused";
    EXPECT_TRUE(tray_folders().empty());
    std::vector<std::uint8_t> pixels(54 * 36 * 4, 0);
    auto image = platform::Image::from_rgba(pixels, 54, 36);
    ASSERT_TRUE(image.has_value());
    platform::TrayIconSpec tray{*image, true, "Tip",
                                platform::Menu{"m", {platform::MenuItem{"a", "A"}}}};
    ASSERT_TRUE(engine.app().build_tray(tray, {}).has_value());
    // The result of build_tray was not kept, and the folder must still be there: the icon lasts
    // until the clean-up, however short-lived the returned value is.
    auto folders = tray_folders();
    ASSERT_EQ(folders.size(), 1u);
    std::string folder = std::string(g_get_user_runtime_dir()) + "/" + folders[0];
    GStatBuf info;
    ASSERT_EQ(g_stat(folder.c_str(), &info), 0);
    // The mask leaves the permission bits alone: only the owner may list or open the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(g_file_test((folder + "/tray-icon.png").c_str(), G_FILE_TEST_IS_REGULAR));
    // Called by hand while the engine still runs, so that the body can see the folder go.
    engine.app().cleanup_before_exit();
    EXPECT_TRUE(tray_folders().empty());
  });
}

// A page's tray pictures: scaled to what a status area shows and written off the main loop,
// in a private folder of the program's runtime folder, each change a file of its own, and
// nothing left once the tray goes.
TEST(TrayIcons, PageTrayPicturesAreScaledToThePanelAndGoWithTheTray) {
  EngineOptions options;
  run_or_fail(options, [&](EngineSession& engine) {
    const std::string program = std::string(g_get_user_runtime_dir()) + "/" + options.identifier;
    // The .png files in the tray folders of the program's runtime folder.
    auto files = [&] {
      // Looks two levels down and returns full paths, which the checks below can open directly. An
      // entry that is not a folder fails to open and is passed over.
      std::vector<std::string> found;
      if (GDir* dir = g_dir_open(program.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
          const std::string folder = program + "/" + name;
          if (GDir* inner = g_dir_open(folder.c_str(), 0, nullptr)) {
            while (const char* file = g_dir_read_name(inner)) found.push_back(folder + "/" + file);
            g_dir_close(inner);
          }
        }
        g_dir_close(dir);
      }
      return found;
    };
    auto picture = [](std::uint32_t width, std::uint32_t height) {
      return platform::Image::from_rgba(std::vector<std::uint8_t>(std::size_t(width) * height * 4, 200),
                                        width, height)
          .value();
    };
    platform::PageTraySpec settings;
    settings.icon = picture(2048, 1024);
    // Unlike build_tray above, this returns a handle the test holds on to: changes go through it,
    // and releasing it ends the tray.
    auto tray = engine.app().create_tray(settings, [](const std::string&) {});
    ASSERT_TRUE(tray.has_value()) << tray.error().message;
    // The file is there from its first byte; the tray shows it only once it is whole.
    auto whole = [](const std::string& file) {
      int w = 0, h = 0;
      return gdk_pixbuf_get_file_info(file.c_str(), &w, &h) != nullptr;
    };
    ASSERT_TRUE(engine.wait_until([&] {
      const auto now = files();
      return now.size() == 1 && whole(now.at(0));
    })) << "no icon file";
    struct Case {
      std::uint32_t width, height;
      int file_width, file_height;
    };
    // Pictures are shrunk to fit 128 x 128 and never enlarged. 2048 x 1024 is divided by 16,
    // giving 128 x 64. 300 x 3000 is scaled by 128 / 3000, so its width of 12.8 rounds to 13. 48 x
    // 20 already fits and stays as it is.
    for (const Case& c : {Case{2048, 1024, 128, 64}, Case{300, 3000, 13, 128}, Case{48, 20, 48, 20}}) {
      // The first picture is already shown, as the tray was created with it, so only the later
      // ones need an update.
      if (c.width != 2048) {
        settings.icon = picture(c.width, c.height);
        const auto before = files();
        // The listing above has to be taken before this call, since the new file is recognised by
        // its name differing from the old one.
        ASSERT_TRUE(tray.value()->update(settings).has_value());
        // One listing: two could see the old file alone, then the old beside the new.
        ASSERT_TRUE(engine.wait_until([&] {
          const auto now = files();
          return now.size() == 1 && now != before;
        })) << c.width;
      }
      const std::string file = files().at(0);
      int width = 0, height = 0;
      ASSERT_NE(gdk_pixbuf_get_file_info(file.c_str(), &width, &height), nullptr) << file;
      EXPECT_EQ(width, c.file_width) << c.width << " x " << c.height;
      EXPECT_EQ(height, c.file_height) << c.width << " x " << c.height;
      GStatBuf info;
      ASSERT_EQ(g_stat(file.c_str(), &info), 0);
      // The file is readable and writable by its owner alone, whatever the folder allows.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // A change of title alone writes nothing new.
    const auto before = files();
    settings.title = "3 new";
    ASSERT_TRUE(tray.value()->update(settings).has_value());
    EXPECT_EQ(files(), before);
    // Released while a picture is on its way, it leaves no file behind either.
    settings.icon = picture(4096, 4096);
    // The handle is released straight after this with no turn of the loop between, so the large
    // picture's result has no chance to be taken up first.
    ASSERT_TRUE(tray.value()->update(settings).has_value());
    tray.value().reset();
    // Listed without waiting: by the time the release returns, the files must already be gone.
    EXPECT_EQ(files(), std::vector<std::string>{});
  });
}

// ----- Menus ---------------------------------------------------------------------------------

struct IconCase {
  std::uint32_t width, height;
  int shown_width, shown_height;  // in units of the menu icon side / 4
};

class IconItems : public testing::TestWithParam<IconCase> {};

// An icon item shows its picture before its text, scaled to fit the menu's icon size with its
// proportions kept; its accelerator still shows.
TEST_P(IconItems, ShowThePictureScaledBesideTheText) {
  const IconCase& test = GetParam();
  run_or_fail(EngineOptions{}, [&](EngineSession&) {
    // Four bytes for each pixel. The cast makes the whole product a std::size_t.
    std::vector<std::uint8_t> pixels(std::size_t(test.width) * test.height * 4, 200);
    auto image = platform::Image::from_rgba(pixels, test.width, test.height);
    ASSERT_TRUE(image.has_value());
    platform::MenuItem item{"open", "Open", true,
                            platform::Accelerator{unsigned(platform::Modifier::Control), 'o'}};
    item.icon = *image;
    GtkWidget* menu =
        platform::gtk::build_menu(platform::Menu{"m", {item}},
                                  std::make_shared<platform::gtk::MenuCallbacks>(), nullptr);
    // A new widget has a floating reference that nobody owns. Taking it makes the menu the test's
    // own, to be given up by the unref at the end.
    g_object_ref_sink(menu);
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(items), 1u);
    // An item with an icon holds a box where a plain one holds its label. The box lists its
    // children in the order they were packed, so the picture must come first and the text second.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(items->data));
    // Frees the list only; the widgets in it still belong to their container. The item is read
    // from the list before this.
    g_list_free(items);
    ASSERT_TRUE(box && GTK_IS_BOX(box));
    GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_EQ(g_list_length(parts), 2u);
    GtkWidget* picture = GTK_WIDGET(parts->data);
    GtkWidget* label = GTK_WIDGET(parts->next->data);
    g_list_free(parts);
    ASSERT_TRUE(GTK_IS_IMAGE(picture));
    GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(picture));
    ASSERT_NE(shown, nullptr);
    const int side = platform::gtk::menu_icon_side();
    // The expected sizes are quarters of this side, so they come out as whole pixels with 16: a
    // shown_height of 2 means 16 * 2 / 4 = 8.
    EXPECT_EQ(side, 16);
    EXPECT_EQ(gdk_pixbuf_get_width(shown), side * test.shown_width / 4);
    EXPECT_EQ(gdk_pixbuf_get_height(shown), side * test.shown_height / 4);
    ASSERT_TRUE(GTK_IS_ACCEL_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Open");
    guint key = 0;
    GdkModifierType mods{};
    // Reads the shortcut back from the label, to show that it survives the change from a plain
    // label to a box with a picture.
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
    EXPECT_EQ(key, guint(GDK_KEY_o));
    EXPECT_EQ(mods, GDK_CONTROL_MASK);
    // Destroying the menu takes it apart and drops the toolkit's references; the unref then gives
    // up the one taken above.
    gtk_widget_destroy(menu);
    g_object_unref(menu);
  });
}

// The longer side always becomes 16, also for the 8 x 8 picture, which is enlarged. 64 x 32
// becomes 16 x 8, and 24 x 48 becomes 8 x 16.
INSTANTIATE_TEST_SUITE_P(Menus, IconItems,
                         testing::Values(IconCase{64, 64, 4, 4}, IconCase{16, 16, 4, 4},
                                         IconCase{8, 8, 4, 4}, IconCase{64, 32, 4, 2},
                                         IconCase{24, 48, 2, 4}));

// A submenu with nothing to show (the default bar's Help, or one holding only items without a
// counterpart here) is a greyed-out title that opens nothing; the others open their menu.
TEST(MenuBars, AnEmptySubmenuIsAGreyedTitleWithoutABox) {
  run_or_fail(EngineOptions{}, [&](EngineSession&) {
    platform::MenuItem item{"open", "Open", true, std::nullopt};
    // Stands for an item that has no counterpart on this platform, so a submenu holding it and a
    // separator has nothing to show.
    platform::PredefinedItem services{"services", platform::PredefinedAction::Services, "Services",
                                      std::nullopt, std::nullopt};
    // `opens` answers for two things at once: whether the title has a menu and whether it can be
    // chosen.
    struct Case {
      const char* title;
      std::vector<platform::MenuEntry> entries;
      bool opens;
    };
    const std::vector<Case> cases = {
        {"File", {item}, true},
        {"Help", {}, false},
        {"Only separators", {platform::Separator{}, platform::Separator{}}, false},
        {"Nothing here has a counterpart", {services, platform::Separator{}}, false},
    };
    platform::MenuBar bar;
    // Each submenu is passed with the same flags, so a greyed title can only come from what its
    // entries amount to.
    for (const Case& each : cases)
      bar.menu.entries.push_back(platform::Submenu{each.title, each.title, true, each.entries});
    GtkWidget* shell =
        platform::gtk::build_menu_bar(bar, std::make_shared<platform::gtk::MenuCallbacks>(), nullptr);
    g_object_ref_sink(shell);
    GList* titles = gtk_container_get_children(GTK_CONTAINER(shell));
    // An empty submenu keeps its title in the bar and is not dropped. Equal counts also keep
    // `index` within `cases` in the loop below.
    ASSERT_EQ(g_list_length(titles), cases.size());
    std::size_t index = 0;
    for (GList* at = titles; at; at = at->next, ++index) {
      SCOPED_TRACE(cases[index].title);
      GtkMenuItem* title = GTK_MENU_ITEM(at->data);
      EXPECT_STREQ(gtk_menu_item_get_label(title), cases[index].title);
      // A greyed title must have no menu attached at all, or an empty box could still open under
      // it.
      EXPECT_EQ(gtk_menu_item_get_submenu(title) != nullptr, cases[index].opens);
      EXPECT_EQ(bool(gtk_widget_get_sensitive(GTK_WIDGET(title))), cases[index].opens);
    }
    g_list_free(titles);
    gtk_widget_destroy(shell);
    g_object_unref(shell);
  });
}

// ----- Monitors and geometry ---------------------------------------------------------------

TEST(Monitors, ReportTheScreenInPhysicalPixels) {
  run_or_fail(EngineOptions{}, [](EngineSession& engine) {
    auto all = engine.app().available_monitors();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    const platform::Monitor& screen = (*all)[0];
    // These are the measurements of the virtual screen the tests run on, so a run on a screen of
    // another size fails here.
    EXPECT_EQ(screen.size, (platform::PhysicalSize{1920, 1080}));
    EXPECT_EQ(screen.position, (platform::PhysicalPosition{0, 0}));
    EXPECT_EQ(screen.scale_factor, 1.0);
    auto primary = engine.app().primary_monitor();
    // Two levels are checked: the outer one says whether the question could be answered, the inner
    // one whether there is such a monitor.
    ASSERT_TRUE(primary.has_value() && primary->has_value());
    EXPECT_EQ(**primary, screen);
    auto current = engine.window().current_monitor();
    ASSERT_TRUE(current.has_value() && current->has_value());
    EXPECT_EQ(**current, screen);
    auto inside = engine.window().monitor_from_point(100, 100);
    ASSERT_TRUE(inside.has_value());
    EXPECT_TRUE(inside->has_value());
    // A point outside the screen is no error. The call succeeds and gives no monitor.
    auto outside = engine.window().monitor_from_point(5000, 5000);
    ASSERT_TRUE(outside.has_value());
    EXPECT_FALSE(outside->has_value());
  });
}

// A size and position asked for in logical units, with the whole pixels they must come to. The
// test screen's scale factor is 1, so only rounding and the minimum size make the two differ.
struct GeometryCase {
  const char* name;
  platform::TitleBarStyle style;
  platform::LogicalSize size;
  platform::LogicalPosition position;
  platform::PhysicalSize expected_size;
  platform::PhysicalPosition expected_position;
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, SizeAndPositionRoundToWholePixels) {
  const GeometryCase& test = GetParam();
  // These keep the last report of each kind. Being optional, they also tell "never reported" from
  // a report of zero.
  std::optional<platform::PhysicalSize> resized;
  std::optional<platform::PhysicalPosition> moved;
  EngineOptions options;
  options.handlers.window_event = [&](platform::App&, platform::Window&,
                                      const platform::WindowEvent& event) {
    if (auto* size = std::get_if<platform::Resized>(&event)) resized = size->size;
    if (auto* position = std::get_if<platform::Moved>(&event)) moved = position->position;
    return platform::CloseDecision::Proceed;
  };
  // The minimum applies to every case, and is what turns the 300 x 200 asked for in one of them
  // into 800 x 600.
  options.window.min_width = 800;
  options.window.min_height = 600;
  options.window.title_bar_style = test.style;
  run_or_fail(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    platform::Window& window = engine.window();
    ASSERT_TRUE(window.set_size(test.size).has_value());
    ASSERT_TRUE(window.set_position(test.position).has_value());
    // The calls return before the window has its new place, so both values are polled together
    // until they match.
    bool placed = engine.wait_until([&] {
      return window.inner_size().value_or(Empty{}) == test.expected_size &&
             window.outer_position().value_or(Empty{}) == test.expected_position;
    });
    auto size = window.inner_size().value_or(Empty{});
    auto position = window.outer_position().value_or(Empty{});
    // When the wait fails, this prints what the window has in place of what was expected.
    EXPECT_TRUE(placed) << size.width << "x" << size.height << " at " << position.x << "," << position.y;
    // Only this style has no frame or strip, so only here must the outer size equal the inner one.
    if (test.style == platform::TitleBarStyle::Overlay) {
      EXPECT_EQ(window.outer_size().value_or(Empty{}), test.expected_size) << "no frame around the page";
    }
    // The last reports match what the window got.
    engine.pump(200ms);
    // (The window starts at 800 x 600 where GTK puts it, (0, 0) without a window manager:
    // staying there is no change.)
    if (test.expected_size == platform::PhysicalSize{800, 600})
      EXPECT_FALSE(resized.has_value());
    else
      EXPECT_EQ(resized.value_or(platform::PhysicalSize{}), test.expected_size);
    if (test.expected_position == platform::PhysicalPosition{0, 0})
      EXPECT_FALSE(moved.has_value());
    else
      EXPECT_EQ(moved.value_or(platform::PhysicalPosition{}), test.expected_position);
  });
}

// Fractions round to the nearest whole, and halves away from zero: 1689.6 gives 1690, 950.4 gives
// 950, 10.5 gives 11 and 20.49 gives 20. Rounding halves to even would give 1000 for 1000.5, where
// 1001 is expected.
INSTANTIATE_TEST_SUITE_P(
    Gtk, Geometry,
    testing::Values(GeometryCase{"placement_on_full_hd",
                                 platform::TitleBarStyle::Overlay,
                                 {1689.6, 950.4},
                                 {115.2, 64.8},
                                 {1690, 950},
                                 {115, 65}},
                    GeometryCase{"half_pixels_round_away",
                                 platform::TitleBarStyle::Overlay,
                                 {1000.5, 700.5},
                                 {10.5, 20.49},
                                 {1001, 701},
                                 {11, 20}},
                    GeometryCase{"below_the_minimum_is_held_at_it",
                                 platform::TitleBarStyle::Overlay,
                                 {300, 200},
                                 {0, 0},
                                 {800, 600},
                                 {0, 0}},
                    // The toolkit's title bar strip is not part of the content size asked for.
                    GeometryCase{"content_below_a_title_bar_strip",
                                 platform::TitleBarStyle::Transparent,
                                 {1000, 700},
                                 {40, 30},
                                 {1000, 700},
                                 {40, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tests::gtk
