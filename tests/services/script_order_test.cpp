// The program's whole list of page scripts, as shell::run hands it to the main window's web
// view: the bridge's four scripts, then every module's in registration order, and nothing that
// the window's own settings would add.

#include <string>

#include <gtest/gtest.h>

#include "platform/headless/backend.h"
#include "tests/shell/test_support.h"

namespace services::testing {
namespace {

// A line of code (not of a comment) that only its own script holds, in the order the page
// must receive them.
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
  ASSERT_EQ(scripts.size(), std::size(kOrder));
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(kOrder[i].script);
    EXPECT_NE(scripts[i].source.find(kOrder[i].mark), std::string::npos) << scripts[i].source;
    // Each mark is its own script's: a list in another order cannot pass.
    for (std::size_t other = 0; other < scripts.size(); ++other) {
      if (other != i) {
        EXPECT_EQ(scripts[other].source.find(kOrder[i].mark), std::string::npos) << other;
      }
    }
    EXPECT_EQ(scripts[i].scope, platform::FrameScope::MainFrameOnly);
    // The modules' scripts each run in a function scope of their own.
    if (i >= 4) {
      EXPECT_EQ(scripts[i].source.rfind("(function () { ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace services::testing
