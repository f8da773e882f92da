/*
 * Runs a test body against a real engine window whose page comes from a local fixture server, with
 * the bridge, modules, services and content scheme set up from the program's own lists. `run`
 * builds its parts as locals in order of dependency, and the engine's callbacks refer back to
 * those locals. The body is called only once the bridge is attached and the start page has loaded.
 * After the engine ends, the bridge is detached and the exit value is checked.
 */
#include "tests/services/page/services_engine.h"

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "config/content_scheme.h"
#include "config/context.h"
#include "services/context_menu/context_menu.h"
#include "services/opener/opener_module.h"
#include "services/side_buttons/side_buttons.h"
#include "shell/modules.h"
#include "shell/run.h"
#include "tests/bridge/page/collector.h"

namespace services::testing {

namespace {

// Grants what the program's policy grants the main window for these tests: every command but
// the webview's print, and open_url with the web's URL entries.
class ServicesPolicy final : public bridge::acl::AccessPolicy {
 public:
  bridge::acl::CallOrigin call_origin(const base::url::Url& url) const override {
    return {bridge::acl::CallOrigin::Kind::Remote, url};
  }
  // `nullopt` refuses a command, while an empty `Scopes` grants it with no entries attached.
  std::optional<bridge::acl::Scopes> check(const bridge::acl::AccessQuery& query) const override {
    if (query.command == "plugin:webview|print") return std::nullopt;
    if (query.command == "plugin:opener|open_url")
      return bridge::acl::Scopes{{{{"url", "https://*"}}, {{"url", "http://*"}}}, {}};
    return bridge::acl::Scopes{};
  }
};

}  // namespace

std::string page(const std::string& content, const std::string& head) {
  return "<!doctype html><html><head><meta charset=utf-8>" + head +
         "</head><body style='margin:0;height:100vh'>" + content + "</body></html>";
}

void ServicesPage::run(
    const std::function<void(tests::gtk::EngineSession&, const bridge::testing::FixtureServer&,
                             const RecordingFolder&)>& body) {
  // Comes before the engine starts because it sets the environment variable that launched programs
  // inherit.
  RecordingFolder recorder;
  bridge::testing::FixtureServer server(pages);
  ServicesPolicy policy;
  bridge::Bridge bridge(policy, "Zr3k)w-8b@n%Q1c.4Ljq", "localhost");
  const std::string recording = QUORVANE_RECORDING_OPENER;
  bridge::testing::Collector collector;
  auto context = config::make_context();
  // A failed ASSERT returns from `run` alone, so the body is never called but the calling test
  // carries on after it.
  ASSERT_TRUE(context.has_value()) << context.error().message;
  for (auto& module :
       shell::program_modules(context.value(), bridge.event_registry(), bridge.menu_followers(),
                              opener::Programs{recording, recording}))
    bridge.add_module(std::move(module));
  auto installed = bridge.install(collector);
  ASSERT_TRUE(installed.has_value()) << installed.error();

  tests::gtk::EngineOptions options;
  collector.fill(options);
  for (auto& service : shell::program_services()) options.services.push_back(std::move(service));
  options.schemes.emplace_back(std::string(config::kContentScheme.scheme),
                               [&context](platform::SchemeRequest request,
                                          platform::SchemeResponder respond) {
                                 respond(config::answer_content_request(context.value(), request.url));
                               });
  // Put at the front of the list, so this must stay after the lines that fill the options.
  if (!probe.empty())
    options.page_scripts.insert(options.page_scripts.begin(), platform::PageScript{probe});
  options.handlers.window_event = [&](platform::App& app, platform::Window& w,
                                      const platform::WindowEvent& e) {
    return bridge.on_window_event(app, w, e);
  };
  options.handlers.other_mouse_button = services::on_other_mouse_button;
  services::ContextMenuRule context_menu(policy, opener::Programs{recording, recording});
  options.handlers.context_menu = [&](platform::App& app, platform::Webview& view,
                                      const platform::ContextMenuRequest& request) {
    // Calling an empty `std::function` would throw, hence the test; the hook only watches, and the
    // rule's answer is what goes back.
    if (context_menu_requests) context_menu_requests(request);
    return context_menu(app, view, request);
  };
  options.window.x = x;
  options.window.y = y;
  options.window.width = 800;
  options.window.height = 600;
  options.window.resizable = resizable;
  options.window.title_bar_style = platform::TitleBarStyle::Overlay;
  options.start_url = server.url(start_path);
  options.identifier = "com.quorvane.desktop.services-tests";

  auto ended = tests::gtk::run_engine(options, [&](tests::gtk::EngineSession& session) {
    // An ASSERT in this lambda leaves only the lambda: when the page fails to load, the body is
    // skipped but the detach and exit checks below still run.
    bridge.attach(session.app());
    ASSERT_TRUE(session.wait_for_load());
    body(session, server, recorder);
  });
  // Stands before the ASSERT so that a run that ended in an error is detached too, while the
  // locals it used still exist.
  bridge.detach();
  ASSERT_TRUE(ended.has_value()) << ended.error().message;
  EXPECT_EQ(ended.value(), 0);
}

}  // namespace services::testing
