#pragma once

// A bridge context without an application, for fuzzing the path from untrusted bytes to
// the commands: scripts are built but go nowhere.

#include <cstddef>
#include <string_view>

#include "bridge/arguments.h"
#include "bridge/async_runtime.h"
#include "bridge/call.h"
#include "bridge/channel.h"
#include "bridge/context.h"
#include "bridge/dispatch.h"
#include "bridge/events.h"
#include "bridge/modules/channel_module.h"
#include "bridge/modules/event_module.h"
#include "bridge/modules/path_module.h"
#include "bridge/modules/resources_module.h"

namespace bridge::fuzz {

// The fast JSON reader against the general one, at the message's depth limit and at a small
// one that deep texts cross: the same document or the same error, and check_json agreeing.
inline void compare_json_readers(std::string_view text) {
  for (std::size_t depth : {bridge::kMaxJsonDepth, std::size_t{3}}) {
    auto fast = bridge::parse_json(text, depth);
    auto general = bridge::parse_json_in_general(text, depth);
    auto checked = bridge::check_json(text, depth);
    if (fast.has_value() != general.has_value() || checked.has_value() != general.has_value())
      __builtin_trap();
    if (fast.has_value()) {
      // Equal as values, and written out alike (numbers keep their kind).
      if (fast.value() != general.value() ||
          bridge::to_json_text(fast.value()) != bridge::to_json_text_in_general(general.value()))
        __builtin_trap();
    } else if (fast.error() != general.error() || checked.error() != general.error()) {
      __builtin_trap();
    }
  }
}

// The fast JSON writer against the general one on the input's bytes as they are, which need
// not be UTF-8, as a string and as a name.
inline void compare_json_writers(std::string_view bytes) {
  const std::string text(bytes);
  for (const nlohmann::json& value : {nlohmann::json(text), nlohmann::json{{text, {text, 1.5}}}}) {
    if (bridge::to_json_text(value) != bridge::to_json_text_in_general(value)) __builtin_trap();
  }
}

// Arguments read from a valid text against those read from its whole document: the same
// values or the same error, a Text argument the same value written either way.
inline void compare_argument_readers(std::string_view text) {
  static const std::vector<Arg> args = {
      {"event", ArgType::String, Presence::Optional},
      {"handler", ArgType::Unsigned32, Presence::Optional},
      {"target", ArgType::Json, Presence::Optional},
      {"payload", ArgType::Text, Presence::Optional},
  };
  auto document = bridge::parse_json_in_general(text);
  if (!document.has_value()) return;
  auto from_text = bridge::decode_arguments("cmd", args, JsonText{std::string(text)});
  auto from_document = bridge::decode_arguments("cmd", args, Payload(std::move(document).value()));
  if (from_text.has_value() != from_document.has_value()) __builtin_trap();
  if (!from_text.has_value()) {
    if (!(from_text.error() == from_document.error())) __builtin_trap();
    return;
  }
  const auto& a = from_text.value();
  const auto& b = from_document.value();
  const auto same = [](const auto* x, const auto* y) {
    return (x == nullptr) == (y == nullptr) && (!x || *x == *y);
  };
  if (!same(a.find<std::string>("event"), b.find<std::string>("event")) ||
      !same(a.find<std::uint32_t>("handler"), b.find<std::uint32_t>("handler")) ||
      !same(a.find<nlohmann::json>("target"), b.find<nlohmann::json>("target")))
    __builtin_trap();
  const auto* payload = a.find<JsonText>("payload");
  const auto* document_payload = b.find<JsonText>("payload");
  if ((payload == nullptr) != (document_payload == nullptr)) __builtin_trap();
  if (payload == nullptr) return;
  auto value = bridge::parse_json(payload->text);
  if (!value.has_value() || value.value() != bridge::parse_json(document_payload->text).value())
    __builtin_trap();
}

inline constexpr const char* kKey = "fuzz-invoke-key-0123";

class AllowAll final : public acl::AccessPolicy {
 public:
  acl::CallOrigin call_origin(const base::url::Url& url) const override {
    return {acl::CallOrigin::Kind::Remote, url};
  }
  std::optional<acl::Scopes> check(const acl::AccessQuery&) const override { return acl::Scopes{}; }
};

class FuzzContext final : public Context {
 public:
  platform::App* app() override { return nullptr; }
  AsyncRuntime& runtime() override { return m_runtime; }
  ChannelQueue& channel_queue() override { return m_queue; }
  void evaluate(const std::string&, std::string script) override { m_bytes += script.size(); }
  void emit(const std::string& event, const EventTarget& target, const JsonText& payload) override {
    for (const auto& [webview, ids] : m_events->matching(event, target))
      evaluate(webview, delivery_script(event, payload.text, ids));
  }
  std::shared_ptr<EventRegistry> events() { return m_events; }

 private:
  std::shared_ptr<EventRegistry> m_events = std::make_shared<EventRegistry>();
  ChannelQueue m_queue;
  std::size_t m_bytes = 0;
  AsyncRuntime m_runtime{1};
};

inline FuzzContext& context() {
  static FuzzContext* c = new FuzzContext;
  return *c;
}

// One process-wide dispatcher with the bridge's own modules. Listeners are dropped after each
// input so that a long run does not grow without bound.
inline Dispatcher& dispatcher() {
  static AllowAll policy;
  static FuzzContext& context = fuzz::context();
  static Dispatcher* d = [] {
    auto* made = new Dispatcher(policy, kKey, context);
    made->add_module(std::make_shared<modules::EventModule>(context.events()));
    made->add_module(std::make_shared<modules::PathModule>());
    made->add_module(std::make_shared<modules::ResourcesModule>());
    made->add_module(std::make_shared<modules::ChannelModule>());
    return made;
  }();
  return *d;
}

}  // namespace bridge::fuzz
