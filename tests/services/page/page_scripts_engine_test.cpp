// Drag regions, the print override, the side buttons and the scripts' order and frames in the
// real engine, with openbox managing the window and real input (xdotool).

#include <gtk/gtk.h>

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/services/page/services_engine.h"

namespace services::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A 400 x 100 element at the page's top-left, and logs of what the page's own listeners saw:
// which of them saw a press, and the click count of every press the window saw.
std::string region_page(const std::string& attributes, const std::string& inner = "") {
  return page(
      "<div id=region " + attributes +
          " style='position:absolute;left:0;top:0;width:400px;height:100px;background:#ccd'>" + inner +
          "</div>",
      "<script>window.seen = [];"
      "document.addEventListener('mousedown', e => seen.push('document'));"
      "addEventListener('mousedown', e => seen.push('window'));"
      "window.presses = []; addEventListener('mousedown', e => presses.push(e.detail));</script>");
}

platform::PhysicalPosition window_position(tests::gtk::EngineSession& session) {
  auto position = session.window().outer_position();
  return position.has_value() ? position.value() : platform::PhysicalPosition{-1, -1};
}

struct DragCase {
  const char* name;
  std::string attributes;
  std::string inner;
  bool moves;
};

const DragCase kDrags[] = {
    {"MarkedRegionMoves", "data-quorvane-drag-region", "", true},
    {"EmptyValueIsARegion", "data-quorvane-drag-region=''", "", true},
    {"FalseIsNoRegion", "data-quorvane-drag-region=false", "", false},
    {"UnmarkedChildDoesNotMove", "data-quorvane-drag-region",
     "<span style='display:block;width:400px;height:100px'>child</span>", false},
    {"NoAttribute", "", "", false},
};

class DragRegion : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragRegion, PressAndDragMovesTheWindowOnlyFromARegion) {
  ServicesPage run;
  run.x = 100;
  run.y = 100;
  run.pages["/index.html"] = {region_page(GetParam().attributes, GetParam().inner), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    session.pump(500ms);
    auto before = window_position(session);
    const int x = static_cast<int>(before.x) + 50, y = static_cast<int>(before.y) + 50;
    ASSERT_TRUE(session.xdotool({"mousemove",
                                 "--sync",
                                 "5",
                                 "5",
                                 "mousemove",
                                 "--sync",
                                 std::to_string(x),
                                 std::to_string(y),
                                 "mousedown",
                                 "1",
                                 "sleep",
                                 "0.3",
                                 "mousemove",
                                 "--sync",
                                 std::to_string(x + 150),
                                 std::to_string(y + 120),
                                 "sleep",
                                 "0.3",
                                 "mousemove",
                                 "--sync",
                                 std::to_string(x + 200),
                                 std::to_string(y + 160),
                                 "sleep",
                                 "0.3",
                                 "mouseup",
                                 "1"}));
    if (GetParam().moves) {
      EXPECT_TRUE(session.wait_until([&] { return window_position(session).x >= before.x + 150; }, 5s));
    } else {
      session.pump(800ms);
    }
    auto after = window_position(session);
    if (GetParam().moves) {
      EXPECT_EQ(after.x - before.x, 200);
      EXPECT_EQ(after.y - before.y, 160);
      // The drag press reached none of the page's own listeners.
      EXPECT_EQ(session.eval("seen").json, "[]");
    } else {
      EXPECT_EQ(after.x, before.x);
      EXPECT_EQ(after.y, before.y);
      EXPECT_EQ(session.eval("seen").json, R"(["document","window"])");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Services, DragRegion, ::testing::ValuesIn(kDrags),
                         [](const auto& i) { return std::string(i.param.name); });

struct ZoomCase {
  const char* name;
  std::vector<std::string> clicks;  // xdotool words, the pointer over the region
  bool toggles;
};

const ZoomCase kZooms[] = {
    {"StillDoubleClickToggles", {"click", "--repeat", "2", "--delay", "120", "1"}, true},
    {"MovedDoubleClickDoesNot",
     {"click", "1", "sleep", "0.08", "mousedown", "1", "mousemove_relative", "3", "0", "mouseup", "1"},
     false},
};

class DragRegionZoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(DragRegionZoom, DoubleClickWithThePointerStillTogglesMaximise) {
  ServicesPage run;
  run.x = 100;
  run.y = 100;
  run.pages["/index.html"] = {region_page("data-quorvane-drag-region"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    session.pump(500ms);
    auto before = window_position(session);
    std::vector<std::string> input = {"mousemove",
                                      "--sync",
                                      "5",
                                      "5",
                                      "mousemove",
                                      "--sync",
                                      std::to_string(static_cast<int>(before.x) + 50),
                                      std::to_string(static_cast<int>(before.y) + 50)};
    input.insert(input.end(), GetParam().clicks.begin(), GetParam().clicks.end());
    ASSERT_TRUE(session.xdotool(input));
    auto maximized = [&] {
      auto state = session.window().is_maximized();
      return state.has_value() && state.value();
    };
    if (GetParam().toggles) {
      EXPECT_TRUE(session.wait_until(maximized, 10s));
    } else {
      session.pump(1000ms);
      EXPECT_FALSE(maximized());
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Services, DragRegionZoom, ::testing::ValuesIn(kZooms),
                         [](const auto& i) { return std::string(i.param.name); });

// The window cannot be resized, so the toggle of the triple click's first two clicks changes
// nothing and the window stays under the pointer for the third press (a maximised one would
// leave the region). That press, held while the pointer moves, must not drag.
TEST(DragRegionTripleClick, NeitherDragsNorTogglesAndThePageSeesTheThirdPress) {
  ServicesPage run;
  run.x = 100;
  run.y = 100;
  run.resizable = false;
  run.pages["/index.html"] = {region_page("data-quorvane-drag-region"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    session.pump(500ms);
    auto before = window_position(session);
    ASSERT_TRUE(session.xdotool({"mousemove",
                                 "--sync",
                                 "5",
                                 "5",
                                 "mousemove",
                                 "--sync",
                                 std::to_string(static_cast<int>(before.x) + 50),
                                 std::to_string(static_cast<int>(before.y) + 50),
                                 "click",
                                 "--repeat",
                                 "2",
                                 "--delay",
                                 "120",
                                 "1",
                                 "sleep",
                                 "0.12",
                                 "mousedown",
                                 "1",
                                 "sleep",
                                 "0.3",
                                 "mousemove_relative",
                                 "150",
                                 "120",
                                 "sleep",
                                 "0.3",
                                 "mouseup",
                                 "1"}));
    ASSERT_TRUE(session.wait_until([&] { return session.eval("presses").json == "[2,3]"; }, 3s))
        << session.eval("presses").json;
    session.pump(800ms);
    auto after = window_position(session);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    auto maximized = session.window().is_maximized();
    ASSERT_TRUE(maximized.has_value());
    EXPECT_FALSE(maximized.value());
    // The drag script stopped only the first press.
    EXPECT_EQ(session.eval("seen").json, R"(["document","window","document","window"])");
  });
}

TEST(PrintOverride, IsRejectedByTheAccessPolicyAndOpensNoDialog) {
  ServicesPage run;
  run.pages["/index.html"] = {page("print"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    auto toplevels = [] {
      GList* list = gtk_window_list_toplevels();
      unsigned count = g_list_length(list);
      g_list_free(list);
      return count;
    };
    const unsigned before = toplevels();
    auto printed =
        session.eval("window.print().then(() => 'resolved', (reason) => ({ rejected: reason }))");
    ASSERT_TRUE(printed.ok) << printed.error;
    EXPECT_EQ(json::parse(printed.json), json({{"rejected", kPrintRefusal}}));
    session.pump(800ms);
    EXPECT_EQ(toplevels(), before);
    // A plain assignment: the page may put its own in its place.
    auto replaced = session.eval("window.print = () => 'own'; window.print()");
    EXPECT_EQ(replaced.json, "\"own\"");
  });
}

// Frames get no print override: their print() is the engine's own. Neither a frame of the
// page's origin (about:blank, reachable from the page) nor one of another origin opens a
// print dialog.
TEST(PrintOverride, NoFrameOpensAPrintDialog) {
  ServicesPage run;
  run.pages["/printer"] = {
      "<!doctype html><script>addEventListener('message', () => {"
      " print(); parent.postMessage('printed', '*'); });"
      "parent.postMessage('ready', '*');</script>",
      {}};
  run.pages["/index.html"] = {
      page(
          "<iframe id=blank></iframe><iframe id=cross></iframe>"
          "<script>cross.src = 'http://localhost:' + location.port + '/printer';</script>",
          "<script>window.reports = []; addEventListener('message', (e) => reports.push(e.data));</script>"),
      {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    // A print dialog runs a loop of its own until it is answered, and the frame's print()
    // waits for it: this closes every dialog that opens, counting them, so that the fault
    // shows as a count rather than a test that never ends.
    struct Watch {
      std::set<GtkWidget*> before;
      int dialogs = 0;
    } watch;
    GList* list = gtk_window_list_toplevels();
    for (GList* at = list; at; at = at->next) watch.before.insert(GTK_WIDGET(at->data));
    g_list_free(list);
    const guint closer = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          GList* all = gtk_window_list_toplevels();
          GtkWidget* dialog = nullptr;
          for (GList* at = all; at && !dialog; at = at->next)
            if (GTK_IS_DIALOG(at->data) && !w->before.contains(GTK_WIDGET(at->data)))
              dialog = GTK_WIDGET(at->data);
          g_list_free(all);
          // One at a time: destroying a dialog destroys the windows it owns too.
          if (dialog) {
            ++w->dialogs;
            gtk_widget_destroy(dialog);
          }
          return G_SOURCE_CONTINUE;
        },
        &watch);

    auto same = session.eval("blank.contentWindow.print(); 'returned'");
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_EQ(same.json, "\"returned\"");
    ASSERT_TRUE(
        session.wait_until([&] { return session.eval("reports.includes('ready')").json == "true"; }));
    ASSERT_TRUE(session.eval("cross.contentWindow.postMessage('print', '*'); true").ok);
    EXPECT_TRUE(
        session.wait_until([&] { return session.eval("reports.includes('printed')").json == "true"; }));
    session.pump(500ms);
    g_source_remove(closer);
    EXPECT_EQ(watch.dialogs, 0);
  });
}

// ----- Side buttons ----------------------------------------------------------------------

const char* kHistoryHead =
    "<script>window.events = [];"
    "for (const type of ['mousedown', 'mouseup']) addEventListener(type, (e) => {"
    "  if (e.button < 3) return;"
    "  events.push({type: e.type, button: e.button, buttons: e.buttons, detail: e.detail, clientX: e.clientX,"
    "    clientY: e.clientY, x: e.x, y: e.y, pageX: e.pageX, pageY: e.pageY, layerX: e.layerX, layerY: e.layerY,"
    "    screenX: e.screenX, screenY: e.screenY, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey,"
    "    metaKey: e.metaKey, bubbles: e.bubbles, cancelable: e.cancelable, composed: e.composed,"
    "    target: e.target.id, trusted: e.isTrusted});"
    "  if (e.type === 'mouseup' && location.search === '?prevent') e.preventDefault();"
    "});</script>";

struct SideCase {
  const char* name;
  const char* query;  // of the second page
  const char* x11_button;
  bool back_first;  // go back once by script first, so that there is a forward step
  std::string ends_on;
};

const SideCase kSides[] = {
    {"Button8GoesBack", "", "8", false, "/first"},
    {"Button9GoesForward", "", "9", true, "/second"},
    {"PreventedMouseupStays", "?prevent", "8", false, "/second?prevent"},
};

class SideButton : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideButton, StepsThroughHistoryUnlessPrevented) {
  const SideCase& test = GetParam();
  ServicesPage run;
  run.x = 100;
  run.y = 100;
  run.start_path = "/first";
  const std::string body =
      "<div id=under style='position:absolute;left:0;top:0;width:800px;height:600px'></div>";
  run.pages["/first"] = {page(body, kHistoryHead), {}};
  run.pages["/second"] = {page(body, kHistoryHead), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
              const RecordingFolder&) {
    const std::string second = server.url(std::string("/second") + test.query);
    ASSERT_TRUE(session.eval("location.href = " + json(second).dump() + "; 1").ok);
    ASSERT_TRUE(session.wait_for_load(second));
    std::string start = second;
    if (test.back_first) {
      ASSERT_TRUE(session.eval("history.back(); 1").ok);
      start = server.url("/first");
      ASSERT_TRUE(session.wait_for_load(start));
    }
    session.pump(300ms);
    auto origin = window_position(session);
    const int x = static_cast<int>(origin.x) + 120, y = static_cast<int>(origin.y) + 80;
    ASSERT_TRUE(session.xdotool({"mousemove", "--sync", "5", "5", "mousemove", "--sync",
                                 std::to_string(x), std::to_string(y), "keydown", "shift", "click",
                                 test.x11_button, "keyup", "shift"}));
    // The events of the page the press happened on, read before any step leaves it.
    ASSERT_TRUE(session.wait_until(
                    [&] {
                      auto seen = session.eval("window.events ? events.length : -1", 500ms);
                      return seen.ok && seen.json == "2";
                    },
                    3s) ||
                test.ends_on != start.substr(server.url("").size() - 1));
    EXPECT_TRUE(session.wait_for_load(server.url(test.ends_on)));
    session.pump(500ms);
    EXPECT_EQ(session.webview().url(), server.url(test.ends_on));
  });
}

INSTANTIATE_TEST_SUITE_P(Services, SideButton, ::testing::ValuesIn(kSides),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SideButtonEvents, CarryTheNativeFieldsToTheElementUnderThePointer) {
  ServicesPage run;
  run.x = 100;
  run.y = 100;
  run.start_path = "/first?prevent";
  run.pages["/first"] = {
      page("<div id=under style='position:absolute;left:0;top:0;width:800px;height:600px'></div>",
           kHistoryHead),
      {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    session.pump(300ms);
    auto origin = window_position(session);
    const int x = static_cast<int>(origin.x) + 120, y = static_cast<int>(origin.y) + 80;
    ASSERT_TRUE(
        session.xdotool({"mousemove", "--sync", "5", "5", "mousemove", "--sync", std::to_string(x),
                         std::to_string(y), "keydown", "shift", "click", "9", "keyup", "shift"}));
    ASSERT_TRUE(session.wait_until([&] { return session.eval("events.length").json == "2"; }));
    json events = json::parse(session.eval("events").json);
    auto inner = session.window().inner_position().value();
    for (int i = 0; i < 2; ++i) {
      json e = events[i];
      SCOPED_TRACE(e.dump());
      EXPECT_EQ(e["type"], i == 0 ? "mousedown" : "mouseup");
      EXPECT_EQ(e["button"], 4);
      EXPECT_EQ(e["detail"], 1);
      EXPECT_EQ(e["target"], "under");
      for (const char* name : {"clientX", "x", "pageX", "layerX"}) EXPECT_EQ(e[name], 120) << name;
      for (const char* name : {"clientY", "y", "pageY", "layerY"}) EXPECT_EQ(e[name], 80) << name;
      EXPECT_EQ(e["screenX"], inner.x + 120);
      EXPECT_EQ(e["screenY"], inner.y + 80);
      EXPECT_EQ(e["shiftKey"], true);
      EXPECT_EQ(e["ctrlKey"], false);
      EXPECT_EQ(e["bubbles"], true);
      EXPECT_EQ(e["cancelable"], true);
      EXPECT_EQ(e["composed"], true);
    }
    // Bit 4 while the button is down, none once it is up.
    EXPECT_EQ(events[0]["buttons"], 16);
    EXPECT_EQ(events[1]["buttons"], 0);
  });
}

// ----- Order and frames ------------------------------------------------------------------

// Put before every shell script: notes, for each listener a script adds to the window or the
// document, what of the other scripts is in place at that moment.
const char* kRegistrationProbe =
    "window.registrations = [];"
    "(function () {"
    "const add = EventTarget.prototype.addEventListener;"
    "EventTarget.prototype.addEventListener = function (type, listener, options) {"
    "  if (this === window || this === document) {"
    "    const bridge = window.__QUORVANE_INTERNALS__;"
    "    registrations.push({on: this === window ? 'window' : 'document', type,"
    "      invoke: typeof (bridge && bridge.invoke), path: !!(bridge && bridge.plugins.path),"
    "      printOverridden: !String(window.print).includes('[native code]'), page: 'pageRan' in window});"
    "  }"
    "  return add.call(this, type, listener, options);"
    "};"
    "})();";

TEST(PageScripts, EachFindsTheScriptsBeforeItAndNoneAfter) {
  ServicesPage run;
  run.probe = kRegistrationProbe;
  run.pages["/index.html"] = {page("page", "<script>window.pageRan = true;</script>"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    auto registrations = session.eval("registrations");
    ASSERT_TRUE(registrations.ok) << registrations.error;
    auto entry = [](const char* on, const char* type, bool print_overridden) {
      return json({{"on", on},
                   {"type", type},
                   {"invoke", "function"},
                   {"path", true},
                   {"printOverridden", print_overridden},
                   {"page", false}});
    };
    // The drag script after the bridge and the path constants, before the print override; the
    // link-click script after both; the page after all of them.
    EXPECT_EQ(json::parse(registrations.json),
              json({entry("document", "mousedown", false), entry("document", "mouseup", false),
                    entry("window", "click", true)}));
  });
}

// What a frame's own script finds of the shell, posted to the main page.
const char* kFrame =
    "<!doctype html><body style='margin:0'>"
    "<a href='https://example.com/from-frame' target=_blank style='display:block;height:150px'>link</a>"
    "<div data-quorvane-drag-region style='height:150px;background:#ccd'>drag</div>"
    "<script>parent.postMessage({kind: 'load', origin: location.origin, bridge: typeof window.__QUORVANE_INTERNALS__,"
    " marker: 'isQuorvane' in window, nativePrint: String(window.print).includes('[native code]')}, '*');"
    // No link-click script cancels the frame's clicks, no drag script swallows its presses.
    "addEventListener('click', (e) => { parent.postMessage({kind: 'click', prevented: e.defaultPrevented}, '*');"
    " e.preventDefault(); });"
    "document.addEventListener('mousedown', () => parent.postMessage({kind: 'press'}, '*'));"
    "</script></body>";

TEST(PageScripts, ComeBeforeThePageInTheMainFrameAndNeverInFrames) {
  ServicesPage run;
  run.x = 100;
  run.y = 100;
  run.pages["/frame"] = {kFrame, {}};
  // Two frames side by side: one of the page's origin, one of another (the same server under
  // another host name).
  run.pages["/index.html"] = {
      page(
          "<iframe id=same src='/frame' style='position:absolute;left:0;top:0;width:400px;height:300px;border:0'>"
          "</iframe><iframe id=cross style='position:absolute;left:400px;top:0;width:400px;height:300px;border:0'>"
          "</iframe><script>cross.src = 'http://localhost:' + location.port + '/frame';</script>",
          // The page's first script already finds every shell script in place.
          "<script>window.atStart = {invoke: typeof window.__QUORVANE_INTERNALS__.invoke,"
          " events: typeof window.__QUORVANE_EVENT_PLUGIN_INTERNALS__,"
          " printOverridden: !String(window.print).includes('[native code]')};"
          "window.reports = []; addEventListener('message', (e) => reports.push(e.data));</script>"),
      {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& /*server*/,
              const RecordingFolder& recorder) {
    EXPECT_EQ(json::parse(session.eval("atStart").json),
              json({{"invoke", "function"}, {"events", "object"}, {"printOverridden", true}}));
    ASSERT_TRUE(session.wait_until([&] { return session.eval("reports.length").json == "2"; }));
    json reports = json::parse(session.eval("reports").json);
    for (const json& report : reports) {
      SCOPED_TRACE(report.dump());
      EXPECT_EQ(report["bridge"], "undefined");
      EXPECT_EQ(report["marker"], false);
      EXPECT_EQ(report["nativePrint"], true);
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0]["origin"], reports[1]["origin"]);

    session.pump(300ms);
    auto before = window_position(session);
    const int left = static_cast<int>(before.x), top = static_cast<int>(before.y);
    for (int frame_x : {left + 100, left + 500}) {
      // A target "_blank" link in the frame: nothing reaches the opener.
      ASSERT_TRUE(session.xdotool({"mousemove", "--sync", "5", "5", "mousemove", "--sync",
                                   std::to_string(frame_x), std::to_string(top + 60), "click", "1"}));
      // A press-drag on a marked element in the frame: the window stays.
      ASSERT_TRUE(session.xdotool({"mousemove", "--sync", std::to_string(frame_x),
                                   std::to_string(top + 220), "mousedown", "1", "sleep", "0.3",
                                   "mousemove", "--sync", std::to_string(frame_x + 100),
                                   std::to_string(top + 260), "sleep", "0.3", "mouseup", "1"}));
    }
    session.pump(800ms);
    EXPECT_EQ(recorder.records().size(), 0u);
    // Each frame saw its presses, the drag press among them, and its clicks uncancelled.
    EXPECT_EQ(
        json::parse(
            session
                .eval("reports.slice(2).map(r => r.kind === 'click' ? 'click:' + r.prevented : r.kind)")
                .json),
        json({"press", "click:false", "press", "click:false", "press", "click:false", "press",
              "click:false"}));
    auto after = window_position(session);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(session.app().windows().size(), 1u);
  });
}

}  // namespace
}  // namespace services::testing
