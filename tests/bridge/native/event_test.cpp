// Events: the name rule, target matching, listen/unlisten/emit/emit_to through the bridge, and
// the shell's window events.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/events.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using K = EventTarget::Kind;

struct NameCase {
  const char* name;
  // Raw bytes meant as UTF-8, which a case may deliberately break.
  std::string event;
  bool valid;
};

// Letters and digits count across Unicode, not just ASCII, and the empty name passes. In new rows,
// mind that a `\x` escape swallows every hex digit after it: `\xA9v` works because `v` is not one,
// while a following `a` to `f` or digit would need a split literal.
const NameCase kNames[] = {
    {"Letters", "ready", true},
    {"AllowedPunctuation", "quorvane://close-requested_2", true},
    {"UnicodeLetters", "\xC3\xA9v\xC3\xA9nement", true},
    {"UnicodeDigits", "\xD9\xA3x", true},  // ARABIC-INDIC DIGIT THREE
    {"Empty", "", true},
    {"Space", "a b", false},
    {"Dot", "a.b", false},
    {"Star", "a*", false},
    {"Emoji", "\xF0\x9F\x98\x80", false},
    {"InvalidUtf8", "a\xFF", false},
};

class EventName : public ::testing::TestWithParam<NameCase> {};
// The rule is a plain function of the name, so it is tested without a harness. The argument cases
// further down show the commands applying it.
TEST_P(EventName, FollowsTheRule) { EXPECT_EQ(is_valid_event_name(GetParam().event), GetParam().valid); }
INSTANTIATE_TEST_SUITE_P(Bridge, EventName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// The two targets are not interchangeable: an emit to a webview window reaches a window listener
// of that label, and an emit to the app misses a labelled one.
struct MatchCase {
  const char* name;
  EventTarget emitted;
  EventTarget listener;
  bool hears;
};

// `Any` matches from either side. Otherwise labels have to agree, and so do kinds, with
// `WebviewWindow` and `AnyLabel` bridging several of them. Emitting to window `main` misses the
// webview listener `main` on kind alone, and misses window `other` on label alone. `AnyLabel` does
// not reach an `App` listener, which has no label to compare.
const MatchCase kMatches[] = {
    {"AnyReachesApp", {K::Any, ""}, {K::App, ""}, true},
    {"AnyReachesWindow", {K::Any, ""}, {K::Window, "main"}, true},
    {"AnyListenerHearsWebview", {K::Webview, "x"}, {K::Any, ""}, true},
    {"AppReachesApp", {K::App, ""}, {K::App, ""}, true},
    {"AppMissesWindow", {K::App, ""}, {K::Window, "main"}, false},
    {"AppMissesAnyLabel", {K::App, ""}, {K::AnyLabel, "main"}, false},
    {"WindowReachesWindow", {K::Window, "main"}, {K::Window, "main"}, true},
    {"WindowMissesOtherLabel", {K::Window, "main"}, {K::Window, "other"}, false},
    {"WindowReachesWebviewWindow", {K::Window, "main"}, {K::WebviewWindow, "main"}, true},
    {"WindowMissesWebview", {K::Window, "main"}, {K::Webview, "main"}, false},
    {"WindowReachesAnyLabel", {K::Window, "main"}, {K::AnyLabel, "main"}, true},
    {"WebviewReachesWebview", {K::Webview, "main"}, {K::Webview, "main"}, true},
    {"WebviewMissesWindow", {K::Webview, "main"}, {K::Window, "main"}, false},
    {"WebviewWindowReachesWindow", {K::WebviewWindow, "main"}, {K::Window, "main"}, true},
    {"WebviewWindowReachesWebview", {K::WebviewWindow, "main"}, {K::Webview, "main"}, true},
    {"AnyLabelReachesEveryKindOfThatLabel", {K::AnyLabel, "main"}, {K::Webview, "main"}, true},
    {"AnyLabelMissesOtherLabel", {K::AnyLabel, "main"}, {K::Window, "other"}, false},
    {"AnyLabelMissesApp", {K::AnyLabel, "main"}, {K::App, ""}, false},
};

class TargetMatch : public ::testing::TestWithParam<MatchCase> {};
TEST_P(TargetMatch, DecidesWhoHears) {
  // The emitted target goes first and the listener's second; swapping them would change the
  // meaning of the rows.
  EXPECT_EQ(target_matches(GetParam().emitted, GetParam().listener), GetParam().hears);
}
INSTANTIATE_TEST_SUITE_P(Bridge, TargetMatch, ::testing::ValuesIn(kMatches),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Through the bridge -------------------------------------------------------------------

struct Call {
  // The reply's JSON text, unparsed, so a string result keeps its quotes and an empty result reads
  // `null`.
  std::string body;
  std::string status;
};

// Makes one call over the scheme and waits for its response. The payload is a parsed document,
// whose names are written out in sorted order, so a test that cares about the page's own order has
// to send its text directly.
Call invoke(Harness& h, platform::headless::Controller& c, const std::string& identifier,
            const nlohmann::json& payload) {
  auto r = c.fetch("ipc", h.request(identifier, payload.dump()));
  EXPECT_TRUE(r.has_value());
  // `EXPECT_TRUE` records the failure but does not stop the function, so this return keeps
  // `value()` from being called on a failed fetch.
  if (!r.has_value()) return {};
  return {body_text(r.value()), header_value(r.value(), "Quorvane-Response")};
}

// Registers a listener through the real command and returns the id the bridge gave it. `handler`
// is the page's callback number, a separate numbering from the ids.
std::uint32_t listen(Harness& h, platform::headless::Controller& c, const std::string& event,
                     const nlohmann::json& target, std::uint32_t handler) {
  auto r =
      invoke(h, c, "plugin:event|listen", {{"event", event}, {"target", target}, {"handler", handler}});
  EXPECT_EQ(r.status, "ok") << r.body;
  // An error body is a JSON string, and reading it as a number would throw. 0 marks the failure
  // instead, as ids start at 1.
  return r.status == "ok" ? nlohmann::json::parse(r.body).get<std::uint32_t>() : 0;
}

// The ids of the one delivery script evaluated since `from`, or "none".
std::string delivered_ids(platform::headless::Controller& c, std::size_t from) {
  // Delivery scripts may still be queued when the emit has been answered, so the loop is emptied
  // before the list is read.
  c.drain();
  auto scripts = c.evaluated_scripts("main");
  std::string found = "none";
  // `from` is the number of scripts evaluated before the emit, which makes it the index of the
  // first new one. Earlier deliveries and listener scripts are skipped this way.
  for (std::size_t i = from; i < scripts.size(); ++i) {
    if (scripts[i].find(names::kEventEntry) == std::string::npos) continue;
    std::smatch m;
    // Takes the id list from the end of the call. From a script ending in `},[1,3,5]])` it
    // captures `[1,3,5]`. The anchor at the end keeps number arrays inside the payload from
    // matching.
    if (std::regex_search(scripts[i], m, std::regex("\\},(\\[[0-9,]*\\])\\]\\)$"))) found = m[1];
  }
  return found;
}

struct EmitCase {
  const char* name;
  nlohmann::json target;  // null: plain emit
  std::string expected;   // ids of listeners any, app, window, webview, anylabel, other, in that order
};

// Listener ids are handed out 1, 2, 3... in the order registered below.
const EmitCase kEmits[] = {
    {"Emit", nullptr, "[1,2,3,4,5,6]"},
    {"ToAny", {{"kind", "Any"}}, "[1,2,3,4,5,6]"},
    {"ToApp", {{"kind", "App"}}, "[1,2]"},
    {"ToWindow", {{"kind", "Window"}, {"label", "main"}}, "[1,3,5]"},
    {"ToWebview", {{"kind", "Webview"}, {"label", "main"}}, "[1,4,5]"},
    {"ToWebviewWindow", {{"kind", "WebviewWindow"}, {"label", "main"}}, "[1,3,4,5]"},
    {"ToAnyLabel", {{"kind", "AnyLabel"}, {"label", "main"}}, "[1,3,4,5]"},
    {"ToOtherWindow", {{"kind", "Window"}, {"label", "other"}}, "[1,6]"},
};

// Each case starts a new harness, so ids begin at 1 again and the expected lists hold whatever the
// order of the tests.
class EmitTo : public ::testing::TestWithParam<EmitCase> {};

TEST_P(EmitTo, ReachesOnlyMatchingListeners) {
  const EmitCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // The order is part of the test: it fixes ids 1 to 6, which the expected lists refer to. A
    // target inserted in the middle would shift the ids in the table.
    const nlohmann::json targets[] = {
        {{"kind", "Any"}},
        {{"kind", "App"}},
        {{"kind", "Window"}, {"label", "main"}},
        {{"kind", "Webview"}, {"label", "main"}},
        {{"kind", "AnyLabel"}, {"label", "main"}},
        {{"kind", "Window"}, {"label", "other"}},
    };
    // Starts at 100 so that a callback number delivered by mistake in place of an id could not
    // pass for one.
    std::uint32_t handler = 100;
    for (const auto& target : targets) listen(harness, controller, "ping", target, handler++);
    // Gets id 7. If matching ignored the event name, this `Any` listener would add 7 to the
    // delivered list.
    listen(harness, controller, "other-event", {{"kind", "Any"}}, 200);  // never hears "ping"

    controller.drain();
    // Taken after the drain, so the scripts that stored the listeners lie before it.
    auto from = controller.evaluated_scripts("main").size();
    // A null target selects plain `emit`; otherwise the same event and payload go to `emit_to`
    // with the target added, so the two commands are held to one set of expectations.
    Call r = c.target.is_null()
                 ? invoke(harness, controller, "plugin:event|emit",
                          {{"event", "ping"}, {"payload", {{"n", 1}}}})
                 : invoke(harness, controller, "plugin:event|emit_to",
                          {{"event", "ping"}, {"target", c.target}, {"payload", {{"n", 1}}}});
    EXPECT_EQ(r.body, "null");
    EXPECT_EQ(r.status, "ok");
    // For `ToWindow` the target is window `main`: 1 hears as `Any`, 3 as that window and 5 by its
    // label. 2 is the app, 4 a webview and 6 has another label, which leaves `[1,3,5]`.
    EXPECT_EQ(delivered_ids(controller, from), c.expected);
    // One script carries the event once with the whole id list, rather than one script per
    // listener.
    auto delivery = harness.scripts_with(controller, R"(([{"event":"ping","payload":{"n":1}},)");
    EXPECT_EQ(delivery.size(), c.expected == "none" ? 0u : 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, EmitTo, ::testing::ValuesIn(kEmits),
                         [](const auto& info) { return std::string(info.param.name); });

// An event's payload is passed on as the page wrote it, never read into a document: its
// names keep their order, and a "__proto__" name stays a name.
TEST(Events, PayloadReachesListenersInThePagesOwnOrder) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    listen(harness, controller, "ping", {{"kind", "Any"}}, 100);
    const std::string body =
        R"({"payload": {"z": [1, 2.5], "__proto__": {"x": "\u00e9"}, "a": null}, "event": "ping"})";
    // Bypasses `invoke`, which would take a parsed document and so sort the names before the
    // bridge saw them.
    auto r = controller.fetch("ipc", harness.request("plugin:event|emit", body));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(body_text(r.value()), "null");
    // The one change expected is `["__proto__"]`. In a JavaScript object literal a plain
    // `"__proto__":` sets the object's prototype, while the computed form creates an ordinary
    // property of that name.
    EXPECT_EQ(harness
                  .scripts_with(
                      controller,
                      R"("payload":{"z": [1, 2.5], ["__proto__"]: {"x": "\u00e9"}, "a": null}},[1]]))")
                  .size(),
              1u);
  });
}

TEST(Events, ListenStoresInThePageAndUnlistenReleases) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto id = listen(harness, controller, "news", {{"kind", "Any"}}, 42);
    controller.drain();
    auto stored = harness.scripts_with(controller, "__internal_unstable_listeners_object_id__");
    // An assertion rather than an expectation, because the next check reads `stored[0]`.
    ASSERT_EQ(stored.size(), 1u);
    // The page function that stores it, called with the event name, the id, the target and
    // the handler.
    EXPECT_EQ(stored[0], page::page_function(page::PageFunction::Listen) + "(\"news\", " +
                             std::to_string(id) + ", {\"kind\":\"Any\"}, 42);");

    // The id has to be the one `listen` returned, sent with the same event name.
    auto r = invoke(harness, controller, "plugin:event|unlisten", {{"event", "news"}, {"eventId", id}});
    EXPECT_EQ(r.body, "null");
    controller.drain();
    // The page holds its own record of the listener, so the bridge must also run a script there to
    // release it, naming the same event and id.
    EXPECT_EQ(harness
                  .scripts_with(controller, "unregisterListener(\"news\", " + std::to_string(id) + ")")
                  .size(),
              1u);

    auto from = controller.evaluated_scripts("main").size();
    invoke(harness, controller, "plugin:event|emit", {{"event", "news"}});
    // With no listener left, no delivery script is evaluated at all, not one with an empty list;
    // an empty list would have been found as `[]`.
    EXPECT_EQ(delivered_ids(controller, from), "none");
  });
}

struct EventArgCase {
  const char* name;
  // The short name, as the error texts quote it. The test puts `plugin:event|` in front before
  // calling.
  std::string command;
  nlohmann::json payload;
  std::string expected;
};

const std::string kNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The errors share one form: the argument at fault, the command's short name, then the reason, as
// a JSON string. Rows leave the other arguments valid or absent without harm, so one reason is
// expected. The name is checked even for `unlisten` with an id that was never handed out, and a
// target can fail on its own type, on `kind` or on `label`.
const EventArgCase kArgCases[] = {
    {"ListenNameWithSpace",
     "listen",
     {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
     "\"invalid args `event` for command `listen`: " + kNameRule + "\""},
    {"ListenNameWithDot",
     "listen",
     {{"event", "a.b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
     "\"invalid args `event` for command `listen`: " + kNameRule + "\""},
    {"EmitBadName",
     "emit",
     {{"event", "x y"}},
     "\"invalid args `event` for command `emit`: " + kNameRule + "\""},
    {"UnlistenBadName",
     "unlisten",
     {{"event", "x?"}, {"eventId", 1}},
     "\"invalid args `event` for command `unlisten`: " + kNameRule + "\""},
    {"ListenWithoutHandler",
     "listen",
     {{"event", "a"}, {"target", {{"kind", "Any"}}}},
     "\"invalid args `handler` for command `listen`: command listen missing required key handler\""},
    {"UnknownTargetKind",
     "emit_to",
     {{"event", "a"}, {"target", {{"kind", "Everyone"}}}},
     "\"invalid args `target` for command `emit_to`: unknown variant `Everyone`, expected one of `Any`, "
     "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`\""},
    {"WindowTargetWithoutLabel",
     "emit_to",
     {{"event", "a"}, {"target", {{"kind", "Window"}}}},
     "\"invalid args `target` for command `emit_to`: missing field `label`\""},
    {"TargetNotAnObject",
     "listen",
     {{"event", "a"}, {"target", "Any"}, {"handler", 1}},
     "\"invalid args `target` for command `listen`: invalid type: expected an event target object\""},
    {"TargetWithoutKind",
     "emit_to",
     {{"event", "a"}, {"target", {{"label", "main"}}}},
     "\"invalid args `target` for command `emit_to`: missing field `kind`\""},
    {"TargetKindNotText",
     "emit_to",
     {{"event", "a"}, {"target", {{"kind", 1}}}},
     "\"invalid args `target` for command `emit_to`: invalid type for field `kind`: expected a string\""},
    {"TargetLabelNotText",
     "emit_to",
     {{"event", "a"}, {"target", {{"kind", "Webview"}, {"label", 2}}}},
     "\"invalid args `target` for command `emit_to`: invalid type for field `label`: expected a string\""},
};

class EventArguments : public ::testing::TestWithParam<EventArgCase> {};

TEST_P(EventArguments, AreArgumentErrors) {
  const EventArgCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto r = invoke(harness, controller, "plugin:event|" + c.command, c.payload);
    // Checked with the body, since the text alone would not show that the page's promise is meant
    // to be rejected.
    EXPECT_EQ(r.status, "error");
    EXPECT_EQ(r.body, c.expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, EventArguments, ::testing::ValuesIn(kArgCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- The shell's window events ------------------------------------------------------------

struct WindowEventCase {
  const char* name;
  platform::WindowEvent event;
  std::string event_name;
  std::string payload;
};

// Payload texts are compact and their names sorted, so a size given as width 800 and height 600 is
// written with `height` first. `Focused` maps to two event names by its flag, both with a null
// payload. The scale is a floating-point number and prints as `2.0`, not `2`.
const WindowEventCase kWindowEvents[] = {
    {"Resize", platform::Resized{{800, 600}}, "quorvane://resize", "{\"height\":600,\"width\":800}"},
    {"Move", platform::Moved{{10, -20}}, "quorvane://move", "{\"x\":10,\"y\":-20}"},
    {"CloseRequested", platform::CloseRequested{}, "quorvane://close-requested", "null"},
    {"Destroyed", platform::Destroyed{}, "quorvane://destroyed", "null"},
    {"Focus", platform::Focused{true}, "quorvane://focus", "null"},
    {"Blur", platform::Focused{false}, "quorvane://blur", "null"},
    {"ScaleChange", platform::ScaleFactorChanged{2.0, {100, 50}}, "quorvane://scale-change",
     "{\"scaleFactor\":2.0,\"size\":{\"height\":50,\"width\":100}}"},
    {"DragEnter", platform::DragEnter{{"/a"}, {1, 2}}, "quorvane://drag-enter",
     "{\"paths\":[\"/a\"],\"position\":{\"x\":1,\"y\":2}}"},
    {"DragOver", platform::DragOver{{3, 4}}, "quorvane://drag-over", "{\"position\":{\"x\":3,\"y\":4}}"},
    {"DragDrop", platform::DragDrop{{"/b", "/c"}, {5, 6}}, "quorvane://drag-drop",
     "{\"paths\":[\"/b\",\"/c\"],\"position\":{\"x\":5,\"y\":6}}"},
    {"DragLeave", platform::DragLeave{}, "quorvane://drag-leave", "null"},
    {"ThemeChanged", platform::ThemeChanged{platform::Theme::Dark}, "quorvane://theme-changed",
     "\"dark\""},
};

class WindowEvents : public ::testing::TestWithParam<WindowEventCase> {};

TEST_P(WindowEvents, ReachTheWindowsListenersUnderThePrefix) {
  const WindowEventCase& c = GetParam();
  // Name and payload are first checked as plain functions, so a failure here tells a wrong
  // conversion apart from a wrong delivery.
  EXPECT_EQ(window_event_name(c.event), c.event_name);
  EXPECT_EQ(window_event_payload(c.event).dump(), c.payload);

  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto id = listen(harness, controller, c.event_name, {{"kind", "Window"}, {"label", "main"}}, 9);
    // Same event, other label. Its id must be missing from the delivered list, which shows that
    // the event is aimed at its own window and not broadcast.
    listen(harness, controller, c.event_name, {{"kind", "Window"}, {"label", "other"}}, 10);
    controller.drain();
    auto from = controller.evaluated_scripts("main").size();
    ASSERT_TRUE(controller.emit_window_event("main", c.event));
    controller.drain();
    EXPECT_EQ(delivered_ids(controller, from), "[" + std::to_string(id) + "]");
    // Looks for the payload followed by the brace that closes the event object, so a longer
    // payload that merely starts the same way does not match.
    EXPECT_EQ(harness.scripts_with(controller, "\"payload\":" + c.payload + "},").size(), 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, WindowEvents, ::testing::ValuesIn(kWindowEvents),
                         [](const auto& info) { return std::string(info.param.name); });

// Closes the same window twice, with and without a listener, so the listener is the one thing that
// differs between the two outcomes.
TEST(WindowEvents, CloseIsPreventedOnlyWhileThePageListens) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto id = listen(harness, controller, "quorvane://close-requested", {{"kind", "Any"}}, 1);
    // True here means that the request was made, not that the window closed: it holds for this
    // prevented close too. Whether the window is gone is asked separately, after the drain.
    ASSERT_TRUE(controller.close_window("main"));
    controller.drain();
    EXPECT_TRUE(controller.window_alive("main"));

    // Removing the page's single listener for this event ends the hold on the window, so the next
    // request goes through.
    invoke(harness, controller, "plugin:event|unlisten",
           {{"event", "quorvane://close-requested"}, {"eventId", id}});
    ASSERT_TRUE(controller.close_window("main"));
    controller.drain();
    EXPECT_FALSE(controller.window_alive("main"));
  });
}

}  // namespace
}  // namespace bridge::testing
