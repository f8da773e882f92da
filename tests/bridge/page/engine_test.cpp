// The page side of the bridge in the real engine (WebKitGTK under Xvfb): a fixture page on
// 127.0.0.1 runs one case through both transports and reports what it saw.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/dispatch.h"
#include "bridge/modules/menu_module.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "config/context.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/page/collector.h"
#include "tests/bridge/page/fixture_server.h"
#include "tests/platform/gtk/engine_host.h"
#include "tests/platform/test_images.h"

namespace bridge::testing {
namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// plugin:page|transport says which transport carried the call: only the scheme hands the
// invoke-key header to commands.
class PageModule final : public Module {
 public:
  PageModule()
      : Module("page", {{"transport", Execution::Immediate, {}, [](Invocation i) {
                           i.reply_json(i.header(names::kInvokeKeyHeader) ? "scheme" : "message");
                         }}}) {}
};

enum class Install { Bridge, IpcLater };

constexpr const char* kIdentifier = "com.quorvane.desktop.bridge-tests";

struct EngineRun {
  std::string page_path = "/fixture";
  Install install = Install::Bridge;
  // When set, receives every text the page posts to the bridge's message handler.
  std::vector<std::string>* posted = nullptr;
  // When set, asked in place of a policy that lets every call in.
  const acl::AccessPolicy* policy = nullptr;

  // Loads the fixture page, then hands the test the session and the bridge.
  void run(const std::function<void(tests::gtk::EngineSession&, Bridge&)>& body) {
    const std::string fixture = read_file(QUORVANE_BRIDGE_FIXTURE);
    FixtureServer server({
        {"/fixture", {fixture, {}}},
        {"/csp",
         {fixture,
          {{"Content-Security-Policy",
            "default-src 'self' 'unsafe-inline' 'unsafe-eval'; connect-src 'self'"}}}},
    });

    AllowAll allow_all;
    Bridge bridge(policy ? *policy : allow_all, kKey, "localhost");
    add_bridge_modules(bridge, kIdentifier);
    Collector collector;
    bridge.add_module(std::make_shared<TestModule>());
    bridge.add_module(std::make_shared<PageModule>());
    bridge.add_module(std::make_shared<modules::MenuModule>(
        config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, bridge.menu_followers()));
    ASSERT_TRUE(bridge.install(collector).has_value());

    tests::gtk::EngineOptions options;
    collector.fill(options);
    const page::ScriptValues values{kKey, "localhost", "main", "main"};
    if (install == Install::IpcLater) {
      // The bridge's scripts without `ipc`: the page's calls wait until the test defines it.
      auto scripts = page::bridge_scripts(values).value();
      scripts.pop_back();
      std::string core;
      for (auto part : {page::CorePart::Pattern, page::CorePart::Core, page::CorePart::Event})
        core += page::core_part(part, values).value() + "\n";
      scripts.push_back({core, platform::FrameScope::MainFrameOnly});
      options.page_scripts = std::move(scripts);
      for (auto& [name, handler] : options.message_handlers) {
        if (name != "ipc") continue;
        handler = [&bridge, values](platform::ScriptMessage m) {
          if (m.body != "define-ipc-later") return bridge.handle_script_message(std::move(m));
          std::thread([&bridge, values] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            bridge.evaluate("main", page::core_part(page::CorePart::Ipc, values).value() +
                                        "\nwindow.__ipcDefinedAt = performance.now();");
          }).detach();
        };
      }
    }
    if (posted != nullptr) {
      for (auto& [name, handler] : options.message_handlers) {
        if (name != "ipc") continue;
        handler = [posted = posted, forward = handler](platform::ScriptMessage m) {
          posted->push_back(m.body);
          forward(std::move(m));
        };
      }
    }
    // The tests know the key; pages never do.
    options.page_scripts.push_back(
        {"window.__testKey = " + json(kKey).dump() + ";", platform::FrameScope::MainFrameOnly});
    options.handlers.window_event = [&](platform::App& app, platform::Window& w,
                                        const platform::WindowEvent& e) {
      return bridge.on_window_event(app, w, e);
    };
    options.handlers.page_load = [&](platform::App&, platform::Webview& webview) {
      bridge.on_page_load(webview);
    };
    options.start_url = server.url(page_path);
    options.identifier = kIdentifier;

    auto ended = tests::gtk::run_engine(options, [&](tests::gtk::EngineSession& session) {
      bridge.attach(session.app());
      ASSERT_TRUE(session.wait_for_load());
      body(session, bridge);
    });
    bridge.detach();
    ASSERT_TRUE(ended.has_value()) << ended.error().message;
    EXPECT_EQ(ended.value(), 0);
  }

  // Runs one case of the fixture page and returns what it resolved with.
  json run_case(const std::string& name, std::chrono::seconds timeout = std::chrono::seconds(15)) {
    json result;
    run([&](tests::gtk::EngineSession& session, Bridge&) {
      auto evaluated = session.eval("runCase(" + json(name).dump() + ")", timeout);
      ASSERT_TRUE(evaluated.ok) << evaluated.error;
      result = json::parse(evaluated.json);
    });
    return result;
  }
};

TEST(PageBridge, CallsMadeBeforeIpcExistsAreQueuedAndSentInOrder) {
  json r = EngineRun{"/fixture", Install::IpcLater}.run_case("queued");
  EXPECT_EQ(r["hadIpc"], false);
  ASSERT_TRUE(r["ipcAt"].is_number()) << r.dump();
  ASSERT_EQ(r["results"].size(), 3u) << r.dump();
  double ipc_at = r["ipcAt"].get<double>();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r["results"][i]["n"], i + 1);
    double at = r["results"][i]["at"].get<double>();
    EXPECT_GE(at, ipc_at) << r.dump();  // not before ipc existed
  }
  // Looked for every 50 ms: sent within 50 ms of its appearing; the rest is the round trip.
  EXPECT_LT(r["results"][0]["at"].get<double>() - ipc_at, 50 + 250) << r.dump();
}

TEST(PageBridge, SchemeTransportCarriesJsonAndRawPayloads) {
  json r = EngineRun{}.run_case("scheme");
  EXPECT_EQ(r["transport"], "scheme");
  EXPECT_EQ(r["bytes"], json({{"type", "ArrayBuffer"}, {"bytes", {1, 2, 255}}}));
  EXPECT_EQ(r["raw"], json({{"type", "ArrayBuffer"}, {"bytes", {9, 8, 7}}}));
  EXPECT_EQ(r["rawArray"], json({{"type", "ArrayBuffer"}, {"bytes", {4, 5, 44}}}));  // 300 as a byte
  EXPECT_EQ(r["encoded"], json::parse(R"({"map":{"a":1},"u8":[1,2],"buffer":[3],"wired":"wired",
                                           "nested":[{"m":{"b":2}}]})"));
  EXPECT_EQ(r["headers"], "from-page");
  EXPECT_EQ(r["notFound"], json({{"err", "Command nope not found"}}));
  EXPECT_EQ(r["argument"],
            json({{"err",
                   "invalid args `name` for command `args`: command args missing required key name"}}));
  EXPECT_EQ(r["warnings"], 0);
}

// A command that reads a document gets its JSON read by the transport, one that forwards it
// gets the text: for payloads at the edges of the page's JSON writing (getters, toJSON,
// undefined, Maps, bytes, to-wire objects, repeated names, deep nesting, cyclic values) both
// answer alike, on either transport, and the page's getters and toJSON run once per call.
TEST(PageBridge, DocumentAndForwardedPayloadsAnswerAlike) {
  for (const char* page : {"/fixture", "/csp"}) {
    json r = EngineRun{page}.run_case("payloadForms");
    EXPECT_EQ(r["transport"], std::string(page) == "/csp" ? "message" : "scheme");
    const json expected = json::parse(R"([
      {"plain": {"a": [1, 0, 2.5, 1e21, "x\u2028\"\\", true, null], "b": {}}},
      {"withUndefined": {"list": [null, null]}},
      {"viaGetter": {"g": 1}},
      {"viaToJSON": {"key": "viaToJSON", "map": {"m": 1}}},
      {"bytes": [0, 255], "buffer": [7], "map": {"k": [1]}},
      {"wired": {"w": [1]}},
      {"repeated": {"a": 2}, "deep": [[[[[{"d": "deep"}]]]]], "big": 18446744073709552000}
    ])");
    ASSERT_EQ(r["results"].size(), expected.size()) << r.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(r["results"][i]["document"], json({{"ok", expected[i]}})) << page << " " << i;
      EXPECT_EQ(r["results"][i]["forward"], json({{"ok", expected[i]}})) << page << " " << i;
    }
    // Refused in the page before it is sent, alike.
    EXPECT_EQ(r["refused"]["document"], r["refused"]["forward"]) << r.dump();
    EXPECT_TRUE(r["refused"]["document"].contains("err")) << r.dump();
    EXPECT_EQ(r["counted"], json({{"getter", 2}, {"toJSON", 2}})) << page;
  }
}

// The page's payloads are written as JSON.stringify would write them with a replacer making
// the wire's replacements, text for text, with the same calls into the page's code (getters,
// toJSON, to-wire methods, valueOf, Proxy traps): for values at the edges of JSON, on either
// transport, and also where the page gave every array a toJSON or froze Object.prototype.
TEST(PageBridge, PayloadsAreWrittenAsTheReplacementsDefineThem) {
  for (const char* page : {"/fixture", "/csp"}) {
    json r = EngineRun{page}.run_case("writing", std::chrono::seconds(30));
    EXPECT_EQ(r["transport"], std::string(page) == "/csp" ? "message" : "scheme");
    ASSERT_EQ(r["results"].size(), 3 * 17u) << r.dump();
    for (const json& c : r["results"]) {
      EXPECT_TRUE(c["same"].get<bool>())
          << page << ", " << c["tweak"] << ": " << c["name"] << "\n  reference " << c["reference"]
          << "\n  bridge    " << c["sent"];
      EXPECT_TRUE(c["sameCalls"].get<bool>())
          << page << ", " << c["tweak"] << ": " << c["name"] << "\n  reference " << c["referenceLog"]
          << "\n  bridge    " << c["bridgeLog"];
    }
  }
}

// Replies go to the page as script text: a member named "__proto__" in them reaches the page
// as a member, as JSON.parse would read it, never as the object's prototype, also when it comes
// twice in one object (which fails a script of an object literal) or spelt with escapes, alone
// or with other replies in one script.
TEST(PageBridge, RepliesKeepMembersNamedProto) {
  EngineRun{"/csp"}.run([](tests::gtk::EngineSession& session, Bridge& bridge) {
    auto ids = session.eval(
        "window.__got = []; [0, 1, 2].map(() => window.__QUORVANE_INTERNALS__.transformCallback("
        "(v) => window.__got.push({ text: JSON.stringify(v), plain: Object.getPrototypeOf(v) === Object.prototype }), true))");
    ASSERT_TRUE(ids.ok) << ids.error;
    const json id = json::parse(ids.json);
    bridge.run_callback("main", id[0], R"({"__proto__":{"a":1}})");
    session.pump(std::chrono::milliseconds(50));
    // Two in one turn of the main loop go in one script.
    bridge.run_callback("main", id[1], R"({"__proto__":1,"b":{"\u005f_proto__":[2]},"__proto__":3})");
    bridge.run_callback("main", id[2], R"({"c":"__proto__"})");
    auto got = session.eval(
        "new Promise((resolve) => { const look = () => window.__got.length >= 3 ? resolve(window.__got) "
        ": setTimeout(look, 10); look(); })");
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(json::parse(got.json), json::parse(R"([
      {"text": "{\"__proto__\":{\"a\":1}}", "plain": true},
      {"text": "{\"__proto__\":3,\"b\":{\"__proto__\":[2]}}", "plain": true},
      {"text": "{\"c\":\"__proto__\"}", "plain": true}
    ])"));
  });
}

TEST(PageBridge, PageWhoseCspBlocksTheSchemeFallsBackOnceForGood) {
  json r = EngineRun{"/csp"}.run_case("csp");
  EXPECT_EQ(r["first"], json({{"ok", "message"}}));
  EXPECT_EQ(r["second"], json({{"ok", "message"}}));
  // Raw bytes over the message handler arrive as an array of numbers.
  EXPECT_EQ(r["bytes"], json({{"type", "Array"}, {"bytes", {1, 2, 255}}}));
  // Of every length the wire form can end on, and every byte value.
  const std::size_t counts[] = {0, 1, 2, 3, 4, 5, 256};
  ASSERT_EQ(r["counted"].size(), std::size(counts));
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    json expected = json::array();
    for (std::size_t at = 0; at < counts[i]; ++at) expected.push_back(255 - at);
    EXPECT_EQ(r["counted"][i], json({{"type", "Array"}, {"bytes", expected}})) << counts[i] << " bytes";
  }
  EXPECT_EQ(r["large"], json({{"isArray", true}, {"length", 3 * 1024 * 1024 + 2}, {"values", true}}));
  EXPECT_EQ(r["headers"], "by-message");
  EXPECT_EQ(r["bridgeWarnings"], 1);
  EXPECT_EQ(r["violations"], 1) << "later calls must not try the scheme again";
}

// What a call over the message handler posts: the members in one order, the options of a
// call that gives none written the same way every time, a call's own options kept beside the
// transport's.
TEST(PageBridge, MessageHandlerTextsKeepTheirShape) {
  std::vector<std::string> posted;
  json r = EngineRun{"/csp", Install::Bridge, &posted}.run_case("messageTexts");
  EXPECT_EQ(r["echoed"], json({{"a", 1}}));
  // The ids are random: each pair is written as N.
  const std::regex ids(R"("callback":[0-9]+,"error":[0-9]+,)");
  const std::string opening = R"({"__QUORVANE_INVOKE_KEY__":)" + json(kKey).dump() +
                              R"(,"cmd":"plugin:test|echo","callback":N,"error":N,)";
  const std::string expected[] = {
      opening + R"("options":{"headers":{},"customProtocolIpcBlocked":true},"payload":{"a":1}})",
      opening + R"("options":{"headers":{},"customProtocolIpcBlocked":true},"payload":{"a":1}})",
      opening +
          R"("options":{"headers":{"X-Test":"v"},"extra":"kept","customProtocolIpcBlocked":true},"payload":[1,2]})",
      opening + R"("options":{"headers":{},"customProtocolIpcBlocked":true},"payload":"text"})",
  };
  ASSERT_EQ(posted.size(), std::size(expected)) << json(posted).dump();
  for (std::size_t i = 0; i < posted.size(); ++i)
    EXPECT_EQ(std::regex_replace(posted[i], ids, R"("callback":N,"error":N,)"), expected[i]);
}

TEST(PageBridge, WrongInvokeKeyNeverSettlesAndWritesOneLinePerCall) {
  ::testing::internal::CaptureStderr();
  json r = EngineRun{}.run_case("wrongKey");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r["settled"], 0);
  EXPECT_EQ(r["stillRegistered"], true);
  EXPECT_EQ(r["after"], json({{"still", "working"}}));
  std::size_t lines = 0;
  for (std::size_t at = errors.find(kWrongInvokeKeyLine); at != std::string::npos;
       at = errors.find(kWrongInvokeKeyLine, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << errors;  // one by the scheme, one by the message handler
  EXPECT_EQ(errors.find(kKey), std::string::npos);
  EXPECT_EQ(errors.find("not-the-key"), std::string::npos);
}

// A page that replaces, once the bridge is in, every global, prototype method and accessor
// the transport could touch, and keeps all it is handed: its calls work on both transports,
// and nothing it kept holds the invoke key.
struct HostileCase {
  const char* name;
  const char* page_path;
  const char* transport;
};

const HostileCase kHostileCases[] = {
    {"Scheme", "/fixture", "scheme"},
    {"MessageHandlerForcedByCsp", "/csp", "message"},
};

class HostilePage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePage, CallsWorkAndTheKeyNeverReachesPageCode) {
  json r = EngineRun{GetParam().page_path}.run_case("hostile");
  const json& results = r["results"];
  EXPECT_EQ(results["transport"], GetParam().transport);
  EXPECT_EQ(results["json"], json::parse(R"({"n":1,"map":{"a":1},"u8":[1,2]})"));
  const std::string raw_type = GetParam().transport == std::string("scheme") ? "ArrayBuffer" : "Array";
  EXPECT_EQ(results["raw"], json({{"type", raw_type}, {"bytes", {9, 8, 7}}}));
  EXPECT_EQ(results["rawArray"], json({{"type", raw_type}, {"bytes", {4, 5, 6}}}));
  EXPECT_EQ(results["headers"], "kept");
  EXPECT_EQ(results["headersObject"], "native");
  EXPECT_EQ(results["notFound"], json({{"err", "Command nope not found"}}));
  EXPECT_EQ(r["hooks"], true) << "the page's replacements were never called";
  EXPECT_EQ(r["leaks"], 0) << r.dump();
}

INSTANTIATE_TEST_SUITE_P(PageBridge, HostilePage, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Replies on the message handler go through a read-only, unlisted member of the bridge object
// that only calls runCallback; neither it nor runCallback can be replaced by the page.
TEST(PageBridge, RepliesOnTheMessageHandlerCannotBeRedirected) {
  json r = EngineRun{"/csp"}.run_case("callbackEntry");
  const json& results = r["results"];
  EXPECT_EQ(results["transport"], "message");
  EXPECT_EQ(results["json"], json({{"n", 1}}));
  EXPECT_EQ(results["bytes"], json({{"type", "Array"}, {"bytes", {1, 2, 255}}}));
  EXPECT_EQ(results["notFound"], json({{"err", "Command nope not found"}}));
  EXPECT_EQ(results["direct"], json({{"via", "entry"}}));
  EXPECT_EQ(r["replaced"], 0);
  EXPECT_EQ(r["unchanged"], true);
  EXPECT_EQ(
      r["entry"],
      json({{"type", "function"}, {"writable", false}, {"configurable", false}, {"enumerable", false}}));
  EXPECT_EQ(r["listed"], false);
  EXPECT_EQ(r["missingCallback"], 1);
}

TEST(PageBridge, EmptyJsonBodyIsAnEmptyObjectAndTextPlainIsRefused) {
  json r = EngineRun{}.run_case("rawRequests");
  EXPECT_EQ(
      r["empty"],
      json({{"status", 200}, {"type", "application/json"}, {"responseStatus", "ok"}, {"body", "{}"}}));
  EXPECT_EQ(r["plain"], json({{"status", 500},
                              {"type", "text/plain"},
                              {"responseStatus", nullptr},
                              {"body", "content type text/plain is not implemented"}}));
}

TEST(PageBridge, LargeChannelMessageIsFetchedOnce) {
  json r = EngineRun{}.run_case("channel");
  EXPECT_EQ(r["messages"], json::parse(R"([{"index":0,"type":"string","size":9000},
                                            {"index":1,"type":"ArrayBuffer","size":2000},
                                            {"index":2,"type":"string","size":5},
                                            {"end":true,"index":3}])"));
  EXPECT_EQ(r["again"], json({{"err", "data not found"}}));
  EXPECT_EQ(r["errors"], json::array());
}

TEST(PageBridge, ChannelMessagesOfOneTurnReachTheCallbackInOrder) {
  json r = EngineRun{}.run_case("channelTurn");
  EXPECT_EQ(r["received"], json({"a", "throws", "b", "c", "end"}));
}

TEST(PageBridge, EventsReachOnlyTheirListeners) {
  json r = EngineRun{}.run_case("events");
  json id = r["anyId"];
  EXPECT_EQ(r["heard"]["any"],
            json::array({json({{"event", "ping"}, {"payload", {{"n", 1}}}, {"id", id}}),
                         json({{"event", "ping"}, {"payload", 2}, {"id", id}})}));
  ASSERT_EQ(r["heard"]["other"].size(), 1u) << r.dump();  // the plain emit reaches every target
  EXPECT_EQ(r["heard"]["other"][0]["payload"], json({{"n", 1}}));
  EXPECT_EQ(r["heard"]["pong"], json::array());
  EXPECT_EQ(r["released"], true);
  EXPECT_EQ(r["bad"], json({{"err",
                             "invalid args `event` for command `listen`: Event name must include only "
                             "alphanumeric characters, `-`, `/`, `:` and `_`."}}));
  EXPECT_EQ(r["shape"],
            json::parse(R"({"names":["z","__proto__","b"],"ownProto":{"a":1},"plainPrototype":true})"));
}

TEST(PageBridge, ReloadStartsFromNothing) {
  EngineRun{}.run([](tests::gtk::EngineSession& session, Bridge& bridge) {
    auto first = session.eval("runCase('reloadFirst')");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_GE(std::stoi(first.json), 3);
    session.pump(std::chrono::milliseconds(300));
    ASSERT_TRUE(session.wait_for_load(session.webview().url()));
    auto second = session.eval("runCase('reloadSecond')");
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(json::parse(second.json), json({{"callbacks", 0}, {"registry", 0}, {"warnings", 0}}));

    // The old page's listeners went with it: none answers for the new page, so the first
    // close request after the reload is not prevented.
    auto& events = *bridge.event_registry();
    EXPECT_TRUE(events.matching("ping", EventTarget::any()).empty());
    EXPECT_TRUE(events.matching("quorvane://close-requested", EventTarget::window("main")).empty());
    EXPECT_EQ(events.count("main"), 0u);
    EXPECT_EQ(bridge.on_window_event(session.app(), session.window(), platform::CloseRequested{}),
              platform::CloseDecision::Proceed);
  });
}

// Grants the pages of 127.0.0.1 everything and every other origin nothing: the same fixture
// server reached as localhost is an ungranted site.
class GrantsOneHost final : public acl::AccessPolicy {
 public:
  acl::CallOrigin call_origin(const base::url::Url& url) const override {
    return {acl::CallOrigin::Kind::Remote, url};
  }
  std::optional<acl::Scopes> check(const acl::AccessQuery& query) const override {
    if (query.origin.url.hostname() == "127.0.0.1") return acl::Scopes{};
    return std::nullopt;
  }
};

// A granted page listens for the window's close requests and dropped files, then the window
// moves to an ungranted site. That page, which may call nothing, fills the page listener
// registry with every id the granted page could have had and waits for what comes: nothing
// may, and the user's close must close the window.
TEST(PageBridge, AnUngrantedPageAfterANavigationHearsNothingOfTheOneBefore) {
  GrantsOneHost policy;
  EngineRun run;
  run.policy = &policy;
  run.run([](tests::gtk::EngineSession& session, Bridge& bridge) {
    auto listened = session.eval(R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      const ids = [];
      for (const event of ['quorvane://close-requested', 'quorvane://drag-drop', 'quorvane://drag-enter'])
        ids.push(await bridge.invoke('plugin:event|listen', {
          event, target: { kind: 'Window', label: 'main' }, handler: bridge.transformCallback(() => {}) }));
      return ids;
    })())");
    ASSERT_TRUE(listened.ok) << listened.error;
    ASSERT_EQ(json::parse(listened.json).size(), 3u);
    ASSERT_EQ(bridge.event_registry()->count("main"), 3u);

    const std::string ungranted =
        std::regex_replace(session.webview().url(), std::regex("127\\.0\\.0\\.1"), "localhost");
    ASSERT_NE(ungranted, session.webview().url());
    ASSERT_TRUE(session.eval("(location.href = " + json(ungranted).dump() + ", true)").ok);
    ASSERT_TRUE(session.wait_for_load(ungranted));
    EXPECT_EQ(bridge.event_registry()->count("main"), 0u);

    auto planted = session.eval(R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      window.__heard = [];
      const handlerId = bridge.transformCallback((e) => window.__heard.push(e), false);
      const registry = window.__internal_unstable_listeners_object_id__;
      for (const event of ['quorvane://close-requested', 'quorvane://drag-drop', 'quorvane://drag-enter']) {
        registry[event] = Object.create(null);
        for (let id = 1; id <= 1000; ++id) registry[event][id] = { target: { kind: 'Any' }, handlerId };
      }
      const refused = await bridge.invoke('plugin:event|listen', {
        event: 'quorvane://close-requested', target: { kind: 'Any' }, handler: handlerId,
      }).then(() => 'granted', (err) => err);
      return refused;
    })())");
    ASSERT_TRUE(planted.ok) << planted.error;
    EXPECT_EQ(planted.json, "\"Command plugin:event|listen not allowed by ACL\"");

    platform::Window& window = session.window();
    const std::vector<std::string> paths{"/home/ada/private/contract.pdf"};
    EXPECT_EQ(bridge.on_window_event(session.app(), window, platform::DragEnter{paths, {10, 10}}),
              platform::CloseDecision::Proceed);
    EXPECT_EQ(bridge.on_window_event(session.app(), window, platform::DragDrop{paths, {10, 10}}),
              platform::CloseDecision::Proceed);
    EXPECT_EQ(bridge.on_window_event(session.app(), window, platform::CloseRequested{}),
              platform::CloseDecision::Proceed);
    // Scripts reach the page in order: whatever the events sent it has run before this.
    auto heard = session.eval("window.__heard");
    ASSERT_TRUE(heard.ok) << heard.error;
    EXPECT_EQ(json::parse(heard.json), json::array());
  });
}

// Every load of a page that listens registers its listeners anew; the shell's record holds
// those of the page shown, never those of the loads before it.
TEST(PageBridge, ListenersDoNotPileUpAcrossReloads) {
  EngineRun{}.run([](tests::gtk::EngineSession& session, Bridge& bridge) {
    const std::string listen = R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      for (let i = 0; i < 50; ++i)
        await bridge.invoke('plugin:event|listen', {
          event: i % 2 ? 'quorvane://resize' : 'quorvane://close-requested', target: { kind: 'Window', label: 'main' },
          handler: bridge.transformCallback(() => {}) });
      return true;
    })())";
    for (int load = 0; load < 5; ++load) {
      SCOPED_TRACE(load);
      auto listened = session.eval(listen);
      ASSERT_TRUE(listened.ok) << listened.error;
      EXPECT_EQ(bridge.event_registry()->count("main"), 50u);
      ASSERT_TRUE(session.eval("(setTimeout(() => location.reload(), 0), true)").ok);
      session.pump(std::chrono::milliseconds(100));
      ASSERT_TRUE(session.wait_for_load());
      EXPECT_EQ(bridge.event_registry()->count("main"), 0u);
    }
  });
}

TEST(PageBridge, BridgeObjectIsReadOnlyAndHidesTheKey) {
  json r = EngineRun{}.run_case("shape");
  EXPECT_EQ(r["flag"], true);
  EXPECT_EQ(r["flagReadOnly"], true);
  EXPECT_EQ(r["readOnly"],
            json({"invoke", "transformCallback", "unregisterCallback", "runCallback", "callbacks",
                  "convertFileSrc", "ipc", "postMessage", "metadata", "plugins", "pattern"}));
  EXPECT_EQ(r["metadata"],
            json::parse(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
  EXPECT_EQ(r["path"], json({{"sep", "/"}, {"delimiter", ":"}}));
  EXPECT_EQ(r["pathReadOnly"], true);
  EXPECT_EQ(r["pattern"], json({{"pattern", "brownfield"}}));
  EXPECT_EQ(r["patternFrozen"], true);
  EXPECT_EQ(r["convert"], "asset://localhost/%2Fa%20b%2Fc%23d.png");
  EXPECT_EQ(r["convertWith"], "ipc://localhost/x");
  EXPECT_EQ(r["keyVisible"], false);
  EXPECT_EQ(r["ipcFrozen"], true);
  EXPECT_EQ(r["delivery"], "function");
  EXPECT_EQ(r["registry"], "object");
  EXPECT_EQ(r["unregisterListener"], "function");
  EXPECT_EQ(r["prototypeWritable"], true);
  EXPECT_EQ(r["missingCallback"], 1);
}

// One image as the page saw it: the test blocks at their size, pixel for pixel within
// `tolerance`, closed and then unknown.
void expect_blocks_image(const json& image, int tolerance) {
  const std::uint32_t side = 2 * testing_images::kBlock;
  EXPECT_EQ(image["size"], json({{"width", side}, {"height", side}}));
  EXPECT_EQ(image["type"], "ArrayBuffer");
  ASSERT_EQ(image["rgba"].size(), std::size_t(side) * side * 4);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      for (int c = 0; c < 4; ++c) {
        const int want = c < 3 ? testing_images::colour_at(x, y)[c] : 255;
        ASSERT_NEAR(image["rgba"][(y * side + x) * 4 + c].get<int>(), want, tolerance)
            << "pixel (" << x << ", " << y << ") channel " << c;
      }
  EXPECT_EQ(image["close"], nullptr);
  EXPECT_EQ(image["after"],
            json({{"err", "The resource id " + std::to_string(image["rid"].get<std::uint32_t>()) +
                              " is invalid."}}));
}

// The image and path modules as a page reaches them: encoded files as raw bodies, pixels back
// as an ArrayBuffer, directories from the throw-away home's XDG variables, which the engine
// host sets for every engine test.
TEST(PageBridge, ImageAndPathModulesAnswerThePage) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(config_home, nullptr);
  ASSERT_NE(cache_home, nullptr);
  std::ofstream(std::string(config_home) + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  const auto png = testing_images::blocks_png();
  const auto jpeg = testing_images::blocks_jpeg();

  json r;
  EngineRun{}.run([&](tests::gtk::EngineSession& session, Bridge&) {
    const std::string script = R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      const settle = (promise) => promise.then((ok) => ({ ok }), (err) => ({ err }));
      const out = {};
      for (const [name, bytes] of [['png', )" +
                               json(png).dump() + R"(], ['jpeg', )" + json(jpeg).dump() + R"(]]) {
        const rid = await bridge.invoke('plugin:image|from_bytes', new Uint8Array(bytes).buffer);
        const rgba = await bridge.invoke('plugin:image|rgba', { rid });
        out[name] = {
          size: await bridge.invoke('plugin:image|size', { rid }),
          type: rgba.constructor.name,
          rgba: Array.from(new Uint8Array(rgba)),
          close: await bridge.invoke('plugin:resources|close', { rid }),
          after: await settle(bridge.invoke('plugin:image|size', { rid })),
          rid,
        };
      }
      const cut = )" + json(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end() - 40)).dump() +
                               R"(;
      out.truncated = await settle(bridge.invoke('plugin:image|from_bytes', new Uint8Array(cut).buffer));
      out.appCache = await settle(bridge.invoke('plugin:path|resolve_directory', { directory: 'AppCache', path: 'x' }));
      out.downloads = await settle(bridge.invoke('plugin:path|resolve_directory', { directory: 'Downloads' }));
      out.join = await settle(bridge.invoke('plugin:path|join', { paths: ['a/b', '../c'] }));
      out.noPaths = await settle(bridge.invoke('plugin:path|join', {}));
      out.data = bridge.plugins.path;
      window.__kept = await bridge.invoke('plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 });
      return out;
    })())";
    auto evaluated = session.eval(script, std::chrono::seconds(15));
    ASSERT_TRUE(evaluated.ok) << evaluated.error;
    r = json::parse(evaluated.json);

    // A reload releases what the page made: the image it kept open is gone for the next page.
    auto kept = session.eval("window.__kept");
    ASSERT_TRUE(kept.ok) << kept.error;
    ASSERT_TRUE(session.eval("(location.reload(), true)").ok);
    session.pump(std::chrono::milliseconds(100));
    ASSERT_TRUE(session.wait_for_load());
    auto after =
        session.eval("window.__QUORVANE_INTERNALS__.invoke('plugin:image|size', { rid: " + kept.json +
                     " }).then((ok) => ({ ok }), (err) => ({ err }))");
    ASSERT_TRUE(after.ok) << after.error;
    r["keptAfterReload"] = json::parse(after.json);
    r["kept"] = json::parse(kept.json);
  });

  for (const char* name : {"png", "jpeg"}) {
    SCOPED_TRACE(name);
    expect_blocks_image(r[name], std::string(name) == "jpeg" ? 3 : 0);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(r["truncated"], json({{"err", "invalid JPEG image: Premature end of JPEG file"}}));
  EXPECT_EQ(r["appCache"], json({{"ok", std::string(cache_home) + "/" + kIdentifier + "/x"}}));
  auto home = config::home_folder();
  ASSERT_TRUE(home.has_value()) << home.error().message;
  EXPECT_EQ(r["downloads"], json({{"ok", (home.value() / "Fetched").string()}}));
  EXPECT_EQ(r["join"], json({{"ok", "a/c"}}));
  EXPECT_EQ(r["noPaths"],
            json(
                {{"err",
                  "invalid args `paths` for command `join`: command join missing required key paths"}}));
  EXPECT_EQ(r["data"], json({{"sep", "/"}, {"delimiter", ":"}}));
  EXPECT_EQ(r["keptAfterReload"],
            json({{"err", "The resource id " + std::to_string(r["kept"].get<std::uint32_t>()) +
                              " is invalid."}}));
}

// What a page can make the program hold: a small PNG that claims 8192 x 8192 is refused from
// its header, and the ids of what the page makes say nothing of one another.
TEST(PageBridge, ImagesAreBoundedAndTheirIdsCannotBeCounted) {
  std::vector<std::uint8_t> claiming = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,
                                        13,   'I', 'H', 'D', 'R',  0,    0,    0x20, 0, 0, 0,
                                        0x20, 0,   8,   6,   0,    0,    0,    0,    0, 0, 0};
  claiming.resize(8192, 0);
  EngineRun{}.run([&](tests::gtk::EngineSession& session, Bridge&) {
    auto r = session.eval(R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      const out = {};
      out.claiming = await bridge.invoke('plugin:image|from_bytes', new Uint8Array()" +
                              json(claiming).dump() + R"().buffer)
        .then((ok) => ({ ok }), (err) => ({ err }));
      const ids = [];
      for (let i = 0; i < 20; ++i)
        ids.push(await bridge.invoke('plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }));
      out.neighbours = ids.slice(1).filter((id, i) => Math.abs(id - ids[i]) < 64).length;
      out.distinct = new Set(ids).size;
      return out;
    })())",
                          std::chrono::seconds(15));
    ASSERT_TRUE(r.ok) << r.error;
    const json out = json::parse(r.json);
    EXPECT_EQ(out["claiming"],
              json({{"err",
                     "a 8192 x 8192 image is larger than the 16777216 pixels an image may have"}}));
    EXPECT_EQ(out["distinct"], 20);
    EXPECT_LT(out["neighbours"].get<int>(), 3);
  });
}

// ----- Menus the page pops up -------------------------------------------------------------

// The popped-up menu as the display shows it: a mapped popup window holding a GtkMenu.
GtkWidget* shown_popup() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* at = toplevels; at; at = at->next) {
    GtkWidget* window = GTK_WIDGET(at->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP &&
        gtk_widget_get_mapped(window) && child && GTK_IS_MENU(child))
      found = window;
  }
  g_list_free(toplevels);
  return found;
}

void find_web_view(GtkWidget* widget, gpointer found) {
  if (*static_cast<GtkWidget**>(found)) return;
  if (g_str_equal(G_OBJECT_TYPE_NAME(widget), "WebKitWebView"))
    *static_cast<GtkWidget**>(found) = widget;
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), find_web_view, found);
}

// The page's view in the test's one window.
GtkWidget* web_view_widget() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* at = toplevels; at; at = at->next)
    if (gtk_window_get_window_type(GTK_WINDOW(at->data)) == GTK_WINDOW_TOPLEVEL)
      find_web_view(GTK_WIDGET(at->data), &found);
  g_list_free(toplevels);
  return found;
}

// A page that nests a submenu in the one before it for as long as it is let (up to two hundred
// thousand levels) and doubles a shared submenu thirty times is refused at the bounds, with
// the errors, having cost steps in proportion to its calls; the deepest menu it may build
// pops up in the display (GTK's own builder walks it) and goes with Escape.
TEST(PageMenus, DeepAndSharedTreesAreRefusedAtTheBoundsAndTheDeepestAllowedPopsUp) {
  EngineRun{}.run([&](tests::gtk::EngineSession& session, Bridge&) {
    const std::uint64_t steps_before = modules::menu_shape_steps();
    auto built = session.eval(R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      const make = (kind, items) => bridge.invoke('plugin:menu|new', { kind, options: { text: 'level', items } });
      let below = await make('MenuItem');
      let levels = 0, deep = null;
      for (let level = 0; level < 200000; ++level) {
        try { below = await make('Submenu', [below.rid]); ++levels; } catch (e) { deep = e; break; }
      }
      let shared = await make('MenuItem'), doubled = 0, wide = null;
      for (let level = 0; level < 30; ++level) {
        try { shared = await make('Submenu', [shared.rid, shared.rid]); ++doubled; } catch (e) { wide = e; }
      }
      window.__chain = below;
      return { levels, deep, doubled, wide };
    })())",
                              std::chrono::seconds(60));
    ASSERT_TRUE(built.ok) << built.error;
    json r = json::parse(built.json);
    EXPECT_EQ(r["levels"], modules::kMaxMenuDepth);
    EXPECT_EQ(r["deep"], "menus nest at most 32 levels deep");
    EXPECT_EQ(r["doubled"], 12);
    EXPECT_EQ(
        r["wide"],
        "a menu shows at most 10000 entries, counting those of its submenus each time they appear");
    EXPECT_LE(modules::menu_shape_steps() - steps_before, 4u * (32 + 30 + 4));

    auto popped = session.eval(
        "window.__QUORVANE_INTERNALS__.invoke('plugin:menu|popup', { rid: window.__chain.rid, at: { x: 10, y: 10 } }).then(() => 'shown')");
    ASSERT_TRUE(popped.ok) << popped.error;
    EXPECT_EQ(popped.json, "\"shown\"");
    ASSERT_TRUE(session.wait_until([] { return shown_popup() != nullptr; })) << "no popup menu mapped";
    ASSERT_TRUE(session.xdotool({"key", "--delay", "100", "Escape"}));
    ASSERT_TRUE(session.wait_until([] { return shown_popup() == nullptr; })) << "the menu stayed up";
  });
}

struct PopupCase {
  const char* name;
  bool at_position;  // at { x, y } in the window, or at the pointer
  std::vector<std::string> keys;
  json chosen;  // the ids the page's channel received
};

class PagePopup : public ::testing::TestWithParam<PopupCase> {};

TEST_P(PagePopup, ShowsWhereAskedAndSendsOnlyTheChosenItem) {
  const PopupCase& test = GetParam();
  EngineRun{}.run([&](tests::gtk::EngineSession& session, Bridge&) {
    auto built = session.eval(R"((async () => {
      const bridge = window.__QUORVANE_INTERNALS__;
      window.__chosen = [];
      const handler = '__CHANNEL__:' + bridge.transformCallback(({ message }) => window.__chosen.push(message));
      const item = (id, text) => bridge.invoke('plugin:menu|new', { kind: 'MenuItem', options: { id, text }, handler });
      const first = await item('first', 'First');
      const second = await item('second', 'Second');
      window.__popup = (at) => bridge.invoke('plugin:menu|popup', { rid: window.__menu.rid, at });
      window.__menu = await bridge.invoke('plugin:menu|new', { kind: 'Menu', options: { items: [first.rid, second.rid] } });
      return window.__menu.kind;
    })())");
    ASSERT_TRUE(built.ok) << built.error;
    ASSERT_EQ(built.json, "\"Menu\"");

    int view_x = 0, view_y = 0;
    GtkWidget* view = web_view_widget();
    ASSERT_NE(view, nullptr);
    gdk_window_get_origin(gtk_widget_get_window(view), &view_x, &view_y);
    const int want_x = view_x + (test.at_position ? 120 : 300),
              want_y = view_y + (test.at_position ? 90 : 200);
    // (--sync waits for a move: start from elsewhere.)
    ASSERT_TRUE(session.xdotool({"mousemove", "--sync", "5", "5", "mousemove", "--sync",
                                 std::to_string(view_x + 300), std::to_string(view_y + 200)}));
    auto popped =
        session.eval(test.at_position ? "window.__popup({ x: 120, y: 90 })" : "window.__popup(null)");
    ASSERT_TRUE(popped.ok) << popped.error;
    ASSERT_TRUE(session.wait_until([] { return shown_popup() != nullptr; })) << "no popup menu mapped";
    int menu_x = 0, menu_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(shown_popup()), &menu_x, &menu_y);
    // At the pointer GTK leaves one pixel between it and the menu, so that the pointer does
    // not rest on the first item.
    const int slack = test.at_position ? 0 : 1;
    EXPECT_GE(menu_x, want_x);
    EXPECT_LE(menu_x, want_x + slack);
    EXPECT_GE(menu_y, want_y);
    EXPECT_LE(menu_y, want_y + slack);

    std::vector<std::string> keys = {"key", "--delay", "100"};
    keys.insert(keys.end(), test.keys.begin(), test.keys.end());
    ASSERT_TRUE(session.xdotool(keys));
    ASSERT_TRUE(session.wait_until([] { return shown_popup() == nullptr; })) << "the menu stayed up";
    // A second popup's choice is the sync point: whatever the first sent arrived before it.
    ASSERT_TRUE(session.eval("window.__popup({ x: 10, y: 10 })").ok);
    ASSERT_TRUE(session.wait_until([] { return shown_popup() != nullptr; }));
    ASSERT_TRUE(session.xdotool({"key", "--delay", "100", "Down", "Down", "Return"}));
    ASSERT_TRUE(session.wait_until([&] {
      return session.eval("window.__chosen.length").json != "0" &&
             session.eval("window.__chosen.at(-1)").json == "\"second\"";
    }));
    json chosen = test.chosen;
    chosen.push_back("second");
    EXPECT_EQ(json::parse(session.eval("window.__chosen").json), chosen);
  });
}

const PopupCase kPopupCases[] = {
    {"AtAPositionFirstItem", true, {"Down", "Return"}, json::array({"first"})},
    {"AtThePointerSecondItem", false, {"Down", "Down", "Return"}, json::array({"second"})},
    {"EscapeSendsNothing", true, {"Down", "Escape"}, json::array()},
    {"EscapeAtThePointer", false, {"Escape"}, json::array()},
};
INSTANTIATE_TEST_SUITE_P(PageBridge, PagePopup, ::testing::ValuesIn(kPopupCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
