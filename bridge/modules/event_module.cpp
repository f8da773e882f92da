#include "bridge/modules/event_module.h"

#include "bridge/page_scripts.h"

namespace bridge::modules {

namespace {

EventTarget target_of(const Invocation& invocation) {
  // The table's check has already read it.
  return parse_event_target(invocation.args.get<nlohmann::json>("target")).value();
}

// The page's own text of it: an event's payload is only passed on, so it is never read into
// a document, which for megabytes costs several times carrying it.
JsonText payload_of(const Invocation& invocation) {
  const auto* payload = invocation.args.find<JsonText>("payload");
  return payload ? *payload : JsonText{"null"};
}

}  // namespace

std::optional<std::string> check_event_name(const nlohmann::json& value) {
  if (is_valid_event_name(value.get_ref<const std::string&>())) return std::nullopt;
  return std::string(kInvalidEventNameText);
}

std::optional<std::string> check_event_target(const nlohmann::json& value) {
  auto target = parse_event_target(value);
  if (target.has_value()) return std::nullopt;
  return target.error();
}

EventModule::EventModule(std::shared_ptr<EventRegistry> registry)
    : Module("event",
             {
                 {"listen",
                  Execution::Task,
                  {kEventNameArg, kEventTargetArg, {"handler", ArgType::Unsigned32}},
                  [this](Invocation i) { listen(i); }},
                 {"unlisten",
                  Execution::Task,
                  {kEventNameArg, {"eventId", ArgType::Unsigned32}},
                  [this](Invocation i) { unlisten(i); }},
                 {"emit",
                  Execution::Task,
                  {kEventNameArg, {"payload", ArgType::Text, Presence::Optional}},
                  [this](Invocation i) { emit(i); },
                  PayloadForm::Text},
                 // The target is read first: a call wrong in both names the target.
                 {"emit_to",
                  Execution::Task,
                  {kEventTargetArg, kEventNameArg, {"payload", ArgType::Text, Presence::Optional}},
                  [this](Invocation i) { emit_to(i); },
                  PayloadForm::Text},
             }),
      m_registry(std::move(registry)) {}

std::vector<platform::PageScript> EventModule::page_scripts() const {
  return {{std::string(page::event_module_script()), platform::FrameScope::MainFrameOnly}};
}

void EventModule::listen(const Invocation& invocation) {
  const auto& event = invocation.args.get<std::string>("event");
  const EventTarget target = target_of(invocation);
  const auto handler = invocation.args.get<std::uint32_t>("handler");
  // Only while the page that asked is shown: a listen still on its way when the page is
  // replaced must not leave a listener that answers for the next one.
  auto id = m_registry->listen(
      event, target, invocation.webview_label,
      [&](std::uint32_t new_id) {
        invocation.context->evaluate_in(invocation.webview_label, invocation.page_load,
                                        listen_script(event, new_id, target, handler));
      },
      [&] { return invocation.page_is_current(); });
  if (!id.has_value()) return (void)invocation.reply_error(id.error());
  invocation.reply_json(id.value());
}

void EventModule::unlisten(const Invocation& invocation) {
  const auto& event = invocation.args.get<std::string>("event");
  const auto id = invocation.args.get<std::uint32_t>("eventId");
  m_registry->unlisten(event, id);
  invocation.context->evaluate_in(invocation.webview_label, invocation.page_load,
                                  unlisten_script(event, id));
  invocation.reply_json(nullptr);
}

void EventModule::emit(const Invocation& invocation) {
  invocation.context->emit(invocation.args.get<std::string>("event"), EventTarget::any(),
                           payload_of(invocation));
  invocation.reply_json(nullptr);
}

void EventModule::emit_to(const Invocation& invocation) {
  invocation.context->emit(invocation.args.get<std::string>("event"), target_of(invocation),
                           payload_of(invocation));
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules
