// Real pointer and keyboard input (xdotool under Xvfb) reaching the GTK backend: side mouse
// buttons, window moves from a press on the page, file drags onto the page, menu-bar
// accelerators.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tests/platform/gtk/engine_host.h"
#include "tests/platform/gtk/shown_widgets.h"

namespace tests::gtk {
namespace {

using namespace std::chrono_literals;

bool xdotool(EngineSession& engine, std::vector<std::string> args) {
  return engine.xdotool(std::move(args));
}

// Puts an error in angle brackets, so a failed eval can't compare equal to an expected JSON value
// and the test output shows why it failed.
std::string json_or(const EvalResult& result) {
  return result.ok ? result.json : "<" + result.error + ">";
}

// With the window's corner at the screen's origin and the overlay title bar, the tests can use one
// pair of numbers both as xdotool's screen position and as the position in the page.
EngineOptions at_origin() {
  EngineOptions options;
  options.window.x = 0;
  options.window.y = 0;
  options.window.width = 800;
  options.window.height = 600;
  options.window.title_bar_style = platform::TitleBarStyle::Overlay;
  // The page keeps count of what reaches it. Cancelling dragover marks it as willing to take a
  // drop, so a drop count of 0 shows that the drag was kept from it, not that it refused.
  options.pages["/index.html"] =
      "<!doctype html><body style='margin:0;height:100vh'><script>"
      "window.downs = []; window.drops = 0;"
      "addEventListener('mousedown', e => downs.push(e.button));"
      "addEventListener('drop', e => { drops++; e.preventDefault(); });"
      "addEventListener('dragover', e => e.preventDefault());"
      "</script></body>";
  return options;
}

// ----- Side mouse buttons --------------------------------------------------------------

struct SideCase {
  const char* name;
  // The number xdotool clicks with; macos_button is the number the handler must report for it, so
  // X button 8 arrives as 3 and 9 as 4.
  const char* x11_button;
  int macos_button;
  // What the handler returns: true keeps the press from the page, false passes it on.
  bool handled;
};

class SideButtons : public testing::TestWithParam<SideCase> {};

TEST_P(SideButtons, ReachTheHandlerAndStopWhenHandled) {
  const SideCase& test = GetParam();
  std::vector<platform::OtherMouseButton> seen;
  EngineOptions options = at_origin();
  // The handler writes to locals of the test by reference, which holds because run_engine returns
  // only after the application has ended.
  options.handlers.other_mouse_button = [&](platform::App&, platform::Webview& view,
                                            const platform::OtherMouseButton& press) {
    EXPECT_EQ(view.label(), "main");
    seen.push_back(press);
    return test.handled;
  };
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    engine.pump(200ms);
    // (--sync waits for a move: start from elsewhere.)
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "200", "150",
                                 "keydown", "shift", "click", test.x11_button, "keyup", "shift"}));
    // One click makes two events, a press and a release, so the wait is for both.
    ASSERT_TRUE(engine.wait_until([&] { return seen.size() >= 2; }));
    // Extra time for anything that shouldn't come: a third event, or a mousedown in the page
    // although the handler took the press. Without it the checks for absence could pass too early.
    engine.pump(300ms);
    auto downs = nlohmann::json::parse(engine.eval("downs").json);
    // The page sees the press only when the handler passed it on.
    EXPECT_EQ(downs.size(), test.handled ? 0u : 1u) << downs.dump();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // Also guards the indexing below: if an assertion inside the body failed, the run still ends
  // normally and seen may be short.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, platform::OtherMouseButton::Kind::Press);
  EXPECT_EQ(seen[1].kind, platform::OtherMouseButton::Kind::Release);
  for (const auto& press : seen) {
    EXPECT_EQ(press.button, test.macos_button);
    EXPECT_EQ(press.click_count, 1);
    EXPECT_NEAR(press.x, 200, 1);
    EXPECT_NEAR(press.y, 150, 1);
    EXPECT_TRUE(press.shift);
    EXPECT_FALSE(press.ctrl || press.alt || press.meta);
  }
  // The mask tells which buttons are down after the event: for button 3 it is 1 << 3 = 8 on the
  // press, and 0 once released.
  EXPECT_EQ(seen[0].buttons, 1u << test.macos_button);
  EXPECT_EQ(seen[1].buttons, 0u);
}

// The last argument turns each case's name into the test's suffix, so names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gtk, SideButtons,
                         testing::Values(SideCase{"back_handled", "8", 3, true},
                                         SideCase{"forward_handled", "9", 4, true},
                                         SideCase{"back_passed_on", "8", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Window moves ------------------------------------------------------------------------

TEST(StartDragging, MovesTheWindowWithThePointerThatPressedThePage) {
  EngineOptions options = at_origin();
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    platform::Window& window = engine.window();
    // A move needs a pressed button to follow, so the call must report an error while there has
    // been none.
    EXPECT_FALSE(window.start_dragging().has_value()) << "no press yet";
    // The button stays down when this xdotool process ends; the mouseup comes only with the next
    // call, after the move has started.
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "100", "100",
                                 "mousedown", "1"}));
    // Lets the backend see the press before start_dragging depends on it.
    engine.pump(200ms);
    ASSERT_TRUE(window.start_dragging().has_value());
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "200", "160", "sleep", "0.2", "mousemove",
                                 "--sync", "400", "300", "sleep", "0.2", "mouseup", "1"}));
    // The window keeps its distance to the pointer: pressed at 100,100 and released at 400,300,
    // the pointer travels 300,200, and so does a window that began at 0,0. The position is polled
    // because the move may finish after xdotool has ended.
    bool moved = engine.wait_until([&] {
      return window.outer_position().value_or(platform::PhysicalPosition{}) ==
             platform::PhysicalPosition{300, 200};
    });
    auto at = window.outer_position().value_or(platform::PhysicalPosition{});
    EXPECT_TRUE(moved) << at.x << "," << at.y;
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

// ----- File drags --------------------------------------------------------------------------

TEST(FileDrags, BecomeWindowEventsAndNeverAPageDrop) {
  std::vector<std::string> kinds;
  std::vector<std::string> dropped;
  platform::PhysicalPosition drop_at;
  EngineOptions options = at_origin();
  options.handlers.window_event = [&](platform::App&, platform::Window&,
                                      const platform::WindowEvent& event) {
    if (auto* enter = std::get_if<platform::DragEnter>(&event)) {
      kinds.push_back("enter");
      // The source offers the file as a URI with %20 in it; the event must carry a plain path with
      // the space decoded.
      EXPECT_EQ(enter->paths, std::vector<std::string>{"/tmp/dragged file.txt"});
    } else if (std::holds_alternative<platform::DragOver>(event)) {
      // Pointer motion can give many of these in a row, so a run of them is recorded once and the
      // list shows phases instead of a varying count.
      if (kinds.empty() || kinds.back() != "over") kinds.push_back("over");
    } else if (auto* drop = std::get_if<platform::DragDrop>(&event)) {
      kinds.push_back("drop");
      dropped = drop->paths;
      drop_at = drop->position;
    } else if (std::holds_alternative<platform::DragLeave>(event)) {
      kinds.push_back("leave");
    }
    return platform::CloseDecision::Proceed;
  };
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    // A drag source of our own: a small window that offers one file as text/uri-list.
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Covers x from 1000 to 1200, clear of the application's window, which ends at 800, so the
    // drag has to cross from one window into the other.
    gtk_window_move(GTK_WINDOW(source), 1000, 100);
    gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
    // An event box has a window of its own to receive the button press that starts the drag.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast.
    auto offer = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
      const gchar* uris[] = {"file:///tmp/dragged%20file.txt", nullptr};
      gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
    };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(offer), nullptr);
    gtk_widget_show_all(source);
    engine.pump(500ms);
    // The first move, from 1100 to 1050, stays inside the source and is long enough to count as a
    // drag. The pointer then enters the application's window at 700,300 and lets go at 300,250,
    // the position expected below. The sleeps give the loop time to handle each stage before the
    // next one.
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "1100",      "200",    "mousedown", "1",
                                 "sleep",     "0.2",    "mousemove", "--sync", "1050",      "210",
                                 "sleep",     "0.2",    "mousemove", "--sync", "700",       "300",
                                 "sleep",     "0.2",    "mousemove", "--sync", "400",       "300",
                                 "sleep",     "0.3",    "mousemove", "--sync", "300",       "250",
                                 "sleep",     "0.3",    "mouseup",   "1"}));
    // The result isn't asserted here: if no drop comes, the comparison of dropped after the run
    // reports it.
    engine.wait_until([&] { return !dropped.empty(); }, 5s);
    // Leaves time for a stray leave event or a drop in the page to show up before both are checked
    // for absence.
    engine.pump(300ms);
    EXPECT_EQ(json_or(engine.eval("drops")), "0") << "the page must not receive the files";
    gtk_widget_destroy(source);
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/dragged file.txt"});
  EXPECT_EQ(drop_at, (platform::PhysicalPosition{300, 250}));
  // Keeps front and back from being called on an empty list when no drag event arrived.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds.front(), "enter");
  EXPECT_EQ(kinds.back(), "drop");
  // GTK emits its drag-leave signal before drag-drop as well, so a backend that passed every such
  // signal straight on would report a leave here.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "leave"), 0) << "a drop is not a leave";
}

// ----- Menu bar ----------------------------------------------------------------------------

TEST(MenuBar, ItemsReachEveryMenuHandlerByAcceleratorAndPredefinedOnesDoNot) {
  std::vector<std::string> first, second;
  EngineOptions options = at_origin();
  platform::MenuBar bar;
  // One ordinary item and one predefined item, each with an accelerator, so the same key route is
  // tried for both kinds.
  bar.menu.entries.push_back(platform::Submenu{
      "file",
      "File",
      true,
      {platform::MenuItem{"reload", "Reload", true,
                          platform::Accelerator{static_cast<unsigned>(platform::Modifier::Super), 'k'}},
       platform::Separator{},
       platform::PredefinedItem{"undo", platform::PredefinedAction::Undo, "Undo",
                                platform::Accelerator{static_cast<unsigned>(platform::Modifier::Super),
                                                      'z'}}}});
  options.menu = bar;
  auto status = run_engine(options, [&](EngineSession& engine) {
    // Two handlers are added to show that the second joins the first and doesn't replace it.
    engine.app().on_menu_event([&](platform::App&, const std::string& id) { first.push_back(id); });
    engine.app().on_menu_event([&](platform::App&, const std::string& id) { second.push_back(id); });
    ASSERT_TRUE(engine.wait_for_load());
    // The click gives the page keyboard focus, so the keys that follow go through the web view
    // first.
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "300", "300",
                                 "click", "1"}));
    engine.pump(200ms);
    // Command on macOS is Control here.
    ASSERT_TRUE(xdotool(engine, {"key", "ctrl+z", "ctrl+k"}));
    ASSERT_TRUE(engine.wait_until([&] { return !first.empty() && !second.empty(); }));
    engine.pump(300ms);
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // Comparing the whole list proves two things at once: reload came exactly once, and undo didn't
  // come at all.
  EXPECT_EQ(first, std::vector<std::string>{"reload"});
  EXPECT_EQ(second, std::vector<std::string>{"reload"});
}

// A key goes to the page first; the menu's accelerator fires only when the page leaves it.
struct PrecedenceCase {
  const char* name;
  bool page_prevents_default;
  bool item_fires;
};

class AcceleratorPrecedence : public testing::TestWithParam<PrecedenceCase> {};

TEST_P(AcceleratorPrecedence, ThePageComesFirst) {
  const PrecedenceCase& test = GetParam();
  std::vector<std::string> selected;
  EngineOptions options = at_origin();
  // Replaces the page from at_origin with one that counts only Ctrl+K. Pressing Control alone also
  // fires keydown, but its key isn't k, so a single shortcut leaves keys at 1.
  options.pages["/index.html"] =
      std::string(
          "<!doctype html><body style='margin:0;height:100vh'><script>"
          "window.keys = 0;"
          "addEventListener('keydown', e => { if (e.ctrlKey && e.key === 'k') { keys++; ") +
      (test.page_prevents_default ? "e.preventDefault();" : "") + " } });</script></body>";
  platform::MenuBar bar;
  bar.menu.entries.push_back(platform::Submenu{
      "file",
      "File",
      true,
      {platform::MenuItem{"search", "Search", true,
                          platform::Accelerator{static_cast<unsigned>(platform::Modifier::Super),
                                                'k'}}}});
  options.menu = bar;
  auto status = run_engine(options, [&](EngineSession& engine) {
    engine.app().on_menu_event([&](platform::App&, const std::string& id) { selected.push_back(id); });
    ASSERT_TRUE(engine.wait_for_load());
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "300", "300",
                                 "click", "1"}));
    engine.pump(200ms);
    ASSERT_TRUE(xdotool(engine, {"key", "ctrl+k"}));
    // Waits for the page's count, not for the menu, because in one of the cases the menu must stay
    // silent. The condition calls eval, which turns the loop itself, so the two waits nest.
    ASSERT_TRUE(engine.wait_until([&] { return engine.eval("keys").json == "1"; }));
    // WebKit hands an unused key back after the page's handlers ran; give it that time.
    engine.pump(500ms);
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // An exact match in both directions: one id when the page left the key alone, and an empty list
  // when it called preventDefault.
  EXPECT_EQ(selected, test.item_fires ? std::vector<std::string>{"search"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Gtk, AcceleratorPrecedence,
                         testing::Values(PrecedenceCase{"page_takes_the_key", true, false},
                                         PrecedenceCase{"page_leaves_the_key", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuBar, AltShowsItAndAboutFromItShowsNameAndVersionOnly) {
  EngineOptions options = at_origin();
  platform::AboutMetadata about;
  about.name = "Quorvane";
  about.version = "1.0.0";
  platform::MenuBar bar;
  // About comes first in the submenu, which the click near the popup's top corner below relies on;
  // Quit in its place would end the run.
  bar.menu.entries.push_back(
      platform::Submenu{"app",
                        "Quorvane",
                        true,
                        {platform::PredefinedItem{"about", platform::PredefinedAction::About,
                                                  "About Quorvane", std::nullopt, about},
                         platform::Separator{},
                         platform::PredefinedItem{"quit", platform::PredefinedAction::Quit,
                                                  "Quit Quorvane", std::nullopt, std::nullopt}}});
  options.menu = bar;
  std::vector<std::string> texts;
  auto status = run_engine(options, [&](EngineSession& engine) {
    ASSERT_TRUE(engine.wait_for_load());
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "5", "5", "mousemove", "--sync", "300", "300",
                                 "click", "1"}));
    engine.pump(200ms);
    // Holds the function, not its result, so each menus() call looks afresh at what is on screen.
    auto menus = shown_menus;
    // A click where the bar would be (after the window buttons' 118 pixels) reaches the page
    // while the bar is hidden.
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "133", "12", "click", "1"}));
    engine.pump(300ms);
    // Checked before Alt is pressed, so a menu found later can only be there because the bar was
    // shown.
    ASSERT_TRUE(menus().empty()) << "the hidden bar opened a menu";
    ASSERT_TRUE(xdotool(engine, {"key", "alt"}));
    engine.pump(300ms);
    // The pointer still rests on 133,12 from the click before, and --sync would wait forever for a
    // move to the same place, hence the detour through 300,300.
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", "300", "300", "mousemove", "--sync", "133", "12",
                                 "click", "1"}));
    ASSERT_TRUE(engine.wait_until([&] { return !menus().empty(); })) << "Alt showed no bar";
    // The popup's position isn't fixed, so its origin on the screen is read and the click is aimed
    // 30 right and 16 down from there, at the first entry.
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(menus().front())), &x, &y);
    ASSERT_TRUE(xdotool(engine, {"mousemove", "--sync", std::to_string(x + 30), std::to_string(y + 16),
                                 "click", "1"}));
    auto dialogs = [] {
      return shown_toplevels([](GtkWindow* w) { return GTK_IS_ABOUT_DIALOG(w) != 0; });
    };
    ASSERT_TRUE(engine.wait_until([&] { return !dialogs().empty(); })) << "no About dialog";
    engine.pump(200ms);
    // The texts are copied out while the dialog exists; it is destroyed next, and the checks run
    // only after the application has ended.
    texts = visible_labels(GTK_WIDGET(dialogs().front()));
    gtk_widget_destroy(GTK_WIDGET(dialogs().front()));
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Quorvane"), texts.end())
      << testing::PrintToString(texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1.0.0"), texts.end())
      << testing::PrintToString(texts);
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("©"), std::string::npos) << text;
    EXPECT_EQ(text.find("Copyright"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tests::gtk
