// Spell checking in the real engine, with the shell's context-menu rule: a misspelled word in
// a text area gets the engine's suggestions, Ignore and Learn in its context menu, and
// picking a suggestion replaces the word.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "bridge/acl/baked_policy.h"
#include "services/context_menu/context_menu.h"
#include "tests/platform/gtk/engine_host.h"
#include "tests/platform/gtk/shown_widgets.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;
using platform::ContextMenuAction;

// Picks the shown menu's entry with `text` in its label with the keyboard, as a user can:
// Down over the entries that take the selection, then Enter.
bool pick_entry(EngineSession& engine, GtkWindow* menu_window, const std::string& text) {
  GtkWidget* menu = gtk_bin_get_child(GTK_BIN(menu_window));
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  int steps = 0;
  bool found = false;
  for (GList* each = items; each && !found; each = each->next) {
    GtkWidget* item = GTK_WIDGET(each->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !gtk_widget_get_visible(item) ||
        !gtk_widget_is_sensitive(item))
      continue;
    ++steps;
    auto labels = visible_labels(item);
    found = !labels.empty() && labels.front().find(text) != std::string::npos;
  }
  g_list_free(items);
  if (!found) return false;
  std::vector<std::string> keys{"key", "--delay", "80"};
  for (int i = 0; i < steps; ++i) keys.push_back("Down");
  keys.push_back("Return");
  return engine.xdotool(keys);
}

// The site's policy, as the context-menu rule gets it in the program.
base::Result<bridge::acl::Policy, bridge::acl::PolicyError> site_policy() {
  return bridge::acl::make_baked_policy({"app.quorvane.example", "quorvane", "hosting.example",
                                         "localhost", "quorvane", "http://localhost:3456/",
                                         "plugin:channel|fetch"});
}

// A window with one text area whose context menus go through `rule`; `shown` collects the
// actions of the entries each menu kept.
EngineOptions text_area_page(const services::ContextMenuRule& rule,
                             std::vector<std::vector<ContextMenuAction>>& shown) {
  EngineOptions options;
  options.window.x = 0;
  options.window.y = 0;
  options.window.width = 800;
  options.window.height = 600;
  options.pages["/index.html"] =
      "<!doctype html><body style='margin:0'><textarea id=t style='font-size:24px;width:600px;height:200px'>"
      "</textarea></body>";
  options.handlers.context_menu = [&rule, &shown](platform::App& app, platform::Webview& view,
                                                  const platform::ContextMenuRequest& request) {
    auto entries = rule(app, view, request);
    std::vector<ContextMenuAction> actions;
    for (const auto& entry : entries)
      if (const auto* kept = std::get_if<platform::KeepItem>(&entry))
        actions.push_back(request.items[kept->index].action);
    shown.push_back(actions);
    return entries;
  };
  return options;
}

struct WordCase {
  const char* name;
  const char* entry;  // what the user picks for the misspelled word
  // Learn keeps a word in the user's dictionary for later runs: each case has its own.
  const char* word;
};

class SpellingEntries : public testing::TestWithParam<WordCase> {};

// After Learn or Ignore the word is no longer offered corrections.
TEST_P(SpellingEntries, LearnAndIgnoreStopTheCorrections) {
  auto policy = site_policy();
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  services::ContextMenuRule rule(policy.value(), {});
  std::vector<std::vector<ContextMenuAction>> shown;
  EngineOptions options = text_area_page(rule, shown);
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    ASSERT_TRUE(engine.xdotool(
        {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "100", "40", "click", "1"}));
    ASSERT_TRUE(engine.xdotool({"type", "--delay", "60", std::string(GetParam().word) + " "}));
    engine.pump(500ms);
    // The engine offers Ignore and Learn for a selected word: a double-click selects it.
    ASSERT_TRUE(engine.xdotool({"mousemove", "--sync", "30", "20", "click", "--repeat", "2", "1"}));
    engine.pump(300ms);
    ASSERT_TRUE(engine.xdotool({"click", "3"}));
    ASSERT_TRUE(engine.wait_until([&] { return !shown_menus().empty(); })) << "no context menu";
    engine.pump(300ms);
    ASSERT_TRUE(pick_entry(engine, shown_menus().front(), GetParam().entry))
        << "no " << GetParam().entry;
    ASSERT_TRUE(engine.wait_until([&] { return shown_menus().empty(); })) << "the entry was not picked";
    engine.pump(500ms);
    ASSERT_TRUE(engine.xdotool({"mousemove", "--sync", "300", "150", "click", "1"}));
    engine.pump(300ms);
    ASSERT_TRUE(engine.xdotool({"mousemove", "--sync", "30", "20", "click", "--repeat", "2", "1"}));
    engine.pump(300ms);
    ASSERT_TRUE(engine.xdotool({"click", "3"}));
    ASSERT_TRUE(engine.wait_until([&] { return shown.size() == 2 && !shown_menus().empty(); }));
    engine.pump(200ms);
    ASSERT_TRUE(engine.xdotool({"key", "Escape"}));
    engine.pump(200ms);
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  ASSERT_EQ(shown.size(), 2u);
  auto has = [](const std::vector<ContextMenuAction>& actions, ContextMenuAction action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
  };
  EXPECT_TRUE(has(shown[0], ContextMenuAction::LearnSpelling));
  EXPECT_FALSE(has(shown[1], ContextMenuAction::LearnSpelling))
      << "the word is still taken as misspelled";
  EXPECT_FALSE(has(shown[1], ContextMenuAction::IgnoreSpelling));
  EXPECT_FALSE(has(shown[1], ContextMenuAction::SpellingGuess));
}

// How many of the web view's pixels are strongly red: the engine underlines a misspelled word
// in red, and nothing else on this page is.
int red_pixels() {
  GtkWidget* view = GTK_WIDGET(find_web_view());
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window) return -1;
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, area.x, area.y, area.width, area.height);
  if (!shot) return -1;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  int red = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] > 160 && p[1] < 90 && p[2] < 90) ++red;
    }
  g_object_unref(shot);
  return red;
}

TEST(Spelling, AMisspelledWordIsUnderlinedAndACorrectOneIsNot) {
  auto policy = site_policy();
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  services::ContextMenuRule rule(policy.value(), {});
  std::vector<std::vector<ContextMenuAction>> shown;
  EngineOptions options = text_area_page(rule, shown);
  int red_when_right = -1, red_when_wrong = -1;
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    ASSERT_TRUE(engine.xdotool(
        {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "100", "40", "click", "1"}));
    ASSERT_TRUE(engine.xdotool({"type", "--delay", "60", "hello world "}));
    engine.pump(1s);
    red_when_right = red_pixels();
    ASSERT_TRUE(engine.xdotool({"type", "--delay", "60", "wrold "}));
    engine.wait_until([&] { return red_pixels() > 0; }, 10s);
    engine.pump(300ms);
    red_when_wrong = red_pixels();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(red_when_right, 0);
  EXPECT_GT(red_when_wrong, 10) << "no red underline under the misspelled word";
}

INSTANTIATE_TEST_SUITE_P(Gtk, SpellingEntries,
                         testing::Values(WordCase{"learn", "Learn", "zorbly"},
                                         WordCase{"ignore", "Ignore", "quaxil"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Spelling, SuggestionsOfTheEngineReplaceAMisspelledWord) {
  auto policy = site_policy();
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  services::ContextMenuRule rule(policy.value(), {});
  std::vector<std::vector<ContextMenuAction>> shown;
  EngineOptions options = text_area_page(rule, shown);
  std::vector<std::string> menu_labels;
  std::string value;
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    ASSERT_TRUE(engine.xdotool(
        {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "100", "40", "click", "1"}));
    ASSERT_TRUE(engine.xdotool({"type", "--delay", "60", "helo "}));
    engine.pump(500ms);
    // On the word, once the checker has been through it (it checks while the loop runs).
    for (int attempt = 0; attempt < 5; ++attempt) {
      ASSERT_TRUE(engine.xdotool({"mousemove", "--sync", "20", "20", "click", "3"}));
      ASSERT_TRUE(engine.wait_until([&] { return !shown_menus().empty(); })) << "no context menu";
      engine.pump(300ms);
      const auto& last = shown.back();
      if (std::find(last.begin(), last.end(), ContextMenuAction::SpellingGuess) != last.end()) break;
      ASSERT_TRUE(engine.xdotool({"key", "Escape"}));
      engine.wait_until([&] { return shown_menus().empty(); });
      engine.pump(500ms);
    }
    GtkWindow* menu = shown_menus().front();
    menu_labels = visible_labels(GTK_WIDGET(menu));
    // The first entry is the engine's first guess.
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(menu)), &x, &y);
    ASSERT_TRUE(engine.xdotool(
        {"mousemove", "--sync", std::to_string(x + 30), std::to_string(y + 14), "click", "1"}));
    engine.wait_until([&] { return engine.eval("t.value").json != "\"helo \""; });
    value = engine.eval("t.value").json;
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  ASSERT_FALSE(shown.empty());
  const auto& actions = shown.back();
  auto has = [&](ContextMenuAction action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
  };
  EXPECT_TRUE(has(ContextMenuAction::SpellingGuess));
  EXPECT_TRUE(has(ContextMenuAction::IgnoreSpelling));
  EXPECT_TRUE(has(ContextMenuAction::LearnSpelling));
  ASSERT_FALSE(menu_labels.empty());
  EXPECT_EQ(value, "\"" + menu_labels.front() + " \"") << "the first guess did not replace the word";
  EXPECT_NE(value, "\"helo \"");
}

}  // namespace
}  // namespace tests::gtk
