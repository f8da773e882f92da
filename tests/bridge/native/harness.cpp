#include "tests/bridge/native/harness.h"

#include <gtest/gtest.h>

#include "bridge/names.h"

namespace bridge::testing {

TestModule::TestModule() : Module("test") {
  add_command("echo", Execution::Immediate, [](Invocation i) {
    if (auto* bytes = std::get_if<Bytes>(&i.payload)) i.reply(Reply::bytes(*bytes));
    else i.reply_json(std::get<nlohmann::json>(i.payload));
  });
  add_command("task", Execution::Task, [](Invocation i) {
    i.reply_json({{"payload", std::get<nlohmann::json>(i.payload)}, {"worker", true}});
  });
  add_command("args", Execution::Immediate, [](Invocation i) {
    auto name = i.arg<std::string>("name");
    if (!name.has_value()) return (void)i.reply_error(name.error().message);
    auto count = i.optional_arg<int>("count");
    if (!count.has_value()) return (void)i.reply_error(count.error().message);
    i.reply_json({{"name", name.value()}, {"count", count.value().value_or(-1)}});
  });
  add_command("scopes", Execution::Immediate, [](Invocation i) { i.reply_json(i.scopes.allow); });
  add_command("twice", Execution::Immediate, [](Invocation i) {
    i.reply_json("first");
    i.reply_json("second");
  });
  add_command("bytes", Execution::Immediate, [](Invocation i) { i.reply(Reply::bytes({1, 2, 255})); });
  add_command("silent", Execution::Immediate, [](Invocation) {});
  add_command("headers", Execution::Immediate, [](Invocation i) {
    const auto* header = i.header("X-Test");
    i.reply_json(header ? nlohmann::json(header->value) : nlohmann::json(nullptr));
  });
  add_command("big", Execution::Immediate, [](Invocation i) {
    auto count = i.arg<int>("count");
    if (!count.has_value()) return (void)i.reply_error(count.error().message);
    i.reply_json(std::vector<int>(static_cast<std::size_t>(count.value()), 7));
  });
  add_command("stream", Execution::Task, [](Invocation i) {
    auto channel_text = i.arg<std::string>("channel");
    if (!channel_text.has_value()) return (void)i.reply_error(channel_text.error().message);
    auto id = Channel::parse_argument(channel_text.value());
    if (!id) return (void)i.reply_error("not a channel");
    auto messages = i.arg<std::vector<nlohmann::json>>("messages");
    if (!messages.has_value()) return (void)i.reply_error(messages.error().message);
    {
      Channel channel(*id, i.webview_label, *i.context);
      // {"bytes": n} sends n raw bytes; anything else goes as JSON.
      for (const auto& message : messages.value()) {
        if (message.is_object() && message.contains("bytes"))
          channel.send_bytes(Bytes(message["bytes"].get<std::size_t>(), 0xAB));
        else
          channel.send(message);
      }
    }
    i.reply_json(nullptr);
  });
}

Harness::Harness(const acl::AccessPolicy& policy, platform::headless::Options options)
    : backend(std::move(options)),
      bridge(std::make_unique<Bridge>(policy, kKey, "localhost")) {
  backend.register_service(module);
  bridge->install(backend);
  backend.set_setup([this](platform::App& app) -> base::Result<void, std::string> {
    bridge->attach(app);
    return {};
  });
  platform::Handlers handlers;
  handlers.window_event = [this](platform::App& app, platform::Window& window,
                                 const platform::WindowEvent& event) {
    return bridge->on_window_event(app, window, event);
  };
  backend.set_handlers(std::move(handlers));
}

Harness::~Harness() { bridge->detach(); }

void Harness::run(std::function<void(platform::headless::Controller&)> body) {
  backend.after_setup([body = std::move(body)](platform::headless::Controller& c) {
    body(c);
    (void)c.app().request_exit(0);
  });
  platform::AppConfig config;
  config.product_name = "Quorvane";
  platform::WindowOptions definition;
  definition.label = "main";
  config.windows.push_back({definition, kPageUrl});
  auto ended = backend.run(std::move(config));
  ASSERT_TRUE(ended.has_value()) << ended.error().message;
  EXPECT_EQ(ended.value(), 0);
}

platform::SchemeRequest Harness::request(std::string identifier, std::string body,
                                         std::string content_type) const {
  platform::SchemeRequest request;
  request.webview_label = "main";
  request.method = "POST";
  request.url = "ipc://localhost/" + identifier;
  if (!content_type.empty()) request.headers.push_back({"Content-Type", content_type});
  request.headers.push_back({std::string(names::kCallbackHeader), "1"});
  request.headers.push_back({std::string(names::kErrorHeader), "2"});
  request.headers.push_back({std::string(names::kInvokeKeyHeader), kKey});
  request.headers.push_back({"Origin", kOrigin});
  request.body.assign(body.begin(), body.end());
  return request;
}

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
  for (auto& script : c.evaluated_scripts("main"))
    if (script.find(needle) != std::string::npos) found.push_back(script);
  return found;
}

std::string body_text(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

std::string header_value(const platform::SchemeResponse& response, std::string_view name) {
  const auto* header = find_header(response.headers, name);
  return header ? header->value : std::string("<absent>");
}

}  // namespace bridge::testing
