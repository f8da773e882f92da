#include "bridge/modules/app_module.h"

#include "bridge/events.h"

namespace bridge::modules {

namespace {

base::Result<std::string, ArgumentError> event_name(const Invocation& invocation) {
  auto name = invocation.arg<std::string>("event");
  if (!name.has_value()) return name;
  if (!is_valid_event_name(name.value()))
    return base::Unexpected{argument_error(invocation.command, "event", kInvalidEventNameText)};
  return name;
}

}  // namespace

AppModule::AppModule(PackageIdentity identity) : Module("app"), m_identity(std::move(identity)) {
  add_command("name", Execution::Immediate, [this](Invocation i) { i.reply_json(m_identity.name); });
  add_command("version", Execution::Immediate, [this](Invocation i) { i.reply_json(m_identity.version); });
  add_command("identifier", Execution::Immediate,
              [this](Invocation i) { i.reply_json(m_identity.identifier); });
  add_command("runtime_version", Execution::Immediate,
              [](Invocation i) { i.reply_json(std::string(kShellRuntimeVersion)); });
  // A Linux build does not know which package format (if any) installed it, and reads no
  // environment to guess: no bundle type.
  add_command("bundle_type", Execution::Immediate, [](Invocation i) { i.reply_json(nullptr); });
  add_command("register_listener", Execution::Immediate, [this](Invocation i) { register_listener(i); });
  add_command("remove_listener", Execution::Immediate, [this](Invocation i) { remove_listener(i); });
}

std::map<std::uint32_t, std::uint32_t> AppModule::listeners(std::string_view event) const {
  std::lock_guard lock(m_lock);
  auto it = m_listeners.find(event);
  return it == m_listeners.end() ? std::map<std::uint32_t, std::uint32_t>{} : it->second;
}

void AppModule::register_listener(const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event.has_value()) return (void)invocation.reply_error(event.error().message);
  auto handler = invocation.arg<std::uint32_t>("handler");
  if (!handler.has_value()) return (void)invocation.reply_error(handler.error().message);

  std::uint32_t id = 0;
  {
    std::lock_guard lock(m_lock);
    id = m_next_id++;
    m_listeners[event.value()][id] = handler.value();
  }
  invocation.reply_json(id);
}

void AppModule::remove_listener(const Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event.has_value()) return (void)invocation.reply_error(event.error().message);
  auto id = invocation.arg<std::uint32_t>("id");
  if (!id.has_value()) return (void)invocation.reply_error(id.error().message);

  {
    std::lock_guard lock(m_lock);
    // Removing a listener that is already gone is no error, as with unlisten.
    auto it = m_listeners.find(event.value());
    if (it != m_listeners.end()) {
      it->second.erase(id.value());
      if (it->second.empty()) m_listeners.erase(it);
    }
  }
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules
