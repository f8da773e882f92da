/*
 * Runs the shell's start-up routine on the headless backend and checks how it ends, what it hands
 * to the application builder and what a page can then do. Steps queued with after_setup run inside
 * run_shell once set-up is done, and a run needs one that quits or closes the window, or it ends
 * as idle with status 101. RunOptions lets a test replace the thread, the context factory or the
 * source of random bytes, and its before_run hook gives out the invoke key that messages from a
 * page must carry. What happened is read from the controller, during the run or after it.
 */
#include "shell/run.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bridge/names.h"
#include "config/build_settings.h"
#include "config/window.h"
#include "services/opener/opener_module.h"
#include "services/page_keys/page_keys.h"
#include "shell/modules.h"
#include "tests/shell/test_support.h"

namespace shell {
namespace {

using platform::headless::Backend;
using platform::headless::Controller;
using platform::headless::Options;
using platform::headless::TraySupport;
using testing_support::desktop;
using testing_support::Outcome;
using testing_support::run_shell;

// A record the context factory cannot parse: its version is no semantic version.
base::Result<ProgramContext, config::ContextError> broken_context() {
  // Starts from the record the program is built with and spoils one field, so nothing but the
  // version can be the cause of the failure.
  config::CompiledRecord record = config::compiled_record();
  record.version = "not a version";
  return make_program_context(record, make_program_policy);
}

// A context whose access policy cannot be made.
base::Result<ProgramContext, config::ContextError> context_without_policy() {
  return make_program_context(
      config::compiled_record(),
      [](const config::AppContext&)
          -> base::Result<std::shared_ptr<const bridge::acl::AccessPolicy>, std::string> {
        // This text comes back in the run's report behind "access policy: ", so the
        // PolicyCannotBeMade case must change with it.
        return base::Unexpected{std::string("bad grant")};
      });
}

// Gets the expected message from the factory itself, so the test does not depend on its wording.
// Should the record be accepted, the text returned says so and the comparison shows it.
std::string broken_context_report() {
  auto made = broken_context();
  return made.has_value() ? std::string("(the broken record was accepted)") : made.error().message;
}

// ----- Every way a run ends ----------------------------------------------------------------

struct EndCase {
  // Used as the test's name, so it must be unique and hold just letters, digits and underscores.
  const char* name;
  Options backend;
  // Runs after set-up and has to end the run. Without one the loop has nothing left to do and the
  // run fails as idle, which is what LoopGoesIdle checks.
  std::function<void(Controller&)> step;  // empty: none
  // Changes the run's options before the start; empty leaves those run_shell sets up.
  std::function<void(RunOptions&)> adjust;
  // A function and not a string, because the table is built before main: the broken record is thus
  // tried when its test runs and not during static initialization.
  std::function<std::string()> expected_errors;
  int expected_status;
  // Tells failures before the builder was run from those after it.
  bool builder_ran;
  bool windows_created;
  // One for a run that ended in order, none for a run that failed, even if its window was already
  // there.
  int expected_cleanups;
};
void PrintTo(const EndCase& test, std::ostream* out) { *out << test.name; }

class RunEnds : public testing::TestWithParam<EndCase> {};

// Runs one case and compares everything that can be seen from outside. The error text is compared
// as a whole, so a missing line, an extra one or a different order fails too.
TEST_P(RunEnds, WithItsStatusAndReport) {
  const EndCase& test = GetParam();
  Backend backend(test.backend);
  // An empty std::function throws when called, so a case without a step queues none.
  if (test.step) backend.after_setup(test.step);
  Outcome outcome = run_shell(backend, [&](RunOptions& options) {
    if (test.adjust) test.adjust(options);
  });
  EXPECT_EQ(outcome.errors, test.expected_errors());
  EXPECT_EQ(outcome.status, test.expected_status);
  const Controller& c = backend.controller();
  EXPECT_EQ(backend.has_run(), test.builder_ran);
  EXPECT_EQ(!c.created_windows().empty(), test.windows_created);
  EXPECT_EQ(c.cleanup_count(), test.expected_cleanups);
}

// The rows follow the stages of a start. Without a thread, a context or an invoke key the builder
// is not run. If the shell cannot start, the builder has run but there is no window. A set-up hook
// that fails and a loop that goes idle leave a window behind. These end with 101 and no clean-up;
// quitting or closing the main window ends with 0 and one clean-up.
const EndCase kEndCases[] = {
    {"ThreadCannotBeCreated",
     desktop(),
     {},
     [](RunOptions& options) {
       // Returns an error without calling the function it was given, so no context is ever made.
       options.start_thread = [](const ThreadSpec&,
                                 std::function<void()>) -> base::Result<void, std::string> {
         return base::Unexpected{std::string("Resource temporarily unavailable (os error 11)")};
       };
     },
     [] {
       // The literals join into one line that ends in "(os error 11)"; the report puts the stack
       // size in front of the system's own message.
       return std::string(
           "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error "
           "11)\n");
     },
     101,
     false,
     false,
     0},
    {"ContextFactoryFails",
     desktop(),
     {},
     [](RunOptions& options) { options.make_context = broken_context; },
     [] { return broken_context_report() + "\nthe generated context failed during creation\n"; },
     101,
     false,
     false,
     0},
    {"PolicyCannotBeMade",
     desktop(),
     {},
     [](RunOptions& options) { options.make_context = context_without_policy; },
     [] {
       // Two lines in a fixed order: the cause first, then the general line that a context failure
       // ends with.
       return std::string(
           "unexpected error result: access policy: bad grant\n"
           "the generated context failed during creation\n");
     },
     101,
     false,
     false,
     0},
    {"SetupHookFailsOnTheTray",
     {.monitors = desktop().monitors, .tray = TraySupport::Unavailable},
     {},
     {},
     [] {
       // The window is expected although set-up failed, because the main window is made before the
       // tray is tried.
       return std::string(
           "Failed to setup app: error encountered during setup hook: no status notifier host is "
           "running: the tray icon cannot be shown\n");
     },
     101,
     true,
     true,
     0},
    {"ShellCannotStart",
     {.monitors = desktop().monitors, .shell_failure = "cannot open display"},
     {},
     {},
     [] {
       return std::string("an error occurred while running the application: cannot open display\n");
     },
     101,
     true,
     false,
     0},
    {"LoopGoesIdle",
     desktop(),
     {},
     {},
     [] {
       // No step quits in this case, and the headless loop reports that as an error instead of
       // waiting.
       return std::string("an error occurred while running the application: event loop went idle\n");
     },
     101,
     true,
     true,
     0},
    {"EntropyFails",
     desktop(),
     {},
     [](RunOptions& options) {
       // Fails the draw of the key. The builder must not have run by then, since a page could not
       // call the program without a key.
       options.random = [](std::span<std::uint8_t>) -> base::Result<void, std::string> {
         return base::Unexpected{std::string("Function not implemented")};
       };
     },
     [] { return std::string("unable to draw the invoke key: Function not implemented\n"); },
     101,
     false,
     false,
     0},
    {"TrayQuit",
     desktop(),
     [](Controller& c) { c.select_tray_item(0, "quit"); },
     {},
     [] { return std::string(); },
     0,
     true,
     true,
     1},
    {"MainWindowClosed",
     desktop(),
     [](Controller& c) { c.close_window("main"); },
     {},
     [] { return std::string(); },
     0,
     true,
     true,
     1},
    {"AppMenuQuit",
     desktop(),
     [](Controller& c) { c.quit_from_app_menu(); },
     {},
     [] { return std::string(); },
     0,
     true,
     true,
     1},
};
INSTANTIATE_TEST_SUITE_P(Shell, RunEnds, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows the order inside set-up: when the tray fails, the main window exists and its two geometry
// requests have already been made. Moving the tray before the placing would break this.
TEST(ShellRun, SetupHookFailureHappensWithTheMainWindowPlaced) {
  Backend backend({.monitors = desktop().monitors, .tray = TraySupport::Unavailable});
  Outcome outcome = run_shell(backend);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_TRUE(backend.controller().window_alive("main"));
  EXPECT_EQ(backend.controller().geometry_requests("main").size(), 2u);
}

// ----- The context thread -------------------------------------------------------------------

TEST(ShellRun, ContextAndPolicyAreBuiltOnANamedThreadWithAnEightMebibyteStack) {
  // Filled in on the context thread and read here after run_shell has returned, when that thread
  // has done its work.
  std::size_t stack_size = 0;
  std::string name;
  std::thread::id factory_thread;
  std::thread::id policy_thread;
  // Measures the thread it is called on and then makes the real context, so the run goes on as
  // usual and can quit with status 0.
  auto measuring_factory = [&]() -> base::Result<ProgramContext, config::ContextError> {
    pthread_attr_t attributes;
    // If the attributes cannot be read, the size stays 0 and the check on it fails. Attributes
    // that were read must be destroyed again.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack_size);
      pthread_attr_destroy(&attributes);
    }
    // Linux limits a thread's name to 16 bytes with the final zero, so this buffer holds any name;
    // "create-gen-ctx" takes 15.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    factory_thread = std::this_thread::get_id();
    // Wraps the real policy factory to note the thread it runs on, which shows that the policy is
    // made there too and not back on the caller's thread.
    return make_program_context(config::compiled_record(), [&](const config::AppContext& context) {
      policy_thread = std::this_thread::get_id();
      return make_program_policy(context);
    });
  };
  Backend backend(desktop());
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  Outcome outcome =
      run_shell(backend, [&](RunOptions& options) { options.make_context = measuring_factory; });
  EXPECT_EQ(outcome.status, 0);
  // 8 x 1024 x 1024 = 8388608 bytes.
  EXPECT_EQ(stack_size, 8388608u);
  EXPECT_EQ(name, "create-gen-ctx");
  EXPECT_NE(factory_thread, std::this_thread::get_id());
  // A default id belongs to no thread. Without this check, a factory that was never called would
  // pass the comparison above.
  EXPECT_NE(factory_thread, std::thread::id());
  EXPECT_EQ(policy_thread, factory_thread);
}

TEST(ShellRun, PosixThreadReportsTheSystemErrorWhenTheStackCannotBeHad) {
  bool ran = false;
  // No system can give a thread a stack of nearly the whole address space.
  auto started = run_on_posix_thread({"too-big", std::size_t(-1) / 2}, [&] { ran = true; });
  ASSERT_FALSE(started.has_value());
  // The number is left open because it depends on the system; that the text carries one is the
  // rule.
  EXPECT_NE(started.error().find("(os error "), std::string::npos) << started.error();
  EXPECT_FALSE(ran);
}

// ----- What run hands to the builder --------------------------------------------------------

TEST(ShellRun, AssemblesTheBuilderAndRunsItWithTheContextsConfiguration) {
  // Follows one run from the options to the builder: the key made from known bytes, the order of
  // the services, and the configuration taken from the context.
  Backend backend(desktop());
  std::optional<std::string> key;
  bool builder_idle_at_before_run = false;
  backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
  Outcome outcome = run_shell(backend, [&](RunOptions& options) {
    options.random = [](std::span<std::uint8_t> out) -> base::Result<void, std::string> {
      // The Z85 reference bytes, twice: they encode to "HelloWorld".
      const std::uint8_t hello[8] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
      // Repeats the eight bytes over the whole buffer. Z85 turns 4 bytes into 5 characters, so the
      // 16 bytes behind a key of 20 characters give "HelloWorld" twice.
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = hello[i % 8];
      return {};
    };
    options.before_run = [&](platform::AppBuilder& builder, const config::AppContext&,
                             const InvokeKey& invoke_key) {
      key = invoke_key.text();
      // The hook is called when the builder is complete but not yet run, so no window may exist at
      // this point.
      builder_idle_at_before_run = backend.controller().created_windows().empty();
      ASSERT_FALSE(builder.services().empty());
    };
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  // The key is an optional, so if the hook was never called it is empty and equals no text.
  EXPECT_EQ(key, "HelloWorldHelloWorld");
  EXPECT_TRUE(builder_idle_at_before_run);

  // First the navigation guard (no page script), then the bridge registers the program's
  // modules in the list's order: the event and path modules first, the link-opening service
  // last, so that the link-click script comes last.
  std::vector<std::string_view> services;
  for (const auto& service : backend.services()) services.push_back(service->name());
  ASSERT_FALSE(services.empty());
  EXPECT_EQ(services.front(), "navigation-guard");
  // Takes the guard away so that what remains can be compared one to one with the program's list
  // of modules.
  services.erase(services.begin());
  auto listed_context = config::make_context();
  ASSERT_TRUE(listed_context.has_value());
  // Builds the list a second time with an event registry and menu followers of its own. Just the
  // names are compared, so it does not matter that these are other objects than the run's.
  const auto listed = program_modules(listed_context.value(), std::make_shared<bridge::EventRegistry>(),
                                      std::make_shared<bridge::MenuFollowers>());
  std::vector<std::string_view> listed_names;
  for (const auto& module : listed) listed_names.push_back(module->name());
  EXPECT_EQ(services, listed_names);
  ASSERT_GE(services.size(), 2u);
  EXPECT_EQ(services[0], "event");
  EXPECT_EQ(services[1], "path");
  // The cast gives null if the last service is of another type, and the ASSERT then stops before
  // it is used.
  auto* opener = dynamic_cast<services::opener::OpenerModule*>(backend.services().back().get());
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->name(), "opener");
  EXPECT_EQ(opener->link_click_handling(), services::opener::LinkClickHandling::On);

  // A context made apart from the run, to hold the configuration against. The start address and
  // the icon must be equal in content.
  auto context = config::make_context();
  ASSERT_TRUE(context.has_value());
  const platform::AppConfig& config = backend.controller().config();
  EXPECT_EQ(config.product_name, "Quorvane");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, "com.quorvane.desktop");
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0].options, config::window_options(config::main_window_definition()).value());
  EXPECT_EQ(config.windows[0].start_url, context.value().content_source().href());
  ASSERT_TRUE(config.window_icon.has_value());
  EXPECT_EQ(config.window_icon->width(), context.value().default_window_icon().width);
  // The form of std::equal with both ends also compares the lengths, so an icon cut short does not
  // pass.
  EXPECT_TRUE(std::equal(config.window_icon->rgba().begin(), config.window_icon->rgba().end(),
                         context.value().default_window_icon().rgba.begin(),
                         context.value().default_window_icon().rgba.end()));
}

// Leaves the source of random bytes as run_shell sets it, unlike the test above, and collects the
// key of two separate runs.
TEST(ShellRun, EachRunDrawsAFreshKeyOfTwentyZ85Characters) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    Backend backend(desktop());
    backend.after_setup([](Controller& c) { c.quit_from_app_menu(); });
    Outcome outcome = run_shell(backend, [&](RunOptions& options) {
      options.before_run = [&](platform::AppBuilder&, const config::AppContext&, const InvokeKey& key) {
        keys.push_back(key.text());
      };
    });
    ASSERT_EQ(outcome.status, 0);
  }
  ASSERT_EQ(keys.size(), 2u);
  // The 85 characters of Z85: 10 digits, 52 letters and 23 signs. A quote, a backslash or a space
  // in a key would be found here.
  constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  for (const std::string& key : keys) {
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(kAlphabet), std::string::npos) << key;
  }
  // With 16 random bytes to a key, two equal ones by chance are out of the question; equality
  // would mean that the key is fixed or kept between runs.
  EXPECT_NE(keys[0], keys[1]);
}

// ----- Closing the main window --------------------------------------------------------------

TEST(ShellRun, ClosingTheMainWindowEndsTheRunAlthoughTheTrayExists) {
  Backend backend(desktop());
  bool tray_present = false;
  backend.after_setup([&](Controller& c) {
    // Must be read before the window closes, because the end of the run takes the tray away.
    tray_present = !c.trays().empty() && c.trays()[0].present;
    c.close_window("main");
  });
  Outcome outcome = run_shell(backend);
  EXPECT_TRUE(tray_present);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
  // The entry stays in the list after the run and is just marked as gone, so index 0 is still
  // valid here.
  EXPECT_FALSE(backend.controller().trays()[0].present);
}

// The page listens for its window's close request through the bridge, as a page would.
void listen_for_the_close_request(Controller& c, const std::string& key) {
  // 11 and 12 name the callbacks for the reply and for an error, and 13 the handler for later
  // events. The key must be the current run's, which is why callers take it from before_run.
  nlohmann::json message = {
      {"cmd", "plugin:event|listen"},
      {"callback", 11},
      {"error", 12},
      {"payload",
       {{"event", "quorvane://close-requested"},
        {"target", {{"kind", "Window"}, {"label", "main"}}},
        {"handler", 13}}},
      {"options", nlohmann::json::object()},
      {"__QUORVANE_INVOKE_KEY__", key},
  };
  ASSERT_TRUE(c.post_script_message("ipc", {.webview_label = "main",
                                            .page_url = "http://localhost:3456/",
                                            .body = message.dump()})
                  .has_value());
  // Keeps the loop going until the reply to callback 11 has been evaluated. Closing the window
  // before that could come ahead of the listener, and the window would then simply close.
  ASSERT_TRUE(c.run_until([&] {
    for (const std::string& script : c.evaluated_scripts("main"))
      if (script.find("__QUORVANE_CALLBACK__([11,") != std::string::npos) return true;
    return false;
  })) << "the listen call got no reply";
}

TEST(ShellRun, APageListenerForTheCloseRequestKeepsTheMainWindowOpen) {
  Backend backend(desktop());
  std::string key;
  // The step captures key by reference. It is still empty here and gets its value from before_run,
  // which comes before any step.
  backend.after_setup([&](Controller& c) {
    listen_for_the_close_request(c, key);
    c.close_window("main");
  });
  bool alive_after_close = false;
  // A separate step, so that the close request has been dealt with. That it runs at all shows that
  // the program did not end.
  backend.after_setup([&](Controller& c) {
    alive_after_close = c.window_alive("main");
    EXPECT_EQ(c.cleanup_count(), 0);
    // The listener holds back the closing of the window, not the end of the program: quitting from
    // the tray still works.
    c.select_tray_item(0, "quit");
  });
  Outcome outcome = run_shell(backend, [&](RunOptions& options) {
    options.before_run = [&](platform::AppBuilder&, const config::AppContext&,
                             const InvokeKey& invoke_key) { key = invoke_key.text(); };
  });
  EXPECT_TRUE(alive_after_close);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  // The close request reached the page as an event for its listener.
  bool delivered = false;
  // Looks for the start of an event delivery. The listen call's reply names the callback
  // differently, so it cannot be taken for the event.
  for (const std::string& script : backend.controller().evaluated_scripts("main"))
    delivered =
        delivered || (script.find(R"(([{"event":"quorvane://close-requested",)") != std::string::npos);
  EXPECT_TRUE(delivered);
}

// A page whose web process died listens no more: the user's next close closes the window,
// before the page has even been loaded again.
TEST(ShellRun, AfterThePagesProcessDiedItsCloseListenerKeepsNothingOpen) {
  Backend backend(desktop());
  std::string key;
  backend.after_setup([&](Controller& c) {
    listen_for_the_close_request(c, key);
    // The crash and the close follow each other in one step, so no reloaded page can listen in
    // between. The listener must be dropped by the crash itself.
    ASSERT_TRUE(c.end_web_content("main", {platform::WebContentEnded::Reason::Crashed}).has_value());
    c.close_window("main");
  });
  // Runs only while the program does: a window that closed ended it.
  bool still_open = false;
  // If the window closed as it should, this step never runs and still_open keeps its first value.
  // If it does run, it quits, so that the test fails by its checks.
  backend.after_setup([&](Controller& c) {
    still_open = c.window_alive("main");
    c.select_tray_item(0, "quit");
  });
  Outcome outcome = run_shell(backend, [&](RunOptions& options) {
    options.before_run = [&](platform::AppBuilder&, const config::AppContext&,
                             const InvokeKey& invoke_key) { key = invoke_key.text(); };
  });
  EXPECT_FALSE(still_open);
  // The run ended in order through the close, with its one clean-up, and not because the loop went
  // idle.
  EXPECT_EQ(backend.controller().cleanup_count(), 1);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
}

// ----- The built-in modules, as the program registers them ---------------------------------

struct BuiltInCase {
  const char* name;
  // Module and command in the form "plugin:app|name"; it is used as the path of the request's
  // address.
  std::string identifier;
  // Compared as JSON and not as text, so spacing and the order of keys do not matter; nullptr
  // stands for the JSON null of a command that returns nothing.
  nlohmann::json expected;
};

// The title is taken from the window's definition, so changing it there needs no change here. The
// call to array() is explicit because nested braces of pairs could otherwise be read as an object.
const BuiltInCase kBuiltIns[] = {
    {"AppName", "plugin:app|name", "Quorvane"},
    {"AppVersion", "plugin:app|version", "1.0.0"},
    {"AppIdentifier", "plugin:app|identifier", "com.quorvane.desktop"},
    {"WindowTitle", "plugin:window|title", config::main_window_definition().title},
    {"AllWebviews", "plugin:webview|get_all_webviews",
     nlohmann::json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
    {"StartDragging", "plugin:window|start_dragging", nullptr},
};

class ShellBuiltIns : public ::testing::TestWithParam<BuiltInCase> {};

// A page of the loopback development server asks through the program's own access policy.
TEST_P(ShellBuiltIns, AnswerAGrantedPage) {
  // Sends the command as a POST to the ipc scheme, the way a page's fetch would, and takes the
  // status from a response header and the result from the body.
  Backend backend(desktop());
  std::string key;
  std::string status, body;
  backend.after_setup([&](Controller& c) {
    const std::string host(config::build::kLoopbackHost);
    platform::SchemeRequest request;
    request.webview_label = "main";
    request.method = "POST";
    request.url = "ipc://" + host + "/" + GetParam().identifier;
    // The callback ids are needed for the request's form, though the answer comes in the response.
    // The key must be this run's, and Origin names the development server as the page that asks.
    request.headers = {{"Content-Type", "application/json"},
                       {std::string(bridge::names::kCallbackHeader), "1"},
                       {std::string(bridge::names::kErrorHeader), "2"},
                       {std::string(bridge::names::kInvokeKeyHeader), key},
                       {"Origin", "http://" + host + ":3456"}};
    request.body = std::string("{}");
    auto response = c.fetch("ipc", std::move(request));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    for (const auto& header : response.value().headers)
      if (header.name == bridge::names::kResponseStatusHeader) status = header.value;
    body.assign(response.value().body.begin(), response.value().body.end());
    c.quit_from_app_menu();
  });
  Outcome outcome = run_shell(backend, [&](RunOptions& options) {
    options.before_run = [&](platform::AppBuilder&, const config::AppContext&,
                             const InvokeKey& invoke_key) { key = invoke_key.text(); };
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(status, "ok");
  // With false as its third argument, parse returns a discarded value for a bad body instead of
  // throwing, so the test fails with the body in its message.
  EXPECT_EQ(nlohmann::json::parse(body, nullptr, false), GetParam().expected) << body;
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellBuiltIns, ::testing::ValuesIn(kBuiltIns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(ShellRun, GivesPagesTheBrowserKeysAndTheSiteItsNotificationsAndPrompts) {
  platform::headless::Backend backend(testing_support::desktop());
  // Both start with the opposite of what is expected, so a step that never ran cannot pass.
  bool f5 = false, plain_key = true;
  std::vector<platform::PageAction> actions;
  std::vector<platform::PageScript> scripts;
  platform::PermissionDecision asked, remembered, stranger;
  backend.after_setup([&](platform::headless::Controller& c) {
    f5 = c.press_unused_key("main", {.key = "F5"});
    plain_key = c.press_unused_key("main", {.key = "q"});
    // The result is not kept; the key's effect is seen in the list of actions, where FindInPage
    // must follow the Reload of F5.
    c.press_unused_key("main", {.key = "f", .ctrl = true});
    actions = c.page_actions("main");
    scripts = c.page_scripts("main");
    const std::string site = "http://" + std::string(config::build::kLoopbackHost) + ":3456/";
    // The first request has to be put as a question, which the true answers with yes. The second
    // comes from another path of the same site and is allowed without asking, so the answer is
    // kept for the origin and not for the page.
    asked = c.request_permission("main", {platform::PermissionKind::Camera, site}, true);
    remembered = c.request_permission("main", {platform::PermissionKind::Camera, site + "other"});
    // An address outside the program's own sites is refused outright, without a question to the
    // user.
    stranger = c.request_permission("main", {platform::PermissionKind::Camera, "https://example.org/"});
    c.quit_from_app_menu();
  });
  auto outcome = testing_support::run_shell(backend);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(f5);
  EXPECT_FALSE(plain_key) << "a key of no meaning goes on unused";
  EXPECT_EQ(actions, (std::vector<platform::PageAction>{platform::PageAction::Reload,
                                                        platform::PageAction::FindInPage}));
  // The history keys' script runs in every frame.
  const std::string history = services::history_keys_script().source;
  // Exactly one script may match in both source and scope. Registered for the main frame alone, or
  // twice, it would fail.
  EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(),
                          [&](const platform::PageScript& s) {
                            return s.source == history && s.scope == platform::FrameScope::AllFrames;
                          }),
            1);
  EXPECT_EQ(asked.kind, platform::PermissionDecision::Kind::Ask);
  // The question names the host without scheme or port.
  EXPECT_EQ(asked.question, std::string(config::build::kLoopbackHost) + " wants to use your camera");
  EXPECT_EQ(remembered.kind, platform::PermissionDecision::Kind::Allow);
  EXPECT_EQ(stranger.kind, platform::PermissionDecision::Kind::Deny);
  // These are origins and not addresses, so they carry no final slash. The development server has
  // its port and plain http; the production host has https and no port.
  const auto& origins = backend.controller().config().notification_origins;
  EXPECT_NE(std::find(origins.begin(), origins.end(),
                      "http://" + std::string(config::build::kLoopbackHost) + ":3456"),
            origins.end());
  EXPECT_NE(std::find(origins.begin(), origins.end(),
                      "https://" + std::string(config::build::kProductionHost)),
            origins.end());
}

}  // namespace
}  // namespace shell
