// The page side of the bridge in the real engine (WebKitGTK under Xvfb): a fixture page on
// 127.0.0.1 runs one case through both transports and reports what it saw.

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/dispatch.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "platform/gtk/backend.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/page/fixture_server.h"

namespace bridge::testing {
namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// plugin:page|report ends the run with the page's result; plugin:page|transport says which
// transport carried the call (only the scheme carries the invoke-key header to commands).
class PageModule final : public Module {
 public:
  PageModule() : Module("page") {
    add_command("report", Execution::Immediate, [this](Invocation i) {
      {
        std::lock_guard lock(mutex);
        result = std::get<json>(i.payload).value("result", json());
      }
      i.reply_json(nullptr);
      if (platform::App* app = i.context->app()) (void)app->request_exit(0);
    });
    add_command("transport", Execution::Immediate, [](Invocation i) {
      i.reply_json(i.header(names::kInvokeKeyHeader) ? "scheme" : "message");
    });
  }
  std::mutex mutex;
  json result;
};

enum class Install { Bridge, IpcLater };

struct EngineRun {
  std::string page_case;
  std::string page_path = "/fixture";
  Install install = Install::Bridge;

  json run() {
    const std::string fixture = read_file(QUORVANE_BRIDGE_FIXTURE);
    FixtureServer server({
        {"/fixture", {fixture, {}}},
        {"/csp", {fixture, {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'; connect-src 'self'"}}}},
    });

    AllowAll policy;
    auto builder = platform::gtk::make_app_builder();
    Bridge bridge(policy, kKey, "localhost");
    auto page = std::make_shared<PageModule>();
    builder->register_service(std::make_shared<TestModule>());
    builder->register_service(page);

    std::atomic<platform::App*> running{nullptr};
    if (install == Install::Bridge) {
      bridge.install(*builder);
    } else {
      // The bridge's scripts without `ipc`: the page's calls wait until the test defines it.
      page::ScriptValues values{kKey, "localhost", "main", "main"};
      auto scripts = page::bridge_scripts(values);
      scripts.pop_back();
      for (auto& s : scripts) builder->add_page_script(std::move(s));
      std::string core;
      for (auto part : {page::CorePart::Pattern, page::CorePart::Core, page::CorePart::Event})
        core += page::core_part(part, values) + "\n";
      builder->add_page_script({core, platform::FrameScope::MainFrameOnly});
      bridge.add_module(page);
      bridge.add_module(std::make_shared<TestModule>());
      builder->register_uri_scheme("ipc", [&](platform::SchemeRequest r, platform::SchemeResponder a) {
        bridge.handle_scheme_request(std::move(r), std::move(a));
      });
      builder->register_message_handler("ipc", [&, values](platform::ScriptMessage m) {
        if (m.body != "define-ipc-later") return bridge.handle_script_message(std::move(m));
        std::thread([&, values] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          bridge.evaluate("main", page::core_part(page::CorePart::Ipc, values));
        }).detach();
      });
    }
    // The tests know the key; pages never do.
    builder->add_page_script({"window.__testKey = " + json(kKey).dump() + ";",
                              platform::FrameScope::MainFrameOnly});

    builder->set_setup([&](platform::App& app) -> base::Result<void, std::string> {
      bridge.attach(app);
      running = &app;
      return {};
    });
    platform::Handlers handlers;
    handlers.window_event = [&](platform::App& app, platform::Window& w, const platform::WindowEvent& e) {
      return bridge.on_window_event(app, w, e);
    };
    builder->set_handlers(std::move(handlers));

    // Ends a run whose page never reports.
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(done_mutex);
      if (!done_signal.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
        if (platform::App* app = running.load()) app->post([app] { (void)app->request_exit(3); });
    });

    platform::AppConfig config;
    config.product_name = "Quorvane";
    config.identifier = "com.quorvane.desktop.bridge-tests";
    platform::WindowDefinition definition;
    definition.label = "main";
    config.windows.push_back({definition, server.url(page_path) + "#" + page_case});
    auto ended = builder->run(std::move(config));
    {
      std::lock_guard lock(done_mutex);
      done = true;
    }
    done_signal.notify_all();
    watchdog.join();
    bridge.detach();
    EXPECT_TRUE(ended.has_value()) << (ended.has_value() ? "" : ended.error().message);
    if (ended.has_value()) {
      EXPECT_EQ(ended.value(), 0) << "the page did not report in time";
    }
    std::lock_guard lock(page->mutex);
    EXPECT_FALSE(page->result.contains("exception")) << page->result.dump(2);
    return page->result;
  }
};

TEST(PageBridge, CallsMadeBeforeIpcExistsAreQueuedAndSentInOrder) {
  json r = EngineRun{"queued", "/fixture", Install::IpcLater}.run();
  EXPECT_EQ(r["hadIpc"], false);
  ASSERT_TRUE(r["ipcAt"].is_number()) << r.dump();
  ASSERT_EQ(r["results"].size(), 3u) << r.dump();
  double ipc_at = r["ipcAt"].get<double>();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r["results"][i]["n"], i + 1);
    double at = r["results"][i]["at"].get<double>();
    EXPECT_GE(at, ipc_at - 10) << r.dump();  // not before ipc existed (10 ms for the page's poll)
  }
  // Looked for every 50 ms: sent within 50 ms of its appearing; the rest is the round trip.
  EXPECT_LT(r["results"][0]["at"].get<double>() - ipc_at, 50 + 250) << r.dump();
}

TEST(PageBridge, SchemeTransportCarriesJsonAndRawPayloads) {
  json r = EngineRun{"scheme"}.run();
  EXPECT_EQ(r["transport"], "scheme");
  EXPECT_EQ(r["bytes"], json({{"type", "ArrayBuffer"}, {"bytes", {1, 2, 255}}}));
  EXPECT_EQ(r["raw"], json({{"type", "ArrayBuffer"}, {"bytes", {9, 8, 7}}}));
  EXPECT_EQ(r["rawArray"], json({{"type", "ArrayBuffer"}, {"bytes", {4, 5, 44}}}));  // 300 as a byte
  EXPECT_EQ(r["encoded"], json::parse(R"({"map":{"a":1},"u8":[1,2],"buffer":[3],"wired":"wired",
                                           "nested":[{"m":{"b":2}}]})"));
  EXPECT_EQ(r["headers"], "from-page");
  EXPECT_EQ(r["notFound"], json({{"err", "Command nope not found"}}));
  EXPECT_EQ(r["argument"],
            json({{"err", "invalid args `name` for command `args`: command args missing required key name"}}));
  EXPECT_EQ(r["warnings"], 0);
}

TEST(PageBridge, PageWhoseCspBlocksTheSchemeFallsBackOnceForGood) {
  json r = EngineRun{"csp", "/csp"}.run();
  EXPECT_EQ(r["first"], json({{"ok", "message"}}));
  EXPECT_EQ(r["second"], json({{"ok", "message"}}));
  // Raw bytes over the message handler arrive as an array of numbers.
  EXPECT_EQ(r["bytes"], json({{"type", "Array"}, {"bytes", {1, 2, 255}}}));
  EXPECT_EQ(r["headers"], "by-message");
  EXPECT_EQ(r["bridgeWarnings"], 1);
  EXPECT_EQ(r["violations"], 1) << "later calls must not try the scheme again";
}

TEST(PageBridge, WrongInvokeKeyNeverSettlesAndWritesOneLinePerCall) {
  ::testing::internal::CaptureStderr();
  json r = EngineRun{"wrongKey"}.run();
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

TEST(PageBridge, EmptyJsonBodyIsAnEmptyObjectAndTextPlainIsRefused) {
  json r = EngineRun{"rawRequests"}.run();
  EXPECT_EQ(r["empty"], json({{"status", 200}, {"type", "application/json"}, {"responseStatus", "ok"}, {"body", "{}"}}));
  EXPECT_EQ(r["plain"], json({{"status", 500},
                              {"type", "text/plain"},
                              {"responseStatus", nullptr},
                              {"body", "content type text/plain is not implemented"}}));
}

TEST(PageBridge, LargeChannelMessageIsFetchedOnce) {
  json r = EngineRun{"channel"}.run();
  EXPECT_EQ(r["messages"], json::parse(R"([{"index":0,"type":"string","size":9000},
                                            {"index":1,"type":"ArrayBuffer","size":2000},
                                            {"index":2,"type":"string","size":5},
                                            {"end":true,"index":3}])"));
  EXPECT_EQ(r["again"], json({{"err", "data not found"}}));
  EXPECT_EQ(r["errors"], json::array());
}

TEST(PageBridge, EventsReachOnlyTheirListeners) {
  json r = EngineRun{"events"}.run();
  json id = r["anyId"];
  EXPECT_EQ(r["heard"]["any"], json::array({json({{"event", "ping"}, {"payload", {{"n", 1}}}, {"id", id}}),
                                            json({{"event", "ping"}, {"payload", 2}, {"id", id}})}));
  ASSERT_EQ(r["heard"]["other"].size(), 1u) << r.dump();  // the plain emit reaches every target
  EXPECT_EQ(r["heard"]["other"][0]["payload"], json({{"n", 1}}));
  EXPECT_EQ(r["heard"]["pong"], json::array());
  EXPECT_EQ(r["released"], true);
  EXPECT_EQ(r["bad"], json({{"err", "invalid args `event` for command `listen`: Event name must include only "
                                    "alphanumeric characters, `-`, `/`, `:` and `_`."}}));
}

TEST(PageBridge, ReloadStartsFromNothing) {
  json r = EngineRun{"reload"}.run();
  EXPECT_EQ(r, json({{"callbacks", 0}, {"registry", 0}, {"warnings", 0}, {"reloaded", true}}));
}

TEST(PageBridge, BridgeObjectIsReadOnlyAndHidesTheKey) {
  json r = EngineRun{"shape"}.run();
  EXPECT_EQ(r["flag"], true);
  EXPECT_EQ(r["flagReadOnly"], true);
  EXPECT_EQ(r["readOnly"], json({"invoke", "transformCallback", "unregisterCallback", "runCallback", "callbacks",
                                 "convertFileSrc", "ipc", "postMessage", "metadata", "plugins", "pattern"}));
  EXPECT_EQ(r["metadata"], json::parse(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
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

}  // namespace
}  // namespace bridge::testing
