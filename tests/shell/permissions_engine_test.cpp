// Permission requests in the real engine, answered with real clicks on the window's prompt:
// each kind the site's main frame asks for names the host and what it wants, both answers
// reach the page and are remembered, and a frame of another origin is never asked about.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "services/site_permissions/site_permissions.h"
#include "tests/platform/gtk/engine_host.h"
#include "tests/platform/gtk/shown_widgets.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;

// A page under this scheme has another origin than the pages under kPageOrigin.
constexpr const char* kOtherScheme = "engine-other";

// Finds the first visible button with exactly this label, depth first. The comparison accepts a
// null label, which a button without text has. A button in a hidden parent does not count as
// visible.
GtkWidget* shown_button(GtkWidget* widget, const char* label) {
  if (GTK_IS_BUTTON(widget) && gtk_widget_is_visible(widget) &&
      g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
    return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* each = children; each && !found; each = each->next)
    found = shown_button(GTK_WIDGET(each->data), label);
  // Frees the list alone; the buttons stay with their containers.
  g_list_free(children);
  return found;
}

GtkWidget* window_widget() { return gtk_widget_get_toplevel(GTK_WIDGET(find_web_view())); }

// Clicks the button's centre with the real pointer. The centre is translated to window coordinates
// and the window's place on the screen is added: a button of 80 x 30 at 700,20 in a window at 0,0
// is clicked at 740,35. The button needs its final size first, or the point is wrong. The trip to
// 1,1 makes the pointer really move.
bool click(EngineSession& engine, GtkWidget* button) {
  int x = 0, y = 0, left = 0, top = 0;
  gtk_widget_translate_coordinates(button, window_widget(), gtk_widget_get_allocated_width(button) / 2,
                                   gtk_widget_get_allocated_height(button) / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(window_widget()), &left, &top);
  return engine.xdotool({"mousemove", "--sync", "1", "1", "mousemove", "--sync",
                         std::to_string(left + x), std::to_string(top + y), "click", "1"});
}

// Saved where QUORVANE_ENGINE_SCREENSHOTS names a folder, for the documentation.
void screenshot(const char* name) {
  const char* folder = std::getenv("QUORVANE_ENGINE_SCREENSHOTS");
  if (!folder) return;
  GdkWindow* window = gtk_widget_get_window(window_widget());
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  // There may be no picture to take; the test goes on without one.
  if (!shot) return;
  std::string path = std::string(folder) + "/" + name;
  gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
}

// Each settles to "allowed" or "denied"; a location the machine cannot find still counts as
// allowed.
struct KindCase {
  // The name becomes part of a test name, so it keeps to letters, digits and underscores. The
  // script is an expression that gives a promise, and the question is the prompt's whole text.
  const char* name;
  const char* script;
  const char* question;
};

// For the location, error code 1 is the refusal and other codes come after the permission was
// given. For the captures NotAllowedError is the refusal, while any other error becomes "error
// ..." and matches neither expected answer, so a missing device fails the test. Tracks are stopped
// at once, so no capture is still running when the page asks again.
const KindCase kKinds[] = {
    {"location",
     "new Promise(r => navigator.geolocation.getCurrentPosition(() => r('allowed'),"
     " e => r(e.code === 1 ? 'denied' : 'allowed'), { timeout: 3000 }))",
     "pages wants to know your location"},
    {"camera",
     "navigator.mediaDevices.getUserMedia({ video: true }).then(s => (s.getTracks().forEach(t => t.stop()), 'allowed'),"
     " e => e.name === 'NotAllowedError' ? 'denied' : 'error ' + e.name)",
     "pages wants to use your camera"},
    {"microphone",
     "navigator.mediaDevices.getUserMedia({ audio: true }).then(s => (s.getTracks().forEach(t => t.stop()), 'allowed'),"
     " e => e.name === 'NotAllowedError' ? 'denied' : 'error ' + e.name)",
     "pages wants to use your microphone"},
    {"camera_and_microphone",
     "navigator.mediaDevices.getUserMedia({ audio: true, video: true })"
     ".then(s => (s.getTracks().forEach(t => t.stop()), 'allowed'),"
     " e => e.name === 'NotAllowedError' ? 'denied' : 'error ' + e.name)",
     "pages wants to use your camera and microphone"},
    {"screen",
     "navigator.mediaDevices.getDisplayMedia({ video: true }).then(s => (s.getTracks().forEach(t => t.stop()), 'allowed'),"
     " e => e.name === 'NotAllowedError' ? 'denied' : 'error ' + e.name)",
     "pages wants to share your screen"},
};

struct PromptCase {
  KindCase kind;
  bool allow;
};

class Prompts : public testing::TestWithParam<PromptCase> {};

// Connects both ends of a request to one SitePermissions: the first handler lets it decide, the
// second tells it what the user answered, which is what a later decision can build on. The
// handlers hold a reference, so `permissions` must outlive the engine run.
EngineOptions prompt_options(services::SitePermissions& permissions) {
  EngineOptions options;
  options.window.width = 900;
  options.window.height = 600;
  options.window.x = 0;
  options.window.y = 0;
  options.handlers.permission_request = [&permissions](platform::App&, platform::Webview&,
                                                       const platform::PermissionRequest& request) {
    return permissions.decide(request);
  };
  options.handlers.permission_answered =
      [&permissions](platform::App&, platform::Webview&, const platform::PermissionRequest& request,
                     bool allowed) { permissions.answered(request, allowed); };
  options.pages["/index.html"] = "<!doctype html><body><p>The site</p></body>";
  return options;
}

TEST_P(Prompts, AskTheUserOnceAndTellThePage) {
  const PromptCase& test = GetParam();
  // Each case has its own object, so an answer given in one is not remembered in the next. The
  // pattern covers the test's own pages.
  services::SitePermissions permissions({std::string(kPageOrigin) + "/*"});
  std::vector<std::string> labels;
  std::string first, second;
  bool asked_again = true;
  auto status = run_engine(prompt_options(permissions), [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // Mock devices stand in for a camera and a microphone, so the capture kinds do not depend on
    // the machine's hardware.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(find_web_view()), TRUE);
    // The last expression is `true`, so the call returns while the promise is still open; the
    // result arrives later in `window.answer`. Running the same text again first sets it back to
    // pending, so an old answer cannot pass for a new one.
    const std::string start = std::string("window.answer = 'pending'; (") + test.kind.script +
                              ").then(a => window.answer = a); true";
    ASSERT_TRUE(engine.eval(start).ok);
    GtkWidget* button = nullptr;
    // The condition also stores the button it finds. The pointer is good while the prompt stands
    // and is not used after the click.
    ASSERT_TRUE(engine.wait_until([&] {
      return (button = shown_button(window_widget(), test.allow ? "Allow" : "Deny"));
    })) << "no prompt";
    // Laid out before it is clicked.
    ASSERT_TRUE(engine.wait_until(
        [&] { return gtk_widget_get_mapped(button) && gtk_widget_get_allocated_width(button) > 1; }));
    engine.pump(300ms);
    // The button's parent holds the question and both buttons, so this reads the whole prompt in
    // its order on screen. It has to be read before the click takes the prompt away.
    labels = visible_labels(gtk_widget_get_parent(button));
    if (test.allow && std::string(test.kind.name) == "location") screenshot("permission-prompt.png");
    ASSERT_TRUE(click(engine, button));
    // Long enough for the location script, which gives up by itself after 3 seconds. A timeout
    // leaves "pending" in `first`, and the comparison below fails.
    engine.wait_until([&] { return engine.eval("window.answer").json != "\"pending\""; }, 10s);
    first = engine.eval("window.answer").json;
    // Asked again on the same page: the answer stands, no prompt.
    ASSERT_TRUE(engine.eval(start).ok);
    engine.wait_until([&] { return engine.eval("window.answer").json != "\"pending\""; }, 10s);
    // A second prompt would get no click, so the answer would stay pending until the wait ran out
    // and the button would still be here to find. "Allow" serves for the denied cases too, since a
    // prompt shows both buttons.
    asked_again = shown_button(window_widget(), "Allow") != nullptr;
    second = engine.eval("window.answer").json;
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(labels, (std::vector<std::string>{test.kind.question, "Deny", "Allow"}));
  const std::string expected = test.allow ? "\"allowed\"" : "\"denied\"";
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  EXPECT_FALSE(asked_again);
}

// Each kind once allowed and once denied: five kinds make ten cases, with names such as
// camera_denied.
std::vector<PromptCase> prompt_cases() {
  std::vector<PromptCase> cases;
  for (const KindCase& kind : kKinds)
    for (bool allow : {true, false}) cases.push_back({kind, allow});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Gtk, Prompts, testing::ValuesIn(prompt_cases()), [](const auto& info) {
  return std::string(info.param.kind.name) + (info.param.allow ? "_allowed" : "_denied");
});

// A prompt belongs to the document that asked: a new document takes it away unanswered,
// and asking again there asks again. (The engine folds a page's repeated asks of one kind
// into one request, so the bound on waiting requests is not reached from a page this way.)
TEST(Prompts, ANewDocumentTakesTheUnansweredPromptAway) {
  services::SitePermissions permissions({std::string(kPageOrigin) + "/*"});
  // Both start with the failing value, so a run that stops early cannot pass by them.
  bool prompt_after_navigation = true, asked_on_the_new_document = false;
  auto status = run_engine(prompt_options(permissions), [&](EngineSession& engine) {
    // The callbacks are empty because the prompt matters here, not the position.
    const std::string ask =
        "navigator.geolocation.getCurrentPosition(() => {}, () => {}, { timeout: 60000 }); true";
    ASSERT_TRUE(engine.wait_for_load());
    ASSERT_TRUE(engine.eval(ask).ok);
    ASSERT_TRUE(engine.wait_until([&] { return shown_button(window_widget(), "Allow") != nullptr; }))
        << "no prompt";
    // The query gives the new document an address of its own, so the wait that follows can name
    // this load and not the first.
    ASSERT_TRUE(engine.webview().navigate(std::string(kPageOrigin) + "/index.html?next").has_value());
    ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/index.html?next"));
    engine.wait_until([&] { return shown_button(window_widget(), "Allow") == nullptr; }, 5s);
    prompt_after_navigation = shown_button(window_widget(), "Allow") != nullptr;
    ASSERT_TRUE(engine.eval(ask).ok);
    // Had taking the prompt away been recorded as a denial, this request would be settled from
    // memory and no prompt would come.
    asked_on_the_new_document =
        engine.wait_until([&] { return shown_button(window_widget(), "Allow") != nullptr; }, 10s);
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_FALSE(prompt_after_navigation);
  EXPECT_TRUE(asked_on_the_new_document) << "the unanswered prompt was taken as an answer";
}

TEST(Prompts, NeverAskAboutAFrameOfAnotherOriginNorAnotherSite) {
  services::SitePermissions permissions({std::string(kPageOrigin) + "/*"});
  EngineOptions options = prompt_options(permissions);
  // One page serves both parts of the test, first as a frame and then as the main frame. It asks
  // for location and camera as soon as it loads and keeps each answer under its name.
  std::string frame_page = std::string("<!doctype html><script>window.answers = {};") + "(" +
                           kKinds[0].script + ").then(a => answers.location = a);" + "(" +
                           kKinds[1].script + ").then(a => answers.camera = a);</script>";
  // Answers every address under the scheme with the same page, which is why frame.html and
  // page.html need no entries. The text is captured by value, so the handler has its own copy.
  options.schemes.emplace_back(kOtherScheme,
                               [frame_page](platform::SchemeRequest, platform::SchemeResponder respond) {
                                 respond({200, {{"Content-Type", "text/html"}}, bytes_of(frame_page)});
                               });
  options.pages["/framed.html"] = std::string("<!doctype html><body><iframe src='") + kOtherScheme +
                                  "://elsewhere/frame.html'></iframe></body>";
  std::vector<platform::PermissionRequest> asked;
  bool prompted = false;
  std::string other_site;
  // Copied before the handler is replaced, so the wrapper can note the request and pass it on to
  // the real decision instead of calling itself.
  auto decide = options.handlers.permission_request;
  options.handlers.permission_request = [&](platform::App& app, platform::Webview& view,
                                            const platform::PermissionRequest& request) {
    asked.push_back(request);
    return decide(app, view, request);
  };
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(find_web_view()), TRUE);
    ASSERT_TRUE(engine.webview().navigate(std::string(kPageOrigin) + "/framed.html").has_value());
    ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/framed.html"));
    // No prompt is expected, so there is no event to wait for; the frame simply gets time to load
    // and ask.
    engine.pump(1500ms);
    prompted = shown_button(window_widget(), "Allow") != nullptr;
    // A main frame of another origin: denied without a question.
    ASSERT_TRUE(
        engine.webview().navigate(std::string(kOtherScheme) + "://elsewhere/page.html").has_value());
    ASSERT_TRUE(engine.wait_for_load(std::string(kOtherScheme) + "://elsewhere/page.html"));
    // The expression has a value once both answers are in.
    engine.wait_until([&] { return engine.eval("answers.location && answers.camera").json != "null"; },
                      10s);
    // The object is turned into text by the page and that text into JSON again, hence the doubled
    // escapes in the expected value. The names stand in the order in which the answers came,
    // location first.
    other_site = engine.eval("JSON.stringify(answers)").json;
    // Keeps what was seen on the framed page, so a prompt in either part fails the test.
    prompted = prompted || shown_button(window_widget(), "Allow") != nullptr;
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_FALSE(prompted);
  // The frame's requests would carry the address of the site's page, so none of the noted ones may
  // begin with that origin. Requests from the other site's own main frame may be among them.
  for (const auto& request : asked)
    EXPECT_NE(request.page_url.rfind(kPageOrigin, 0), 0u) << request.page_url;
  EXPECT_EQ(other_site, "\"{\\\"location\\\":\\\"denied\\\",\\\"camera\\\":\\\"denied\\\"}\"");
}

}  // namespace
}  // namespace tests::gtk
