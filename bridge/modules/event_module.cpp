#include "bridge/modules/event_module.h"

#include "bridge/page_scripts.h"

namespace bridge::modules {

namespace {

base::Result<std::string, ArgumentError> event_name(const Invocation& invocation) {
  auto name = invocation.arg<std::string>("event");
  if (!name.has_value()) return name;
  if (!is_valid_event_name(name.value()))
    return base::Unexpected{argument_error(invocation.command, "event", kInvalidEventNameText)};
  return name;
}

base::Result<EventTarget, ArgumentError> event_target(const Invocation& invocation) {
  auto json = invocation.arg<nlohmann::json>("target");
  if (!json.has_value()) return base::Unexpected{json.error()};
  auto target = parse_event_target(json.value());
  if (!target.has_value()) return base::Unexpected{argument_error(invocation.command, "target", target.error())};
  return std::move(target).value();
}

}  // namespace

EventModule::EventModule(std::shared_ptr<EventRegistry> registry)
    : Module("event"), m_registry(std::move(registry)) {
  add_command("listen", Execution::Task, [this](Invocation i) { listen(i); });
  add_command("unlisten", Execution::Task, [this](Invocation i) { unlisten(i); });
  add_command("emit", Execution::Task, [this](Invocation i) { emit(i); });
  add_command("emit_to", Execution::Task, [this](Invocation i) { emit_to(i); });
}

std::vector<platform::PageScript> EventModule::page_scripts() const {
  return {{std::string(page::event_module_script()), platform::FrameScope::MainFrameOnly}};
}

void EventModule::listen(const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event.has_value()) return (void)invocation.reply_error(event.error().message);
  auto target = event_target(invocation);
  if (!target.has_value()) return (void)invocation.reply_error(target.error().message);
  auto handler = invocation.arg<std::uint32_t>("handler");
  if (!handler.has_value()) return (void)invocation.reply_error(handler.error().message);

  std::uint32_t id = m_registry->listen(event.value(), target.value(), invocation.webview_label,
                                       [&](std::uint32_t new_id) {
                                         invocation.context->evaluate(
                                             invocation.webview_label,
                                             listen_script(event.value(), new_id, target.value(), handler.value()));
                                       });
  invocation.reply_json(id);
}

void EventModule::unlisten(const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event.has_value()) return (void)invocation.reply_error(event.error().message);
  auto id = invocation.arg<std::uint32_t>("eventId");
  if (!id.has_value()) return (void)invocation.reply_error(id.error().message);

  m_registry->unlisten(event.value(), id.value());
  invocation.context->evaluate(invocation.webview_label, unlisten_script(event.value(), id.value()));
  invocation.reply_json(nullptr);
}

void EventModule::emit(const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event.has_value()) return (void)invocation.reply_error(event.error().message);
  auto payload = invocation.optional_arg<nlohmann::json>("payload");
  if (!payload.has_value()) return (void)invocation.reply_error(payload.error().message);

  invocation.context->emit(event.value(), EventTarget::any(), payload.value().value_or(nullptr));
  invocation.reply_json(nullptr);
}

void EventModule::emit_to(const Invocation& invocation) {
  auto target = event_target(invocation);
  if (!target.has_value()) return (void)invocation.reply_error(target.error().message);
  auto event = event_name(invocation);
  if (!event.has_value()) return (void)invocation.reply_error(event.error().message);
  auto payload = invocation.optional_arg<nlohmann::json>("payload");
  if (!payload.has_value()) return (void)invocation.reply_error(payload.error().message);

  invocation.context->emit(event.value(), target.value(), payload.value().value_or(nullptr));
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules
