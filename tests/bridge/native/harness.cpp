/*
 * Runs a headless application with a Bridge in it and lets tests send calls the way a page would.
 * Constructing a Harness registers the modules, installs the bridge in the backend and routes
 * setup, window and page-load events to it; run then starts the application with one window and
 * gives the test body a controller. Within that body, call posts a request over the custom scheme
 * and splits the answer into status, JSON and response, while request, call_fields and message
 * build calls a test sends itself. The commands of TestModule mostly reflect what dispatch gave
 * them.
 */
#include "tests/bridge/native/harness.h"

#include <gtest/gtest.h>

#include "bridge/modules/base_directories.h"
#include "bridge/modules/channel_module.h"
#include "bridge/modules/event_module.h"
#include "bridge/modules/image_module.h"
#include "bridge/modules/path_module.h"
#include "bridge/modules/resources_module.h"
#include "bridge/modules/tray_module.h"
#include "bridge/names.h"

namespace bridge::testing {

namespace {

// Handler shared by stream and stream_now, so it must work on a worker as well as on the main
// loop. The first failed send ends it with that error, and later messages are not sent.
void stream(Invocation i) {
  auto id = Channel::parse_argument(i.args.get<std::string>("channel"));
  if (!id) return (void)i.reply_error("not a channel");
  {
    // The inner block destroys the channel before the null reply goes out. On a failed send the
    // order is the other way round: the error reply is made while the channel still exists.
    Channel channel(*id, i.webview_label, *i.context);
    // {"bytes": n} sends n raw bytes; anything else goes as JSON.
    for (const auto& message : i.args.get<nlohmann::json>("messages")) {
      // The test is for an object with a `bytes` key, so {"bytes": 3} sends AB AB AB, and such an
      // object cannot itself be sent as JSON.
      auto sent = message.is_object() && message.contains("bytes")
                      ? channel.send_bytes(Bytes(message["bytes"].get<std::size_t>(), 0xAB))
                      : channel.send(message);
      if (!sent.has_value()) return (void)i.reply_error(sent.error());
    }
  }
  i.reply_json(nullptr);
}

}  // namespace

TestModule::TestModule()
    : Module(
          "test",
          {
              {"echo",
               Execution::Immediate,
               {},
               [](Invocation i) {
                 // std::get in the other branch throws if the payload is neither bytes nor parsed
                 // JSON; text payloads go to forward, the one command here that asks for
                 // PayloadForm::Text.
                 if (auto* bytes = std::get_if<Bytes>(&i.payload))
                   i.reply(Reply::bytes(*bytes));
                 else
                   i.reply_json(std::get<nlohmann::json>(i.payload));
               }},
              // Passes its payload on as the page wrote it.
              {"forward",
               Execution::Immediate,
               {},
               [](Invocation i) {
                 // The handler owns its Invocation, so the text can be moved out instead of
                 // copied.
                 if (auto* text = std::get_if<JsonText>(&i.payload))
                   i.reply(Reply::json_text(std::move(text->text)));
                 else
                   i.reply_error("not JSON text");
               },
               PayloadForm::Text},
              {"task",
               Execution::Task,
               {},
               [](Invocation i) {
                 i.reply_json({{"payload", std::get<nlohmann::json>(i.payload)}, {"worker", true}});
               }},
              {"args",
               Execution::Immediate,
               {{"name", ArgType::String}, {"count", ArgType::Unsigned32, Presence::Optional}},
               [](Invocation i) {
                 // find gives null for an absent optional argument. An unsigned count can never be
                 // -1, so the reply tells an omitted count from a count of 0.
                 const auto* count = i.args.find<std::uint32_t>("count");
                 i.reply_json({{"name", i.args.get<std::string>("name")},
                               {"count", count ? nlohmann::json(*count) : nlohmann::json(-1)}});
               }},
              {"scopes", Execution::Immediate, {}, [](Invocation i) { i.reply_json(i.scopes.allow); }},
              {"twice",
               Execution::Immediate,
               {},
               [](Invocation i) {
                 // The two strings differ so that a test can see which reply arrived.
                 i.reply_json("first");
                 i.reply_json("second");
               }},
              {"bytes",
               Execution::Immediate,
               {},
               [](Invocation i) {
                 i.reply(Reply::bytes({1, 2, 255}));
               }},
              // {"count": n}: the bytes 255, 254, ... down, n of them, wrapping.
              {"count_bytes",
               Execution::Immediate,
               {{"count", ArgType::Unsigned32}},
               [](Invocation i) {
                 Bytes bytes(i.args.get<std::uint32_t>("count"));
                 // Index 0 gives 255 and index 255 gives 0; at 256 the unsigned subtraction wraps
                 // and the cast gives 255 again, so the pattern repeats after 256 bytes.
                 for (std::size_t at = 0; at < bytes.size(); ++at)
                   bytes[at] = static_cast<std::uint8_t>(255 - at);
                 i.reply(Reply::bytes(std::move(bytes)));
               }},
              {"silent", Execution::Immediate, {}, [](Invocation) {}},
              {"headers",
               Execution::Immediate,
               {},
               [](Invocation i) {
                 // A missing header is answered with JSON null, which an empty header value cannot
                 // be mistaken for.
                 const auto* header = i.header("X-Test");
                 i.reply_json(header ? nlohmann::json(header->value) : nlohmann::json(nullptr));
               }},
              {"big",
               Execution::Immediate,
               {{"count", ArgType::Unsigned32}},
               [](Invocation i) {
                 // The parentheses select the count-and-value constructor: a count of 3 gives
                 // [7,7,7], where braces would make a list of two numbers.
                 i.reply_json(std::vector<int>(i.args.get<std::uint32_t>("count"), 7));
               }},
              {"stream",
               Execution::Task,
               {{"channel", ArgType::String}, {"messages", ArgType::Array}},
               stream},
              // The same in one turn of the main loop.
              {"stream_now",
               Execution::Immediate,
               {{"channel", ArgType::String}, {"messages", ArgType::Array}},
               stream},
          }) {}

void add_bridge_modules(Bridge& bridge, std::string app_identifier) {
  bridge.add_module(std::make_shared<modules::EventModule>(bridge.event_registry()));
  bridge.add_module(
      std::make_shared<modules::PathModule>(modules::system_directory_sources(app_identifier)));
  bridge.add_module(std::make_shared<modules::ImageModule>());
  bridge.add_module(std::make_shared<modules::ResourcesModule>());
  bridge.add_module(
      std::make_shared<modules::TrayModule>(modules::system_directory_sources(app_identifier),
                                            bridge.menu_followers()));
  bridge.add_module(std::make_shared<modules::ChannelModule>());
}

// The handlers set here capture `this`, so a Harness has to stay where it was built; its declared
// destructor and unique_ptr member already rule out moves and copies.
Harness::Harness(const acl::AccessPolicy& policy, platform::headless::Options options,
                 std::vector<std::shared_ptr<Module>> modules)
    : backend(std::move(options)), bridge(std::make_unique<Bridge>(policy, kKey, "localhost")) {
  add_bridge_modules(*bridge);
  bridge->add_module(module);
  for (auto& added : modules) bridge->add_module(std::move(added));
  // EXPECT is used because the fatal ASSERT macros return from the function and so do not compile
  // in a constructor.
  EXPECT_TRUE(bridge->install(backend).has_value());
  // The App exists for the bridge only once the backend runs its setup, so attaching waits until
  // then.
  backend.set_setup([this](platform::App& app) -> base::Result<void, std::string> {
    bridge->attach(app);
    return {};
  });
  platform::Handlers handlers;
  handlers.window_event = [this](platform::App& app, platform::Window& window,
                                 const platform::WindowEvent& event) {
    // The bridge's result is passed back as the handler's own answer to the backend.
    return bridge->on_window_event(app, window, event);
  };
  handlers.page_load = [this](platform::App&, platform::Webview& webview) {
    bridge->on_page_load(webview);
  };
  backend.set_handlers(std::move(handlers));
}

// Detaches while all members are still alive; afterwards they go in reverse order, the bridge
// before the backend it was installed in.
Harness::~Harness() { bridge->detach(); }

void Harness::run(std::function<void(platform::headless::Controller&)> body) {
  // A failed ASSERT in `body` returns from `body` only, so the exit is still requested and the run
  // ends. Locals captured by reference stay valid because run blocks until then.
  backend.after_setup([body = std::move(body)](platform::headless::Controller& c) {
    body(c);
    (void)c.app().request_exit(0);
  });
  platform::AppConfig config;
  config.product_name = "Quorvane";
  platform::WindowOptions definition;
  // The request, message and call helpers all name this label as their sender.
  definition.label = "main";
  config.windows.push_back({definition, kPageUrl});
  auto ended = backend.run(std::move(config));
  // Must be fatal, since the next line reads the value of a successful run.
  ASSERT_TRUE(ended.has_value()) << ended.error().message;
  EXPECT_EQ(ended.value(), 0);
}

platform::SchemeRequest Harness::request(std::string identifier, std::string body,
                                         std::string content_type) const {
  platform::SchemeRequest request;
  request.webview_label = "main";
  request.method = "POST";
  request.url = "ipc://localhost/" + identifier;
  // An empty content_type leaves the header out altogether, for tests of a request without one.
  if (!content_type.empty()) request.headers.push_back({"Content-Type", content_type});
  request.headers.push_back({std::string(names::kCallbackHeader), "1"});
  request.headers.push_back({std::string(names::kErrorHeader), "2"});
  request.headers.push_back({std::string(names::kInvokeKeyHeader), kKey});
  request.headers.push_back({"Origin", kOrigin});
  request.body = std::string(body.begin(), body.end());
  return request;
}

// Carries the same callback ids and key as request puts in headers, so one call can be tried over
// both transports.
nlohmann::json Harness::call_fields(std::string identifier, nlohmann::json payload) const {
  return {{"cmd", identifier},
          {"callback", 1},
          {"error", 2},
          {"payload", std::move(payload)},
          {"options", {{"customProtocolIpcBlocked", true}}},
          {std::string(names::kInvokeKeyField), kKey}};
}

platform::ScriptMessage Harness::message(const nlohmann::json& fields) const {
  return {"main", kPageUrl, fields.dump()};
}

std::vector<std::string> Harness::scripts_with(platform::headless::Controller& c,
                                               std::string_view needle) const {
  std::vector<std::string> found;
  // An empty needle matches at position 0 and therefore returns every script.
  for (auto& script : c.evaluated_scripts("main"))
    if (script.find(needle) != std::string::npos) found.push_back(script);
  return found;
}

std::string body_text(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

std::string header_value(const platform::SchemeResponse& response, std::string_view name) {
  const auto* header = find_header(response.headers, name);
  // The marker separates a missing header from an empty one; an Answer whose response lacks the
  // status header thus has "<absent>" as status, not "".
  return header ? header->value : std::string("<absent>");
}

namespace {

Answer call_with_body(platform::headless::Controller& c, const std::string& identifier,
                      std::string_view body, std::string content_type) {
  platform::SchemeRequest request;
  request.webview_label = "main";
  request.method = "POST";
  request.url = "ipc://localhost/" + identifier;
  request.headers = {{"Content-Type", std::move(content_type)},
                     {std::string(names::kCallbackHeader), "1"},
                     {std::string(names::kErrorHeader), "2"},
                     {std::string(names::kInvokeKeyHeader), kKey},
                     {"Origin", kOrigin}};
  request.body = std::string(body.begin(), body.end());
  auto r = c.fetch("ipc", std::move(request));
  EXPECT_TRUE(r.has_value()) << identifier << ": " << r.error().message;
  // Returns an empty status after recording the failure, so a caller that compares it with "ok"
  // stops there.
  if (!r.has_value()) return {};
  // Braced initialisers run left to right, so status and body are read before the response is
  // moved; keep that order. With exceptions off, a body that is not JSON yields a discarded value
  // instead of a throw.
  return {header_value(r.value(), names::kResponseStatusHeader),
          nlohmann::json::parse(body_text(r.value()), nullptr, false), std::move(r).value()};
}

}  // namespace

Answer call(platform::headless::Controller& c, const std::string& identifier,
            const nlohmann::json& args) {
  return call_with_body(c, identifier, args.dump(), "application/json");
}

Answer call(platform::headless::Controller& c, const std::string& identifier, const Bytes& bytes) {
  // The view carries an explicit length, so zero bytes survive, and the data is copied into the
  // request before this returns.
  return call_with_body(c, identifier,
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        "application/octet-stream");
}

}  // namespace bridge::testing
