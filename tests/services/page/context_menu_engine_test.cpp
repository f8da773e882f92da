// The page's context menu in the real engine with real input (xdotool): what the engine
// offers over a link, an image, a selection and a misspelt word reaches the program's rule as
// data, the menu shown is the rule's, and "Open Link in Browser", picked with the keyboard,
// hands the link to the system opener (recorded) while the window stays on its page.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/gtk/shown_widgets.h"
#include "tests/services/page/services_engine.h"

namespace services::testing {
namespace {

using namespace std::chrono_literals;
using A = platform::ContextMenuAction;

const std::string kHit =
    " id=hit style='display:block;position:absolute;left:0;top:0;width:400px;height:200px'";
// A picture the engine draws without a network: the hit test names it by its data address.
const std::string kPicture =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='400' height='200'%3E"
    "%3Crect width='400' height='200' fill='teal'/%3E%3C/svg%3E";

bool offers(const platform::ContextMenuRequest& request, A action) {
  return std::any_of(request.items.begin(), request.items.end(),
                     [&](const platform::ContextMenuItem& item) { return item.action == action; });
}

// Right-clicks #hit and waits until the backend has reported the menu.
std::vector<platform::ContextMenuRequest> right_click(
    tests::gtk::EngineSession& session, std::vector<platform::ContextMenuRequest>& requests,
    std::chrono::milliseconds wait = 5s) {
  session.pump(200ms);
  EXPECT_TRUE(session.xdotool(
      {"mousemove", "--sync", "300", "400", "mousemove", "--sync", "100", "100", "click", "3"}));
  session.wait_until([&] { return !requests.empty(); }, wait);
  return requests;
}

TEST(ContextMenu, OpenLinkInBrowserPickedWithTheKeyboardOpensTheLinkOutside) {
  const std::string link = "https://example.com/a?b=1#c";
  ServicesPage run;
  std::vector<platform::ContextMenuRequest> requests;
  run.context_menu_requests = [&](const platform::ContextMenuRequest& r) { requests.push_back(r); };
  run.pages["/index.html"] = {page("<a" + kHit + " href='" + link + "'>link</a>"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
              const RecordingFolder& recorder) {
    auto seen = right_click(session, requests);
    ASSERT_EQ(seen.size(), 1u);
    const platform::ContextMenuRequest& request = seen[0];
    EXPECT_EQ(request.target.link, link);
    EXPECT_TRUE(offers(request, A::OpenLink));
    EXPECT_TRUE(offers(request, A::OpenLinkInNewWindow));
    EXPECT_TRUE(offers(request, A::DownloadLink));
    EXPECT_TRUE(offers(request, A::CopyLinkAddress));
    EXPECT_FALSE(request.developer_tools);
    // The menu shown: Open Link, Open Link in Browser, Copy Link Location.
    session.pump(500ms);
    ASSERT_TRUE(session.xdotool(
        {"key", "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2", "key", "Return"}));
    EXPECT_TRUE(session.wait_until([&] { return !recorder.records().empty(); }, 10s));
    auto records = recorder.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, std::vector<std::string>{link});
    EXPECT_TRUE(records[0].session_leader);
    session.pump(500ms);
    EXPECT_EQ(session.webview().url(), server.url("/index.html"));
    EXPECT_EQ(session.app().windows().size(), 1u);
  });
}

TEST(ContextMenu, AnImageReportsItsEntriesAndItsAddress) {
  ServicesPage run;
  std::vector<platform::ContextMenuRequest> requests;
  run.context_menu_requests = [&](const platform::ContextMenuRequest& r) { requests.push_back(r); };
  run.pages["/index.html"] = {page("<img" + kHit + " src=\"" + kPicture + "\">"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder& recorder) {
    auto seen = right_click(session, requests);
    ASSERT_TRUE(session.xdotool({"key", "Escape"}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target.image, kPicture);
    EXPECT_FALSE(seen[0].target.link.has_value());
    EXPECT_TRUE(offers(seen[0], A::OpenImageInNewWindow));
    EXPECT_TRUE(offers(seen[0], A::DownloadImage));
    EXPECT_TRUE(offers(seen[0], A::CopyImage));
    session.pump(300ms);
    EXPECT_EQ(recorder.records().size(), 0u);
  });
}

TEST(ContextMenu, ASelectionOffersCopy) {
  ServicesPage run;
  std::vector<platform::ContextMenuRequest> requests;
  run.context_menu_requests = [&](const platform::ContextMenuRequest& r) { requests.push_back(r); };
  run.pages["/index.html"] = {page("<p" + kHit + ">some words to copy</p>"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    auto selected = session.eval("getSelection().selectAllChildren(hit), getSelection().toString()");
    ASSERT_TRUE(selected.ok) << selected.error;
    auto seen = right_click(session, requests);
    ASSERT_TRUE(session.xdotool({"key", "Escape"}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].target.selection);
    EXPECT_TRUE(offers(seen[0], A::Copy));
    EXPECT_FALSE(offers(seen[0], A::Paste));
  });
}

// The program leaves spell checking off; a page that turns it on in the engine (as a later
// window definition might) keeps the guesses, and a guess picked from the rebuilt menu still
// replaces the word. Needs the engine's en_US dictionary: Debian's hunspell-en-us.
TEST(ContextMenu, SpellingGuessesStayAndAPickedOneReplacesTheWord) {
  ServicesPage run;
  std::vector<platform::ContextMenuRequest> requests;
  run.context_menu_requests = [&](const platform::ContextMenuRequest& r) { requests.push_back(r); };
  run.pages["/index.html"] = {
      page("<input id=hit value=recieve style='position:absolute;left:0;top:0;width:400px;height:200px;"
           "padding:0;border:0;font:40px sans-serif'>"),
      {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    WebKitWebView* view = tests::gtk::find_web_view();
    ASSERT_NE(view, nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    const gchar* const languages[] = {"en_US", nullptr};
    webkit_web_context_set_spell_checking_languages(context, languages);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    ASSERT_TRUE(loaded != nullptr && loaded[0] != nullptr && std::string(loaded[0]) == "en_US")
        << "no en_US dictionary for the engine's spell checker (Debian: hunspell-en-us)";
    // The caret in the word: the guesses are for the word at the caret.
    auto focused =
        session.eval("hit.focus(), hit.setSelectionRange(3, 3), document.activeElement === hit");
    ASSERT_EQ(focused.json, "true") << focused.error;

    auto seen = right_click(session, requests);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].target.editable);
    EXPECT_TRUE(offers(seen[0], A::SpellingGuess));
    EXPECT_TRUE(offers(seen[0], A::IgnoreSpelling));
    EXPECT_TRUE(offers(seen[0], A::LearnSpelling));
    ASSERT_TRUE(session.wait_until([] { return !tests::gtk::shown_menus().empty(); }));
    const std::vector<std::string> labels =
        tests::gtk::visible_labels(GTK_WIDGET(tests::gtk::shown_menus().front()));
    ASSERT_FALSE(labels.empty());
    // The first entry shown is the engine's first guess: picked, it takes the word's place.
    session.pump(300ms);
    ASSERT_TRUE(session.xdotool({"key", "Down", "sleep", "0.2", "key", "Return"}));
    EXPECT_TRUE(session.wait_until([&] { return session.eval("hit.value").json != "\"recieve\""; }));
    EXPECT_EQ(session.eval("hit.value").json, "\"" + labels.front() + "\"")
        << ::testing::PrintToString(labels);
  });
}

TEST(ContextMenu, APageThatPreventsTheContextMenuEventGetsNoMenu) {
  ServicesPage run;
  std::vector<platform::ContextMenuRequest> requests;
  run.context_menu_requests = [&](const platform::ContextMenuRequest& r) { requests.push_back(r); };
  run.pages["/index.html"] = {
      page(
          "<a" + kHit + " href='https://example.com/'>link</a>",
          "<script>window.menus = 0; addEventListener('contextmenu', e => { menus++; e.preventDefault(); });"
          "</script>"),
      {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    right_click(session, requests, 1500ms);
    EXPECT_EQ(session.eval("menus").json, "1");
    EXPECT_TRUE(requests.empty());
  });
}

}  // namespace
}  // namespace services::testing
