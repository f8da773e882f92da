// What install() gives every page: the bridge's scripts first, then the module scripts.

#include <string>

#include <gtest/gtest.h>

#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

TEST(Install, BridgeScriptsComeFirstAndModuleScriptsAreWrapped) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto scripts = controller.page_scripts("main");
    // ASSERT rather than EXPECT, because the loop below indexes scripts 0 to 3 directly. Six is
    // those four plus at least one script each for the event and path modules.
    ASSERT_GE(scripts.size(), 6u);
    const char* firsts[] = {"\"isQuorvane\"", "const INVOKE_KEY = \"", "'metadata'", "'brownfield'"};
    for (std::size_t i = 0; i < 4; ++i) {
      // The position is what is tested: each text must be in the script of the same index, so two
      // bridge scripts that swap places fail here.
      EXPECT_NE(scripts[i].source.find(firsts[i]), std::string::npos) << i;
      EXPECT_EQ(scripts[i].scope, platform::FrameScope::MainFrameOnly);
    }
    // The loop only found the start of the declaration; this ties its value to the harness's kKey.
    EXPECT_NE(scripts[1].source.find(std::string("const INVOKE_KEY = \"") + kKey + "\""),
              std::string::npos);
    // The flags are gathered over all module scripts, so the order of the modules among themselves
    // is left open.
    bool event_module = false, path_module = false;
    for (std::size_t i = 4; i < scripts.size(); ++i) {
      // rfind with position 0 can match only at the very start, so this is a prefix test: a
      // wrapper further inside the script does not count.
      EXPECT_EQ(scripts[i].source.rfind("(function () { ", 0), 0u) << i;
      // The invoke key belongs to script 1 alone among those checked; a module script that carries
      // it fails.
      EXPECT_EQ(scripts[i].source.find(kKey), std::string::npos) << i;
      event_module |= scripts[i].source.find("__QUORVANE_EVENT_PLUGIN_INTERNALS__") != std::string::npos;
      path_module |= scripts[i].source.find("sep: '/', delimiter: ':'") != std::string::npos;
    }
    EXPECT_TRUE(event_module);
    EXPECT_TRUE(path_module);
  });
}

}  // namespace
}  // namespace bridge::testing
