// The browser keys in the real engine, pressed with real X input: each works when the page
// leaves the key alone and does nothing when the page prevents it; the find bar's keys and
// match count.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "services/page_keys/page_keys.h"
#include "tests/platform/gtk/engine_host.h"
#include "tests/platform/gtk/shown_widgets.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;

// Keys the page keeps: every key down with Ctrl, Alt or F5 when `prevent` is set.
std::string page(const std::string& body, bool prevent) {
  // The script counts in `downs` before it may prevent, so a key is counted whether the page keeps
  // it or not. A modifier pressed alone is left out by name: Ctrl+R sends two key downs, Control
  // and r, and adds one. The body fills the window's height so that a click well below the text
  // still lands on the page.
  return "<!doctype html><body style='margin:0;height:100vh'>" + body +
         "<script>window.downs = 0;"
         "addEventListener('keydown', e => { if (!['Control', 'Alt', 'Shift'].includes(e.key) &&"
         " (e.ctrlKey || e.altKey || e.key === 'F5')) { downs++; " +
         (prevent ? std::string("e.preventDefault();") : std::string()) + " } });</script></body>";
}

// The window sits at the screen's corner because focus_page clicks at fixed screen coordinates.
EngineOptions options_for(bool prevent) {
  EngineOptions options;
  options.window.x = 0;
  options.window.y = 0;
  options.window.width = 800;
  options.window.height = 600;
  options.window.title_bar_style = platform::TitleBarStyle::Overlay;
  options.handlers.unused_key = services::on_unused_key;
  options.page_scripts.push_back(services::history_keys_script());
  options.pages["/index.html"] = page("<p id=first>first page</p>", prevent);
  options.pages["/second.html"] = page("<p>second page</p>", prevent);
  // The three words differ in case alone, so a count of three shows that case is ignored. Each
  // span's id tells which match is selected.
  options.pages["/find.html"] =
      page("<p><span id=a>apple</span> pear <span id=b>Apple</span> plum <span id=c>APPLE</span></p>",
           prevent);
  return options;
}

// Gives the page the keyboard by a real click. The pointer goes to 5,5 first, so the move to
// 400,400 is a real one even when the last call left it there. A failed assertion here leaves this
// helper, not the test that called it.
void focus_page(EngineSession& engine) {
  ASSERT_TRUE(engine.xdotool(
      {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "400", "400", "click", "1"}));
  engine.pump(200ms);
}

// The find bar's entry when it is shown.
GtkWidget* shown_entry(GtkWidget* widget) {
  // Visibility takes the parents into account, so an entry inside a hidden bar does not count.
  if (GTK_IS_ENTRY(widget) && gtk_widget_is_visible(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  // The list is a new one but the widgets in it still belong to the container, so just the list is
  // freed. The search goes depth first and stops at the first hit.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* each = children; each && !found; each = each->next)
    found = shown_entry(GTK_WIDGET(each->data));
  g_list_free(children);
  return found;
}

GtkWidget* window_widget() { return gtk_widget_get_toplevel(GTK_WIDGET(find_web_view())); }

// How the current document was loaded, as JSON text, so the quotes are part of the value:
// "\"reload\"" after a reload, "\"navigate\"" after an ordinary navigation.
std::string loads(EngineSession& engine) {
  return engine.eval("performance.getEntriesByType('navigation')[0].type").json;
}

struct KeysCase {
  const char* name;
  bool prevent;
};

class BrowserKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(BrowserKeys, WorkOnlyWhenThePageLeavesThem) {
  const bool prevent = GetParam().prevent;
  // Where the keys work the waits end as soon as they do; where the page keeps them, each
  // waits this long for what must not happen.
  const auto patience = prevent ? std::chrono::milliseconds(3s) : std::chrono::milliseconds(15s);
  std::string reload_f5, reload_ctrl_r, after_back, after_forward, downs;
  bool find_bar = false;
  // An assertion that fails in the lambda ends the lambda alone. What was seen is therefore copied
  // to the variables above and compared once the engine has finished.
  auto status = run_engine(options_for(prevent), [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // A second page is opened so that there is a history entry for Alt+Left to go back to.
    ASSERT_TRUE(engine.webview().navigate(std::string(kPageOrigin) + "/second.html").has_value());
    ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/second.html"));
    focus_page(engine);

    // The marker lives on the window object, and a reload replaces that object. Once the value is
    // no longer 1, the page was loaded anew.
    engine.eval("window.marker = 1");
    ASSERT_TRUE(engine.xdotool({"key", "F5"}));
    engine.wait_until([&] { return engine.eval("window.marker").json != "1"; }, patience);
    reload_f5 = loads(engine);
    focus_page(engine);
    // Set again, since a reload by F5 has wiped it.
    engine.eval("window.marker = 1");
    ASSERT_TRUE(engine.xdotool({"key", "ctrl+r"}));
    engine.wait_until([&] { return engine.eval("window.marker").json != "1"; }, patience);
    // The marker is asked here rather than the navigation type: after F5 the type is already
    // "reload", so it could not tell a second reload from none.
    reload_ctrl_r = engine.eval("window.marker === undefined ? 'reloaded' : 'kept'").json;
    focus_page(engine);

    ASSERT_TRUE(engine.xdotool({"key", "alt+Left"}));
    engine.wait_until([&] { return engine.webview().url().ends_with("/index.html"); }, patience);
    engine.pump(300ms);
    after_back = engine.webview().url();
    // When the page keeps the key no load begins, so there is none to wait for.
    if (!prevent) {
      ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/index.html"));
    }
    focus_page(engine);
    ASSERT_TRUE(engine.xdotool({"key", "alt+Right"}));
    engine.wait_until([&] { return engine.webview().url().ends_with("/second.html"); }, patience);
    engine.pump(300ms);
    after_forward = engine.webview().url();
    if (!prevent) {
      ASSERT_TRUE(engine.wait_for_load(std::string(kPageOrigin) + "/second.html"));
    }
    // Each step clicks the page again, as the document that had the focus may have been replaced.
    focus_page(engine);

    ASSERT_TRUE(engine.xdotool({"key", "ctrl+f"}));
    engine.wait_until([&] { return shown_entry(window_widget()) != nullptr; }, patience);
    engine.pump(300ms);
    // Read again after the pause rather than taken from the wait, so a late bar is seen too and a
    // timeout simply leaves false.
    find_bar = shown_entry(window_widget()) != nullptr;
    // With the keys kept, F5, Ctrl+R, Alt+Left, Alt+Right and Ctrl+F all reach one document that
    // is never replaced, which makes 5.
    downs = engine.eval("downs").json;
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // The page saw every key down first, kept or not. Where the keys worked, the reloads
  // started the second page anew and the step forward brought it back from the engine's page
  // cache as Alt+Left left it: its Alt+Left and the Ctrl+F are left.
  EXPECT_EQ(downs, prevent ? "5" : "2");
  if (prevent) {
    EXPECT_EQ(reload_f5, "\"navigate\"");
    EXPECT_EQ(reload_ctrl_r, "\"kept\"");
    EXPECT_TRUE(after_back.ends_with("/second.html")) << after_back;
    EXPECT_TRUE(after_forward.ends_with("/second.html")) << after_forward;
    EXPECT_FALSE(find_bar);
  } else {
    EXPECT_EQ(reload_f5, "\"reload\"");
    EXPECT_EQ(reload_ctrl_r, "\"reloaded\"");
    EXPECT_TRUE(after_back.ends_with("/index.html")) << after_back;
    EXPECT_TRUE(after_forward.ends_with("/second.html")) << after_forward;
    EXPECT_TRUE(find_bar);
  }
}

INSTANTIATE_TEST_SUITE_P(Gtk, BrowserKeys,
                         testing::Values(KeysCase{"page_leaves_them", false},
                                         KeysCase{"page_prevents_them", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindBar, CountsStepsBothWaysAndClosesWithEscape) {
  EngineOptions options = options_for(false);
  options.start_path = "/find.html";
  std::vector<std::string> labels_after_typing, labels_after_other;
  std::vector<std::string> selected;
  bool shown_after_escape = true;
  std::string focus_after_escape;
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    focus_page(engine);
    // The id of the element around the start of the selection, or an empty string when nothing is
    // selected. The start lies in a text node, hence the step up to its parent: inside the first
    // word it gives "\"a\"", quotes included.
    auto selection = [&] {
      return engine
          .eval(
              "(() => { const s = getSelection(); return s.rangeCount && s.anchorNode ? "
              "(s.anchorNode.parentElement || s.anchorNode).id || '' : ''; })()")
          .json;
    };
    ASSERT_TRUE(engine.xdotool({"key", "ctrl+f"}));
    // Typing has to wait for the entry, or the letters would go to the page.
    ASSERT_TRUE(engine.wait_until([&] { return shown_entry(window_widget()) != nullptr; }));
    ASSERT_TRUE(engine.xdotool({"type", "--delay", "60", "apple"}));
    // This pointer is used again after Escape, so the test relies on the bar being hidden then,
    // not destroyed.
    GtkWidget* bar = gtk_widget_get_parent(shown_entry(window_widget()));
    auto has = [&](const char* text) {
      auto labels = visible_labels(bar);
      return std::find(labels.begin(), labels.end(), text) != labels.end();
    };
    ASSERT_TRUE(engine.wait_until([&] { return has("3 matches"); })) << "no count shown";
    // Not asserted: if the selection never comes, the comparison of `selected` at the end fails
    // and shows what was there instead.
    engine.wait_until([&] { return selection() == "\"a\""; });
    labels_after_typing = visible_labels(bar);
    if (const char* folder = std::getenv("QUORVANE_ENGINE_SCREENSHOTS")) {
      GdkWindow* window = gtk_widget_get_window(window_widget());
      // The picture may be null and is then skipped. Otherwise it is owned here and has to be
      // released.
      if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                       gdk_window_get_height(window))) {
        gdk_pixbuf_save(shot, (std::string(folder) + "/find-bar.png").c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
      }
    }
    selected.push_back(selection());
    // Typing has selected a. Two steps forward reach c, one back returns to b, and two more go
    // over c and round the end to a. With the first selection that makes six entries in
    // `selected`.
    const std::vector<std::pair<const char*, const char*>> steps{{"Return", "\"b\""},
                                                                 {"Return", "\"c\""},
                                                                 {"shift+Return", "\"b\""},
                                                                 {"Return", "\"c\""},
                                                                 {"Return", "\"a\""}};
    for (const auto& [key, expected] : steps) {
      ASSERT_TRUE(engine.xdotool({"key", key}));
      // `expected` is copied into the capture by name because a structured binding cannot be
      // captured directly in every language version.
      engine.wait_until([&, expected = expected] { return selection() == expected; });
      selected.push_back(selection());
    }
    // Ctrl+A selects the old text, so the new word replaces it instead of being added to it.
    ASSERT_TRUE(engine.xdotool({"key", "ctrl+a", "type", "--delay", "60", "grape"}));
    engine.wait_until([&] { return has("No matches"); });
    labels_after_other = visible_labels(bar);
    ASSERT_TRUE(engine.xdotool({"key", "Escape"}));
    engine.wait_until([&] { return !gtk_widget_is_visible(bar); });
    shown_after_escape = gtk_widget_is_visible(bar);
    // True only when the web view holds the real keyboard focus, not just the focus within its
    // window.
    focus_after_escape = gtk_widget_has_focus(GTK_WIDGET(find_web_view())) ? "page" : "elsewhere";
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_NE(std::find(labels_after_typing.begin(), labels_after_typing.end(), "3 matches"),
            labels_after_typing.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"\"a\"", "\"b\"", "\"c\"", "\"b\"", "\"c\"", "\"a\""}));
  EXPECT_NE(std::find(labels_after_other.begin(), labels_after_other.end(), "No matches"),
            labels_after_other.end());
  EXPECT_FALSE(shown_after_escape);
  EXPECT_EQ(focus_after_escape, "page");
}

}  // namespace
}  // namespace tests::gtk
