// Web notifications in the real engine, shown on a notification service of the test's own on
// the test's session bus: granted to the site before any request, shown with the product's
// name and icon, a click brings the window forward and reaches the page, the page's close
// withdraws them, and they are bounded and go with their page. Other origins are denied.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "services/site_permissions/site_permissions.h"
#include "tests/platform/gtk/engine_host.h"
#include "tests/platform/gtk/shown_widgets.h"
#include "tests/shell/desktop_services.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOtherScheme = "engine-other";

const char* kPage =
    "<!doctype html><body><script>"
    "window.events = [];"
    "window.show = (title) => { const n = new Notification(title, { body: 'Body <b>' + title + '</b>' });"
    "  n.onclick = () => events.push('click:' + title); n.onclose = () => events.push('close:' + title);"
    "  window.last = n; return true; };"
    "addEventListener('message', e => { if (e.data === 'ask')"
    "  Notification.requestPermission().then(p => parent.postMessage(p, '*')); });"
    "</script></body>";

EngineOptions notification_options(services::SitePermissions& permissions) {
  EngineOptions options;
  options.window.width = 800;
  options.window.height = 600;
  options.notification_origins = permissions.exact_origins();
  options.handlers.permission_request = [&permissions](platform::App&, platform::Webview&,
                                                       const platform::PermissionRequest& request) {
    return permissions.decide(request);
  };
  options.pages["/index.html"] = kPage;
  options.pages["/framed.html"] = std::string("<!doctype html><body><iframe src='") + kOtherScheme +
                                  "://elsewhere/framed-child.html'></iframe></body>";
  options.schemes.emplace_back(kOtherScheme,
                               [](platform::SchemeRequest, platform::SchemeResponder respond) {
                                 respond({200, {{"Content-Type", "text/html"}}, bytes_of(kPage)});
                               });
  return options;
}

// What the page and the desktop service showed at each step of the scenario below.
struct Seen {
  std::string permission_at_start, events_after_click, other_permission, other_request, frame_request;
  bool hidden_before_click = false, shown_after_click = false;
  std::vector<FakeNotificationService::Notify> notified;
  FakeNotificationService::Notify long_one;
  std::vector<std::uint32_t> closed_by_page, closed_after_flood, closed_after_navigation;
  std::size_t notified_before_other = 0, notified_after_other = 0;
};

// Shows, clicks, closes and floods notifications, then asks from a frame and from another origin.
void drive(EngineSession& engine, FakeNotificationService& service, Seen& seen) {
  ASSERT_TRUE(engine.wait_until([&] { return service.ready(); }));
  ASSERT_TRUE(engine.wait_for_load());
  seen.permission_at_start = engine.eval("Notification.permission").json;

  ASSERT_TRUE(engine.eval("show('one')").ok);
  ASSERT_TRUE(engine.wait_until([&] { return service.notified().size() == 1; }));
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(find_web_view()));
  gtk_widget_hide(window);
  engine.pump(200ms);
  seen.hidden_before_click = !gtk_widget_get_visible(window);
  service.invoke(service.notified()[0].id, "default");
  engine.wait_until([&] { return engine.eval("events.includes('click:one')").json == "true"; });
  seen.events_after_click = engine.eval("events.join(',')").json;
  seen.shown_after_click = gtk_widget_get_visible(window);

  ASSERT_TRUE(engine.eval("show('two')").ok);
  ASSERT_TRUE(engine.wait_until([&] { return service.notified().size() == 2; }));
  engine.pump(200ms);
  ASSERT_TRUE(engine.eval("last.close(), true").ok);
  engine.wait_until([&] { return !service.closed().empty(); });
  seen.closed_by_page = service.closed();

  // A page that floods keeps at most its bound; the oldest go first.
  ASSERT_TRUE(engine.eval("for (let i = 0; i < 20; ++i) show('flood' + i); true").ok);
  engine.wait_until([&] { return service.notified().size() == 22 && service.closed().size() >= 5; });
  engine.pump(300ms);
  seen.closed_after_flood = service.closed();
  // A new document withdraws what its page still showed.
  ASSERT_TRUE(engine.webview().navigate(std::string(kPageOrigin) + "/index.html?again").has_value());
  engine.wait_until([&] { return service.closed().size() >= 21; });
  seen.closed_after_navigation = service.closed();

  // Whatever the page writes, the desktop gets a title and a body of a bounded length.
  ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/index.html?again"));
  const std::size_t before_long = service.notified().size();
  ASSERT_TRUE(
      engine.eval("new Notification('\\u00e9'.repeat(300), { body: '\\u00fc'.repeat(2000) }), true").ok);
  ASSERT_TRUE(engine.wait_until([&] { return service.notified().size() == before_long + 1; }));
  seen.long_one = service.notified().back();

  // A frame of another origin inside the site's page is refused too.
  ASSERT_TRUE(engine.webview().navigate(std::string(kPageOrigin) + "/framed.html").has_value());
  ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/framed.html"));
  engine.wait_until([&] { return engine.eval("frames.length").json == "1"; });
  engine.pump(300ms);
  seen.frame_request = engine
                           .eval(
                               "new Promise(r => { addEventListener('message', e => r(e.data));"
                               " frames[0].postMessage('ask', '*'); })")
                           .json;

  seen.notified_before_other = service.notified().size();
  ASSERT_TRUE(
      engine.webview().navigate(std::string(kOtherScheme) + "://elsewhere/index.html").has_value());
  ASSERT_TRUE(engine.wait_for_load(std::string(kOtherScheme) + "://elsewhere/index.html"));
  seen.other_permission = engine.eval("Notification.permission").json;
  seen.other_request = engine.eval("Notification.requestPermission()").json;
  engine.eval("show('other'), true");
  engine.pump(500ms);
  seen.notified_after_other = service.notified().size();
  seen.notified = service.notified();
}

TEST(Notifications, ReachTheDesktopServiceAndComeBackAsThePageEvents) {
  services::SitePermissions permissions({std::string(kPageOrigin) + "/*"});
  ASSERT_EQ(permissions.exact_origins(), std::vector<std::string>{kPageOrigin});
  FakeNotificationService service;
  Seen seen;
  auto status = run_engine(notification_options(permissions),
                           [&](EngineSession& engine) { drive(engine, service, seen); });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(seen.permission_at_start, "\"granted\"");
  ASSERT_GE(seen.notified.size(), 2u);
  EXPECT_EQ(seen.notified[0].app_name, "Engine test");
  EXPECT_EQ(seen.notified[0].app_icon, "org.example.engine-test");
  EXPECT_EQ(seen.notified[0].desktop_entry, "org.example.engine-test");
  EXPECT_EQ(seen.notified[0].summary, "one");
  EXPECT_EQ(seen.notified[0].body, "Body &lt;b&gt;one&lt;/b&gt;") << "the page's text is no markup";
  const std::vector<std::string>& actions = seen.notified[0].actions;
  EXPECT_NE(std::find(actions.begin(), actions.end(), "default"), actions.end());
  EXPECT_TRUE(seen.hidden_before_click);
  EXPECT_TRUE(seen.shown_after_click) << "the click did not bring the window back";
  EXPECT_EQ(seen.events_after_click, "\"click:one,close:one\"");
  EXPECT_EQ(seen.closed_by_page, std::vector<std::uint32_t>{seen.notified[1].id});
  // 2 + 20 shown, 16 kept: the first four of the flood and "two" are closed.
  EXPECT_EQ(seen.closed_after_flood.size(), 5u);
  EXPECT_EQ(seen.closed_after_navigation.size(), 21u);
  // Cut to 256 and 1,024 characters, the last one an ellipsis; characters, not bytes.
  auto repeated = [](const std::string& character, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += character;
    return text;
  };
  EXPECT_EQ(seen.long_one.summary, repeated("\u00e9", 255) + "\u2026");
  EXPECT_EQ(seen.long_one.body, repeated("\u00fc", 1023) + "\u2026");
  // Never granted beforehand, and refused when asked: no prompt.
  EXPECT_EQ(seen.other_permission, "\"default\"");
  EXPECT_EQ(seen.other_request, "\"denied\"");
  EXPECT_EQ(seen.notified_after_other, seen.notified_before_other)
      << "another origin showed a notification";
  EXPECT_EQ(seen.frame_request, "\"denied\"") << "a frame of another origin was granted";
}

}  // namespace
}  // namespace tests::gtk
