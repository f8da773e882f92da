#pragma once

// The shell's page scripts in the real engine: a page from a fixture server on 127.0.0.1 in a
// window whose web view gets the bridge and the modules the way the program registers them
// (the program's modules in its order, the opener with the recording program), the program's
// services and its content scheme, and the program's side-button handler.

#include <functional>
#include <map>
#include <string>

#include "platform/context_menu.h"
#include "platform/window_options.h"
#include "tests/bridge/page/fixture_server.h"
#include "tests/platform/gtk/engine_host.h"
#include "tests/services/recording.h"

namespace services::testing {

// The refusal of a command that the tests' policy does not grant.
inline constexpr const char* kPrintRefusal = "Command plugin:webview|print not allowed by ACL";

struct ServicesPage {
  std::map<std::string, bridge::testing::FixturePage> pages;
  std::string start_path = "/index.html";
  // At (x, y) on the screen, 800 x 600, the page from the window's top edge.
  int x = 0, y = 0;
  bool resizable = true;
  // A script that runs before all of the shell's, to watch them arrive; none when empty.
  std::string probe;
  // Sees every context-menu request the backend reports, before the program's rule answers.
  std::function<void(const platform::ContextMenuRequest&)> context_menu_requests;

  // Loads the start page and hands the body the session and the server; the recorder's
  // folder is fresh for the run.
  void run(const std::function<void(tests::gtk::EngineSession&, const bridge::testing::FixtureServer&,
                                    const RecordingFolder&)>& body);
};

// A page whose body holds `content`, with margin 0 and `head` before it.
std::string page(const std::string& content, const std::string& head = "");

}  // namespace services::testing
