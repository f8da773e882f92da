// What the window shows when the site cannot be reached or the page's content process dies,
// and what a second launch does: the whole start-up routine on the headless backend.

#include "services/recovery/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bridge/acl/baked_policy.h"
#include "bridge/bridge.h"
#include "config/build_settings.h"
#include "services/recovery/page_moves.h"
#include "shell/run.h"
#include "shell/tray.h"
#include "tests/shell/test_support.h"

namespace shell {
namespace {

using platform::LoadFailureReason;
using platform::WebContentEnded;
using platform::headless::Backend;
using platform::headless::Controller;
using testing_support::desktop;
using testing_support::run_shell;
namespace recovery = services::recovery;

// Held as a string so that tests can append to it. It has to end in a slash: kPage +
// "library?tab=1" names the path /library, and kPage + "/elsewhere.example/" names a path that
// begins with two slashes.
const std::string kPage(recovery::kPageUrl);

// Carries nothing; the crash test needs just something it can count in the webview's resource
// table.
struct PageResource final : platform::Resource {};

// Keeps the order of the navigations, so back() is the newest one, and a list taken later in a run
// starts with the one taken earlier. The crash test relies on that to cut off what it has already
// seen.
std::vector<std::string> navigated(const Controller& c) {
  std::vector<std::string> urls;
  for (const auto& navigation : c.navigations("main")) urls.push_back(navigation.url);
  return urls;
}

// Asks the scheme's handler for the page instead of reading what the window has loaded, so it
// works whether or not the page was shown. The status comes first, as in "200 <html>", so a test
// can check it with starts_with; "(no answer)" matches neither "200 " nor "404 ".
std::string page_text(Controller& c, const std::string& url = kPage) {
  platform::SchemeRequest request;
  request.webview_label = "main";
  request.method = "GET";
  request.url = url;
  auto response = c.fetch(std::string(recovery::kScheme), request);
  if (!response.has_value()) return "(no answer)";
  return std::to_string(response.value().status) + " " +
         std::string(response.value().body.begin(), response.value().body.end());
}

// ----- Load failures -----------------------------------------------------------------------

struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  std::string url;
  LoadFailureReason reason;
  bool shows_page;
  // Not read when shows_page is false, because the test returns before it gets there; those rows
  // leave it empty.
  const char* sentence;  // for shows_page
};
// googletest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.name; }

class LoadFailures : public testing::TestWithParam<FailureCase> {};

// Fails a load in one step and looks at the result in the next. The steps are queued here and run
// inside run_shell, in the order they were added, so the locals they capture by reference are
// filled by the time it returns.
TEST_P(LoadFailures, ShowTheShellPageForTheSiteOnly) {
  const FailureCase& test = GetParam();
  Backend backend(desktop());
  std::string text;
  std::vector<std::string> urls;
  backend.after_setup([&](Controller& c) {
    // An ASSERT inside a lambda leaves just that lambda. The next step still runs and quits, so a
    // failure here does not leave the run without an end.
    ASSERT_TRUE(c.fail_load("main", {test.url, test.reason}).has_value());
  });
  backend.after_setup([&](Controller& c) {
    urls = navigated(c);
    text = page_text(c);
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  // Looks through the whole list, not just its end, so a page shown and then left again would
  // count as shown.
  const bool shown = std::find(urls.begin(), urls.end(), kPage) != urls.end();
  EXPECT_EQ(shown, test.shows_page);
  // With no failure to tell of, the page's own address answers 404, so the page cannot be opened
  // on its own.
  if (!test.shows_page) {
    EXPECT_TRUE(text.starts_with("404 ")) << text;
    return;
  }
  EXPECT_TRUE(text.starts_with("200 ")) << text;
  EXPECT_NE(text.find(test.sentence), std::string::npos) << text;
  EXPECT_NE(text.find(">Try again</button>"), std::string::npos);
  // The mark of a page that tries again by itself; after a crash the same attribute says "no".
  EXPECT_NE(text.find("data-retry=\"yes\""), std::string::npos);
  EXPECT_NE(text.find("<h1>Quorvane</h1>"), std::string::npos);
}

// Site addresses come with and without a path, since a failure deep in the site counts too. The
// last two rows are told apart by address, not by reason: Other on a site address does show the
// page, as the waiting test below relies on. If the page's own failure showed the page again, it
// could go round without end.
const FailureCase kFailureCases[] = {
    {"RefusedStart", "http://localhost:3456/", LoadFailureReason::ConnectionRefused, true,
     "The server is not answering right now."},
    {"NoRoute", "https://app.quorvane.example/", LoadFailureReason::NoConnection, true,
     "You appear to be offline"},
    {"DnsFailure", "https://app.quorvane.example/x", LoadFailureReason::HostNotFound, true,
     "The server could not be found."},
    {"Timeout", "http://localhost:3456/library", LoadFailureReason::TimedOut, true, "took too long"},
    {"Tls", "https://app.quorvane.example/", LoadFailureReason::Tls, true,
     "A secure connection to the server could not be made."},
    {"ShellPageItself", kPage, LoadFailureReason::Other, false, ""},
    {"ContentScheme", "quorvane://localhost/", LoadFailureReason::Other, false, ""},
};
// Names the tests after the cases, for example
// Recovery/LoadFailures.ShowTheShellPageForTheSiteOnly/Timeout, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Recovery, LoadFailures, testing::ValuesIn(kFailureCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The address holds a quote and a tag that would end the attribute and start a script if written
// as they are. In the page the quote must become &quot; and the angle brackets &lt; and &gt;.
TEST(Recovery, TheFailedAddressIsWrittenIntoThePageEscaped) {
  Backend backend(desktop());
  std::string text;
  backend.after_setup([&](Controller& c) {
    ASSERT_TRUE(c.fail_load("main", {"http://localhost:3456/a?q=\"><script>x</script>",
                                     LoadFailureReason::ConnectionRefused})
                    .has_value());
  });
  backend.after_setup([&](Controller& c) {
    text = page_text(c);
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  EXPECT_NE(text.find(
                "data-target=\"http://localhost:3456/a?q=&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""),
            std::string::npos)
      << text;
  // The check above proves one escaped copy; this one proves that no raw copy stands anywhere else
  // in the page.
  EXPECT_EQ(text.find("<script>x"), std::string::npos);
}

// A tray section sets the location to a root-relative path, which on the shell's page names
// that path on the page's own scheme: the page then goes back to that path on the site, and
// never to another site.
TEST(Recovery, APathOnThePageGoesBackToThatPathOnTheSite) {
  Backend backend(desktop());
  std::string library, elsewhere;
  backend.after_setup([&](Controller& c) {
    ASSERT_TRUE(c.fail_load("main", {"http://localhost:3456/", LoadFailureReason::ConnectionRefused})
                    .has_value());
  });
  backend.after_setup([&](Controller& c) {
    library = page_text(c, kPage + "library?tab=1");
    // The path here is //elsewhere.example/. Resolved against the site, two leading slashes name a
    // new host, so this must be refused and not turned into a target.
    elsewhere = page_text(c, kPage + "/elsewhere.example/");
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  EXPECT_NE(library.find("data-target=\"http://localhost:3456/library?tab=1\""), std::string::npos)
      << library;
  EXPECT_TRUE(elsewhere.starts_with("404 ")) << elsewhere;
}

// ----- Crashes -----------------------------------------------------------------------------

std::string retry_delay_of(const std::string& page) {
  // The marker ends with the opening quote, so the value starts right after it and runs to the
  // next quote: data-delay="1000" gives 1000. "(none)" equals no expected delay, so a page without
  // the attribute fails the comparison.
  const std::string marker = "data-delay=\"";
  const auto at = page.find(marker);
  if (at == std::string::npos) return "(none)";
  return page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size());
}

// The site answers the page's probe but its pages keep failing: each time the page comes back
// it waits twice as long first, up to 10 s, and a page of the site shown in between starts the
// waits over.
TEST(Recovery, ThePageWaitsLongerEachTimeItComesBackUntilTheSiteIsShown) {
  Backend backend(desktop());
  std::vector<std::string> delays;
  const std::string site = "http://localhost:3456/library";
  // Queues fourteen steps, a failure and a reading for each round. They run after the loop has
  // ended, so they may capture what is declared outside it but must not use i.
  for (int i = 0; i < 7; ++i) {
    backend.after_setup([&](Controller& c) {
      ASSERT_TRUE(c.fail_load("main", {site, LoadFailureReason::Other}).has_value());
    });
    backend.after_setup([&](Controller& c) { delays.push_back(retry_delay_of(page_text(c))); });
  }
  // A page of the site is shown here, which ends the series; the next failure has to start from
  // the first delay again.
  backend.after_setup([&](Controller& c) { ASSERT_TRUE(c.navigate_page("main", site).has_value()); });
  backend.after_setup([&](Controller& c) {
    ASSERT_TRUE(c.fail_load("main", {site, LoadFailureReason::TimedOut}).has_value());
  });
  backend.after_setup([&](Controller& c) {
    delays.push_back(retry_delay_of(page_text(c)));
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  // The delay doubles from 1000 ms: 1000, 2000, 4000, 8000. The next would be 16000 and is cut to
  // 10000, where it stays until the site has been shown.
  EXPECT_EQ(delays, (std::vector<std::string>{"1000", "2000", "4000", "8000", "10000", "10000", "10000",
                                              "1000"}));
}

// The system's word that the network changed makes the page that waits try at once; nothing
// is evaluated in a site's page.
TEST(Recovery, ANetworkChangeMakesTheWaitingPageTryAtOnce) {
  Backend backend(desktop());
  std::vector<std::string> before, after;
  // Compared as a whole string, so it must match the evaluated script character for character.
  const std::string kTryNow = "window.dispatchEvent(new Event('online'));";
  // Counts over all scripts evaluated so far, so the numbers add up during the run and a step that
  // evaluates nothing repeats the last one.
  auto count = [&](Controller& c) {
    auto scripts = c.evaluated_scripts("main");
    return std::count(scripts.begin(), scripts.end(), kTryNow);
  };
  std::vector<long> counts;
  backend.after_setup([&](Controller& c) {
    // No load has failed yet, so the page is not up and this change must evaluate nothing.
    c.change_network();
    counts.push_back(count(c));
    ASSERT_TRUE(
        c.fail_load("main", {"http://localhost:3456/", LoadFailureReason::NoConnection}).has_value());
  });
  backend.after_setup([&](Controller& c) {
    c.change_network();
    counts.push_back(count(c));
    // With the site back in the window a further change must add nothing: the count stays at 1,
    // which gives 0, 1, 1.
    ASSERT_TRUE(c.navigate_page("main", "http://localhost:3456/").has_value());
    c.change_network();
    counts.push_back(count(c));
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  EXPECT_EQ(counts, (std::vector<long>{0, 1, 1}));
}

// Plays three crashes on a clock the test moves itself: at 0 s, at 2 s, and a full kCrashWindow
// after the second. The first and the third reload the site; the second shows the page.
TEST(Recovery, ACrashReloadsOnceAndASecondSoonAfterShowsThePage) {
  // The program reads this variable through options.clock, so adding to it in a step is what makes
  // time pass; no step has to sleep.
  auto now = std::chrono::steady_clock::time_point{};
  Backend backend(desktop());
  const std::string site = "http://localhost:3456/library";
  std::vector<std::string> after_first, after_second, after_third;
  std::string text;
  backend.after_setup([&](Controller& c) {
    ASSERT_TRUE(c.navigate_page("main", site).has_value());
    // Something the dead page would have left behind. The table must be empty as soon as the crash
    // has been handled, within the same step and before the reload.
    ASSERT_TRUE(
        c.app().get_webview("main")->resources().add(std::make_shared<PageResource>()).has_value());
    ASSERT_TRUE(c.end_web_content("main", {WebContentEnded::Reason::Crashed}).has_value());
    EXPECT_EQ(c.app().get_webview("main")->resources().size(), 0u);
  });
  backend.after_setup([&](Controller& c) {
    after_first = navigated(c);
    // Two seconds is still inside kCrashWindow, so the second crash must not lead to another
    // reload.
    now += std::chrono::seconds(2);
    ASSERT_TRUE(c.end_web_content("main", {WebContentEnded::Reason::Crashed}).has_value());
  });
  backend.after_setup([&](Controller& c) {
    after_second = navigated(c);
    text = page_text(c);
    // Long after: the page's "Reload" led back, and a crash then is reloaded again.
    ASSERT_TRUE(c.navigate_page("main", site).has_value());
    // Lands exactly on the window's edge, counted from the second crash, so a gap equal to
    // kCrashWindow already counts as long after.
    now += recovery::kCrashWindow;
    ASSERT_TRUE(c.end_web_content("main", {WebContentEnded::Reason::MemoryLimit}).has_value());
  });
  backend.after_setup([&](Controller& c) {
    after_third = navigated(c);
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend, [&](RunOptions& options) { options.clock = [&] { return now; }; }).status,
            0);
  ASSERT_GE(after_first.size(), 2u);
  EXPECT_EQ(after_first.back(), site);
  // What was added since the first list: the page and nothing else, so the site was not loaded
  // once more before it.
  EXPECT_EQ(std::vector<std::string>(after_second.begin() + after_first.size(), after_second.end()),
            std::vector<std::string>{kPage});
  EXPECT_NE(text.find(">Reload</button>"), std::string::npos) << text;
  // A page shown after a crash does not go back by itself; it waits for the user to press Reload.
  EXPECT_NE(text.find("data-retry=\"no\""), std::string::npos);
  EXPECT_NE(text.find("data-target=\"" + site + "\""), std::string::npos);
  // The extra 1 skips the navigation the test made itself after the second list was taken. What is
  // left must be the single reload.
  EXPECT_EQ(std::vector<std::string>(after_third.begin() + after_second.size() + 1, after_third.end()),
            std::vector<std::string>{site});
}

// The bridge forgets the dead page's listeners, and only that page's.
TEST(Recovery, TheBridgeForgetsTheDeadPagesListeners) {
  auto context = make_program_context();
  ASSERT_TRUE(context.has_value());
  bridge::Bridge bridge(*context.value().policy, "key", "localhost");
  // Both labels listen for the same event and target, so the label is the one thing that can tell
  // them apart when main is forgotten.
  ASSERT_TRUE(
      bridge.event_registry()->listen("changed", bridge::EventTarget::any(), "main").has_value());
  ASSERT_TRUE(
      bridge.event_registry()->listen("changed", bridge::EventTarget::any(), "other").has_value());
  bridge.forget_page("main");
  const auto left = bridge.event_registry()->matching("changed", bridge::EventTarget::any());
  EXPECT_FALSE(left.contains("main"));
  EXPECT_TRUE(left.contains("other"));
}

// ----- The page's address is granted nothing ------------------------------------------------

TEST(Recovery, ThePageAddressIsGrantedNoCommand) {
  // Takes the identifiers that the program's own policy data allows and asks for them again from
  // the page's address. The page counts as a remote origin, and a check without a value is a
  // refusal.
  auto context = make_program_context();
  ASSERT_TRUE(context.has_value());
  const bridge::acl::AccessPolicy& policy = *context.value().policy;
  auto page = base::url::Url::parse(kPage);
  ASSERT_TRUE(page.has_value());
  const bridge::acl::CallOrigin origin = policy.call_origin(page.value());
  EXPECT_EQ(origin.kind, bridge::acl::CallOrigin::Kind::Remote);
  const auto granted =
      bridge::acl::baked_policy_data(program_policy_settings(context.value().context)).allowed;
  // With an empty list the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(granted.empty());
  for (const auto& [identifier, grants] : granted)
    EXPECT_FALSE(policy.check({identifier, "main", "main", origin}).has_value()) << identifier;
}

// ----- The page moves the window ------------------------------------------------------------

// Only the shell's page, and only its drag request, moves the window through the page's own
// message handler; the site (or anything else posting there) does not.
TEST(Recovery, OnlyThePagesDragRequestMovesTheWindow) {
  // Changes the sender and the body in turn. The look-alike address differs from a scheme of the
  // shell's in its ending, so comparing just the beginning of the address would not be enough.
  struct Case {
    const char* name;
    std::string page_url;
    std::string body;
    bool drags;
  };
  const std::vector<Case> cases = {
      {"the page asks to drag", kPage, "drag", true},
      {"the page asks for anything else", kPage, "close", false},
      {"the site asks to drag", "http://127.0.0.1:3456/", "drag", false},
      {"a look-alike address asks to drag", "quorvane-offline-x://localhost/", "drag", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new backend for each case, so that a drag request from the first cannot be found in the
    // later ones.
    Backend backend(desktop());
    backend.after_setup([&](Controller& c) {
      // Posting has to succeed in the refused cases too: the handler takes the message and does
      // nothing, so a refusal shows just as a missing StartDragging request.
      ASSERT_TRUE(
          c.post_script_message(std::string(recovery::kMovesHandler),
                                platform::ScriptMessage{"main", test.page_url, test.body, std::nullopt})
              .has_value());
    });
    std::vector<platform::headless::WindowRequest> requests;
    backend.after_setup([&](Controller& c) {
      requests = c.requests("main");
      c.quit_from_app_menu();
    });
    ASSERT_EQ(run_shell(backend).status, 0);
    const bool dragged =
        std::find(requests.begin(), requests.end(),
                  platform::headless::WindowRequest{platform::headless::WindowAction::StartDragging}) !=
        requests.end();
    EXPECT_EQ(dragged, test.drags);
  }
}

// ----- A second launch ---------------------------------------------------------------------

TEST(Recovery, ASecondLaunchShowsTheMainWindow) {
  Backend backend(desktop());
  std::vector<platform::headless::WindowRequest> before, after;
  backend.after_setup([&](Controller& c) {
    // Minimized first, so that the second launch has something to undo. The list is copied after
    // this, which keeps the minimizing out of the comparison.
    ASSERT_TRUE(c.minimize_window("main").has_value());
    before = c.requests("main");
    c.launch_again();
  });
  backend.after_setup([&](Controller& c) {
    after = c.requests("main");
    EXPECT_EQ(c.app().windows().size(), 1u);
    // A state that cannot be read counts as minimized, so a failed query fails the test instead of
    // passing it.
    EXPECT_EQ(c.app().get_window("main")->is_minimized().value_or(true), false);
    c.quit_from_app_menu();
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  // Exactly one request, Show, is added; restoring the window must not come as a request of its
  // own.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), platform::headless::WindowRequest{platform::headless::WindowAction::Show});
  EXPECT_EQ(backend.controller().config().instances, platform::Instances::Single);
}

// A desktop action that comes before the main window's first page (the bus started the
// program for it) waits for that page; then it and later ones act at once.
TEST(DesktopActions, WaitForTheFirstPageThenActAsTheTrayDoes) {
  Backend backend(desktop());
  std::size_t before_page = 0;
  backend.after_setup([&](Controller& c) {
    c.ask_desktop_action("library");
    // Counted after the action was asked for. A script evaluated too early would already be in
    // this number, and the check for one more script after the page would fail.
    before_page = c.evaluated_scripts("main").size();
    ASSERT_TRUE(c.navigate_page("main", "http://127.0.0.1:3456/").has_value());
  });
  std::vector<std::string> after_page;
  backend.after_setup([&](Controller& c) {
    after_page = c.evaluated_scripts("main");
    // Nothing else ends this run, so status 0 also proves that the second action was carried out
    // without waiting.
    c.ask_desktop_action("quit");
  });
  ASSERT_EQ(run_shell(backend).status, 0);
  ASSERT_EQ(after_page.size(), before_page + 1);
  EXPECT_EQ(after_page.back(), section_script("library").value());
}

// The desktop entry's actions, which a launcher's menu calls on the running instance, are
// the tray's items, in its order: the tray's handler does what each names.
TEST(DesktopActions, AreTheTraysItems) {
  // Compares the whole list, so an item added to the tray, removed from it or moved has to be
  // changed here as well.
  Backend backend(desktop());
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  ASSERT_EQ(run_shell(backend).status, 0);
  EXPECT_EQ(backend.controller().config().desktop_actions,
            (std::vector<std::string>{"show", "sorvik", "ondrel", "library", "account", "quit"}));
}

}  // namespace
}  // namespace shell
