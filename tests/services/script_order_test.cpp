// The program's whole list of page scripts, as shell::run hands it to the main window's web
// view: the bridge's four scripts, the shell's own history keys (the one script for every
// frame), then every module's in the order of the program's list of modules, and nothing
// that the window's own settings would add.

#include <string>

#include <gtest/gtest.h>

#include "bridge/events.h"
#include "bridge/menu_followers.h"
#include "config/context.h"
#include "platform/headless/backend.h"
#include "services/page_keys/page_keys.h"
#include "shell/modules.h"
#include "tests/shell/test_support.h"

namespace services::testing {
namespace {

// A line of code (not of a comment) that only its own script holds, in the order the page
// must receive them: the bridge's four first, the link clicks last. Scripts not named here
// may stand between the modules' marks.
struct ScriptMark {
  const char* script;
  const char* mark;
};

const ScriptMark kOrder[] = {
    {"flag and bridge object", "define(window, \"isQuorvane\", true)"},
    {"transport", "const INVOKE_KEY = \""},
    {"labels", "currentWindow: Object.freeze({ label: \"main\" })"},
    {"core", "value: Object.freeze({ pattern: 'brownfield' })"},
    {"event listener release", "Object.defineProperty(window, \"__QUORVANE_EVENT_PLUGIN_INTERNALS__\""},
    {"path constants", "sep: '/', delimiter: ':'"},
    {"drag regions", "const attribute = 'data-quorvane-drag-region';"},
    {"print override", "window.print = function () {"},
    {"link clicks", "window.addEventListener('click', (event) => {"},
};

TEST(ProgramPageScripts, AreTheBridgesThenTheModulesInRegistrationOrder) {
  platform::headless::Backend backend(shell::testing_support::desktop());
  backend.after_setup([](platform::headless::Controller& c) { c.close_window("main"); });
  auto outcome = shell::testing_support::run_shell(backend);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;

  auto scripts = backend.controller().page_scripts("main");
  auto context = config::make_context();
  ASSERT_TRUE(context.has_value());
  std::vector<std::string> module_sources;
  for (const auto& module :
       shell::program_modules(context.value(), std::make_shared<bridge::EventRegistry>(),
                              std::make_shared<bridge::MenuFollowers>()))
    for (const auto& script : module->page_scripts()) module_sources.push_back(script.source);
  constexpr std::size_t kBridgeScripts = 4;
  constexpr std::size_t kShellScripts = 1;
  constexpr std::size_t kFirstModule = kBridgeScripts + kShellScripts;
  ASSERT_EQ(scripts.size(), kFirstModule + module_sources.size());
  EXPECT_EQ(scripts[kBridgeScripts].source, services::history_keys_script().source);
  EXPECT_EQ(scripts[kBridgeScripts].scope, platform::FrameScope::AllFrames);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (i == kBridgeScripts) continue;
    EXPECT_EQ(scripts[i].scope, platform::FrameScope::MainFrameOnly);
    if (i < kBridgeScripts) continue;
    // The modules' scripts each run in a function scope of their own, in the list's order.
    EXPECT_EQ(scripts[i].source.rfind("(function () { ", 0), 0u) << i;
    EXPECT_NE(scripts[i].source.find(module_sources[i - kFirstModule]), std::string::npos) << i;
  }

  std::size_t previous = 0;
  for (std::size_t m = 0; m < std::size(kOrder); ++m) {
    SCOPED_TRACE(kOrder[m].script);
    // Each mark is its own script's: a list in another order cannot pass.
    std::vector<std::size_t> holders;
    for (std::size_t i = 0; i < scripts.size(); ++i)
      if (scripts[i].source.find(kOrder[m].mark) != std::string::npos) holders.push_back(i);
    ASSERT_EQ(holders.size(), 1u);
    if (m < kBridgeScripts)
      EXPECT_EQ(holders[0], m);
    else
      EXPECT_GT(holders[0], previous);
    previous = holders[0];
  }
  EXPECT_EQ(previous, scripts.size() - 1);  // the link clicks last
}

}  // namespace
}  // namespace services::testing
