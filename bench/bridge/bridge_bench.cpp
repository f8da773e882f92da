// Bridge throughput in the real engine, each figure beside its baseline from the same run:
// the bare custom-scheme fetch answered by a handler that does nothing, and the bare
// message-handler round trip. Run under a display: xvfb-run -a bridge_bench

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/call.h"
#include "bridge/channel.h"
#include "bridge/names.h"
#include "platform/gtk/backend.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/page/fixture_server.h"

namespace {

using nlohmann::json;

class AllowAll final : public bridge::acl::AccessPolicy {
 public:
  bridge::acl::CallOrigin call_origin(const base::url::Url& url) const override {
    return {bridge::acl::CallOrigin::Kind::Remote, url};
  }
  std::optional<bridge::acl::Scopes> check(const bridge::acl::AccessQuery&) const override {
    return bridge::acl::Scopes{};
  }
};

constexpr const char* kIdentifier = "com.quorvane.desktop.bridge-bench";

// A figure of /proc/self/status given in kB, in bytes.
double status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) * 1024;
  return 0;
}

// Watches the main loop through a 1 ms timer until `done` holds, then hands `then` the
// longest time between two of its turns, in ms: what a user waits for the program to react.
void watch_loop(std::function<bool()> done, std::function<void(double)> then) {
  struct Watch {
    std::function<bool()> done;
    std::function<void(double)> then;
    gint64 last = g_get_monotonic_time();
    gint64 longest = 0;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 1,
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        const gint64 now = g_get_monotonic_time();
        watch->longest = std::max(watch->longest, now - watch->last);
        watch->last = now;
        if (!watch->done()) return G_SOURCE_CONTINUE;
        watch->then(static_cast<double>(watch->longest) / 1000);
        return G_SOURCE_REMOVE;
      },
      new Watch{std::move(done), std::move(then)},
      [](gpointer data) { delete static_cast<Watch*>(data); });
}

// Whether a whole picture is in one of the page trays' folders of the program's runtime folder.
bool tray_picture_written(const std::string& identifier) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::path(g_get_user_runtime_dir()) / identifier;
  for (const auto& folder : std::filesystem::directory_iterator(program, error))
    for (const auto& file : std::filesystem::directory_iterator(folder.path(), error))
      if (int w = 0, h = 0; gdk_pixbuf_get_file_info(file.path().c_str(), &w, &h) != nullptr)
        return true;
  return false;
}

// The main loop while a page's tray takes a 2048 x 2048 picture, whose scaling and writing
// are off the loop, beside the same loop left alone for as long; then the program ends.
void measure_tray_picture(platform::App& app, const std::string& identifier, json& result) {
  const gint64 start = g_get_monotonic_time();
  watch_loop([start] { return g_get_monotonic_time() - start > 500'000; },
             [&app, identifier, &result](double idle) {
               result["trayIdleLoopMs"] = idle;
               auto tray = std::make_shared<std::shared_ptr<platform::PageTray>>();
               auto settings = std::make_shared<platform::PageTraySpec>();
               settings->icon =
                   platform::Image::from_rgba(std::vector<std::uint8_t>(std::size_t{2048} * 2048 * 4,
                                                                        90),
                                              2048, 2048)
                       .value();
               const gint64 asked = g_get_monotonic_time();
               bool first = true;
               watch_loop(
                   [&app, identifier, tray, settings, first]() mutable {
                     // Asked inside the watch, so that the call's own time on the loop counts.
                     if (std::exchange(first, false)) {
                       auto made = app.create_tray(std::move(*settings), [](const std::string&) {});
                       if (!made.has_value()) return true;
                       *tray = std::move(made).value();
                       return false;
                     }
                     return tray_picture_written(identifier);
                   },
                   [&app, &result, tray, asked](double busy) {
                     result["trayLoopMs"] = busy;
                     result["trayWrittenMs"] =
                         static_cast<double>(g_get_monotonic_time() - asked) / 1000;
                     tray->reset();
                     (void)app.request_exit(0);
                   });
             });
}

class BenchModule final : public bridge::Module {
 public:
  BenchModule()
      : Module("bench",
               {
                   {"small",
                    bridge::Execution::Immediate,
                    {},
                    [](bridge::Invocation i) { i.reply_json(std::get<json>(i.payload)); }},
                   // The same for a command that passes its payload on as it came.
                   {"echo",
                    bridge::Execution::Immediate,
                    {},
                    [](bridge::Invocation i) {
                      i.reply(bridge::Reply::json_text(
                          std::move(std::get<bridge::JsonText>(i.payload).text)));
                    },
                    bridge::PayloadForm::Text},
                   // `count` JSON strings of `size` bytes each over the channel, from a worker.
                   {"stream",
                    bridge::Execution::Task,
                    {{"channel", bridge::ArgType::String},
                     {"count", bridge::ArgType::Unsigned32},
                     {"size", bridge::ArgType::Unsigned32}},
                    [](bridge::Invocation i) {
                      auto id = bridge::Channel::parse_argument(i.args.get<std::string>("channel"));
                      if (!id) return (void)i.reply_error("not a channel");
                      {
                        bridge::Channel channel(*id, i.webview_label, *i.context);
                        const json message = std::string(i.args.get<std::uint32_t>("size") - 2, 'x');
                        for (std::uint32_t n = 0; n < i.args.get<std::uint32_t>("count"); ++n)
                          if (!channel.send(message).has_value()) return (void)i.reply_error("not sent");
                      }
                      i.reply_json(nullptr);
                    }},
                   {"sink",
                    bridge::Execution::Immediate,
                    {},
                    [](bridge::Invocation i) {
                      const auto* bytes = std::get_if<bridge::Bytes>(&i.payload);
                      i.reply_json(bytes ? bytes->size() : 0);
                    }},
                   {"source",
                    bridge::Execution::Immediate,
                    {{"size", bridge::ArgType::Unsigned32}},
                    [](bridge::Invocation i) {
                      i.reply(bridge::Reply::bytes(bridge::Bytes(i.args.get<std::uint32_t>("size"), 7)));
                    }},
                   // The resident memory now and at most since the last reset, in bytes.
                   {"memory",
                    bridge::Execution::Immediate,
                    {},
                    [](bridge::Invocation i) {
                      const json& payload = std::get<json>(i.payload);
                      if (payload.value("reset", false)) {
                        // Memory freed by earlier figures goes back first, so that the
                        // next ones are counted as they would be in a fresh program.
                        malloc_trim(0);
                        std::ofstream("/proc/self/clear_refs") << "5";
                      }
                      i.reply_json({{"rss", status_bytes("VmRSS:")}, {"peak", status_bytes("VmHWM:")}});
                    }},
                   {"report",
                    bridge::Execution::Immediate,
                    {},
                    [this](bridge::Invocation i) {
                      result = std::get<json>(i.payload);
                      i.reply_json(nullptr);
                      if (auto* app = i.context->app()) measure_tray_picture(*app, kIdentifier, result);
                    }},
               }) {}
  json result;
};

// Sends the small call's body back, as the small command does, or the asked-for bytes.
// "/wire" answers as the bridge does a JSON reply, with its headers: the preflight that its
// request headers need, then the reply.
// The preflights the engine asked for, to tell whether the bridge's request headers cost a
// round trip of their own.
int preflights = 0;

platform::SchemeResponse bare_answer(platform::SchemeRequest request) {
  if (request.method == "OPTIONS") ++preflights;
  platform::SchemeResponse response;
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  if (request.url.ends_with("/wire")) {
    response.headers.push_back(
        {"Access-Control-Expose-Headers", std::string(bridge::names::kResponseStatusHeader)});
    if (request.method == "OPTIONS") {
      response.headers.push_back({"Access-Control-Allow-Headers", "*"});
      return response;
    }
    response.headers.push_back({std::string(bridge::names::kResponseStatusHeader), "ok"});
    response.headers.push_back({"Content-Type", "application/json"});
    response.body = std::move(request.body);
    return response;
  }
  if (auto at = request.url.find("size="); at != std::string::npos)
    response.body = std::vector<std::uint8_t>(std::stoul(request.url.substr(at + 5)), 7);
  else if (request.url.ends_with("/small"))
    response.body = std::move(request.body);
  return response;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void row(const char* what, double bridge_figure, double bare, const char* unit) {
  std::printf("%-56s %12.1f %12.1f %s   ratio %.3f\n", what, bridge_figure, bare, unit,
              bridge_figure / bare);
}

// The baselines' message handler: answers at once on the main thread, where the message arrives.
void register_bare_message_handler(platform::AppBuilder& builder, platform::App*& running) {
  builder.register_message_handler("bench", [&running](platform::ScriptMessage message) {
    platform::Webview* webview = running->get_webview(message.webview_label);
    if (webview == nullptr) return;
    if (message.body == "same") {
      (void)webview->evaluate_script("window.__benchSamePong()");
    } else if (message.body.rfind("stream:", 0) == 0) {
      // The channel's bare form: one script per message, from the main thread.
      const auto colon = message.body.find(':', 7);
      const std::size_t count = std::stoul(message.body.substr(7, colon - 7));
      const std::string script = "window.__benchStream(\"" +
                                 std::string(std::stoul(message.body.substr(colon + 1)) - 2, 'x') +
                                 "\")";
      for (std::size_t n = 0; n < count; ++n) (void)webview->evaluate_script(script);
      (void)webview->evaluate_script("window.__benchStreamEnd()");
    } else {
      (void)webview->evaluate_script("window.__benchPong(" + message.body + ")");
    }
  });
}

// One row per figure, each beside its baseline.
void print_report(const json& result) {
  const json& s = result["scheme"];
  const json& m = result["message"];
  std::printf("%-56s %12s %12s\n", "", "bridge", "baseline");
  row("small command, custom scheme, burst of 10000 (calls/s)", s["burstBridge"], s["burstBare"],
      "/s  ");
  row("small command, custom scheme, one at a time (calls/s)", s["smallBridge"], s["smallBare"], "/s  ");
  // The same against the bare transport carrying the bridge's headers: what is left of the
  // ratios above when the engine's cost of the wire format is taken out.
  row("  the same beside bare with the bridge's headers, burst", s["burstBridge"], s["burstWire"],
      "/s  ");
  row("  the same beside bare with the bridge's headers, serial", s["smallBridge"], s["smallWire"],
      "/s  ");
  // The bridge's page scripts alone: the same request sent by a bare fetch to the bridge's
  // scheme. And what the wire format leaves at best, the engine's cost of it on the bare
  // transport: the first two ratios cannot pass these.
  row("  the same beside a bare fetch to its own scheme, burst", s["burstBridge"], s["burstOwn"],
      "/s  ");
  row("  the same beside a bare fetch to its own scheme, serial", s["smallBridge"], s["smallOwn"],
      "/s  ");
  row("  bare with the bridge's headers beside bare, burst", s["burstWire"], s["burstBare"], "/s  ");
  row("  bare with the bridge's headers beside bare, serial", s["smallWire"], s["smallBare"], "/s  ");
  // The page scripts' own time per call, without a transport: the part of the burst's time
  // that is theirs.
  row("  the page scripts alone, no transport, burst (us per call)", s["scriptsBridgeUs"],
      s["scriptsBareUs"], "us  ");
  row("small command, message handler (calls/s)", m["smallBridge"], m["messageBare"], "/s  ");
  for (const char* size : {"1MiB", "16MiB"}) {
    std::string up = std::string("raw upload ") + size + " (MiB/s)";
    std::string down = std::string("raw download ") + size + " (MiB/s)";
    row(up.c_str(), s[std::string("up") + size + "Bridge"], s[std::string("up") + size + "Bare"],
        "MiB/s");
    row(down.c_str(), s[std::string("down") + size + "Bridge"], s[std::string("down") + size + "Bare"],
        "MiB/s");
  }
  // JSON payloads both ways: a command that forwards the text, one that reads it into a
  // document and writes that out again, and an event to the page itself, beside the bare
  // fetch and the bare message.
  for (const auto& [transport, figures] :
       {std::pair{"custom scheme", &s}, std::pair{"message handler", &m}}) {
    for (const char* size : {"64KiB", "1MiB", "16MiB"}) {
      const json& f = *figures;
      const std::string key = std::string("json") + size;
      std::string forward = std::string("JSON ") + size + " echo, forwarded, " + transport + " (MiB/s)";
      std::string document =
          std::string("JSON ") + size + " echo, as a document, " + transport + " (MiB/s)";
      row(forward.c_str(), f[key + "Forward"], f[key + "Bare"], "MiB/s");
      row(document.c_str(), f[key + "Document"], f[key + "Bare"], "MiB/s");
      std::string emitted =
          std::string("JSON ") + size + " emitted to the page's own listener, " + transport + " (MiB/s)";
      row(emitted.c_str(), f[key + "Emitted"], f[key + "Bare"], "MiB/s");
      if (!f.contains(key + "Own")) continue;
      // Where the forwarded figure's cost is: the same command reached by a bare fetch, and
      // the page scripts' writing of the payload into the call beside a plain JSON.stringify.
      row("  the same by a bare fetch to the forwarding command", f[key + "Own"], f[key + "Bare"],
          "MiB/s");
      row("  the page scripts writing it, beside JSON.stringify (ms)", f[key + "WritingMs"],
          f[key + "StringifyMs"], "ms   ");
    }
  }
  // What a raw reply costs the program's memory on the message handler, where its bytes go
  // as script text: the peak above the resident size just before, per byte of the reply.
  std::printf("%-56s %12.1f %12.1f MiB     ratio %.3f\n",
              "raw 16MiB reply, message handler: peak above idle",
              (m["rawPeak"].get<double>() - m["rawIdle"].get<double>()) / (1024 * 1024), 16.0,
              (m["rawPeak"].get<double>() - m["rawIdle"].get<double>()) / (16.0 * 1024 * 1024));
  std::printf("(peak resident %.1f MiB, idle %.1f MiB, after the reply %.1f MiB)\n",
              m["rawPeak"].get<double>() / 1048576, m["rawIdle"].get<double>() / 1048576,
              m["rawAfter"].get<double>() / 1048576);
  for (const char* size : {"512B", "64KiB"}) {
    std::string what = std::string("channel messages of ") + size + " (MiB/s)";
    row(what.c_str(), s[std::string("channel") + size + "Bridge"],
        s[std::string("channel") + size + "Bare"], "MiB/s");
  }
  std::printf("(the channel's baseline: the same bytes in one script per message, sent natively)\n");
  std::printf("(preflights the engine sent for the bare fetches with the bridge's headers: %d)\n",
              preflights);
  // The main loop while a page's tray takes a large picture: scaled and written off the loop.
  std::printf("%-56s %12.1f %12.1f ms      ratio %.3f\n",
              "longest main-loop turn, 2048x2048 tray picture", result["trayLoopMs"].get<double>(),
              result["trayIdleLoopMs"].get<double>(),
              result["trayLoopMs"].get<double>() / result["trayIdleLoopMs"].get<double>());
  std::printf(
      "(its baseline: the same loop left alone for 500 ms; the picture was there %.0f ms after it was asked)\n",
      result["trayWrittenMs"].get<double>());
  std::printf(
      "(bare message round trip on the scheme page: %.1f /s; with one script text for every call: %.1f /s)\n",
      s["messageBare"].get<double>(), m["sameScriptBare"].get<double>());
}

// The native halves of the document echo, outside the engine: reading the payload's text into
// a document and writing the document out, each beside the JSON library's own reader and
// writer. The fastest of seven runs each (the machine's noise only ever adds), on the page's
// payload built the same way.
void print_native_json_report() {
  using Clock = std::chrono::steady_clock;
  // What a run made goes after its time is taken: freeing a document is not part of reading it.
  const auto fastest_ms = [](const auto& work) {
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
      const auto start = Clock::now();
      const auto made = work();
      runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return *std::min_element(runs.begin(), runs.end());
  };
  for (const auto& [size, bytes] :
       {std::pair{"1MiB", std::size_t{1} << 20}, std::pair{"16MiB", std::size_t{16} << 20}}) {
    json records = json::array();
    for (std::size_t i = 0, written = 2; written < bytes; ++i) {
      json record = {{"id", i},
                     {"name", "item number " + std::to_string(i)},
                     {"tags", {"alpha", "beta"}},
                     {"value", static_cast<double>(i) * 0.25},
                     {"ok", true}};
      written += record.dump().size() + 1;
      records.push_back(std::move(record));
    }
    const json document = {{"records", std::move(records)}};
    const std::string text = bridge::to_json_text_in_general(document);
    const double read = fastest_ms([&] { return bridge::parse_json(text); });
    const double read_general = fastest_ms([&] { return bridge::parse_json_in_general(text); });
    const double write = fastest_ms([&] { return bridge::to_json_text(document); });
    const double write_general = fastest_ms([&] { return bridge::to_json_text_in_general(document); });
    const std::string reading =
        std::string("  reading ") + size + " into a document, beside the library's (ms)";
    const std::string writing = std::string("  writing ") + size + " out, beside the library's (ms)";
    row(reading.c_str(), read, read_general, "ms   ");
    row(writing.c_str(), write, write_general, "ms   ");
  }
}

}  // namespace

int main() {
  AllowAll policy;
  auto builder = platform::gtk::make_app_builder();
  auto module = std::make_shared<BenchModule>();
  bridge::Bridge bridge(policy, "bench-invoke-key-000", "localhost");

  // The bridge's own page scripts once more, for the page to time them alone.
  auto scripts = bridge.page_scripts();
  if (!scripts.has_value()) {
    std::fprintf(stderr, "bridge_bench: %s\n", scripts.error().c_str());
    return 1;
  }
  json sources = json::array();
  for (const auto& script : scripts.value()) sources.push_back(script.source);
  const std::string page = read_file(QUORVANE_BRIDGE_BENCH_PAGE);
  bridge::testing::FixtureServer server({
      {"/bench", {page, {}}},
      {"/bench-csp",
       {page, {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'; connect-src 'self'"}}}},
      {"/bench-scripts", {sources.dump(), {}}},
  });
  bridge::testing::add_bridge_modules(bridge);
  bridge.add_module(module);
  if (auto installed = bridge.install(*builder); !installed.has_value()) {
    std::fprintf(stderr, "bridge_bench: %s\n", installed.error().c_str());
    return 1;
  }

  platform::App* running = nullptr;
  builder->register_uri_scheme("benchnop",
                               [](platform::SchemeRequest request, platform::SchemeResponder respond) {
                                 respond(bare_answer(std::move(request)));
                               });
  register_bare_message_handler(*builder, running);
  builder->set_setup([&](platform::App& app) -> base::Result<void, std::string> {
    running = &app;
    bridge.attach(app);
    return {};
  });

  platform::AppConfig config;
  config.product_name = "Quorvane";
  config.identifier = kIdentifier;
  platform::WindowOptions definition;
  definition.label = "main";
  config.windows.push_back({definition, server.url("/bench") + "#scheme"});
  auto ended = builder->run(std::move(config));
  bridge.detach();
  if (!ended.has_value() || ended.value() != 0 || module->result.contains("error")) {
    std::fprintf(stderr, "benchmark failed: %s\n", module->result.dump().c_str());
    return 1;
  }

  print_report(module->result);
  print_native_json_report();
  return 0;
}
