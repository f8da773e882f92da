#include "bridge/modules/app_module.h"

#include "bridge/modules/event_module.h"

namespace bridge::modules {

AppModule::AppModule(PackageIdentity identity)
    : Module("app",
             {
                 {"name", Execution::Immediate, {}, [this](Invocation i) { i.reply_json(m_identity.name); }},
                 {"version", Execution::Immediate, {},
                  [this](Invocation i) { i.reply_json(m_identity.version); }},
                 {"identifier", Execution::Immediate, {},
                  [this](Invocation i) { i.reply_json(m_identity.identifier); }},
                 {"runtime_version", Execution::Immediate, {},
                  [](Invocation i) { i.reply_json(std::string(kShellRuntimeVersion)); }},
                 // A Linux build does not know which package format (if any) installed it, and
                 // reads no environment to guess: no bundle type.
                 {"bundle_type", Execution::Immediate, {}, [](Invocation i) { i.reply_json(nullptr); }},
                 {"register_listener",
                  Execution::Immediate,
                  {kEventNameArg, {"handler", ArgType::Unsigned32}},
                  [this](Invocation i) { register_listener(i); }},
                 {"remove_listener",
                  Execution::Immediate,
                  {kEventNameArg, {"id", ArgType::Unsigned32}},
                  [this](Invocation i) { remove_listener(i); }},
             }),
      m_identity(std::move(identity)) {}

std::map<std::uint32_t, std::uint32_t> AppModule::listeners(std::string_view event) const {
  std::lock_guard lock(m_lock);
  auto it = m_listeners.find(event);
  return it == m_listeners.end() ? std::map<std::uint32_t, std::uint32_t>{} : it->second;
}

void AppModule::register_listener(const Invocation& invocation) {
  std::uint32_t id = 0;
  {
    std::lock_guard lock(m_lock);
    id = m_next_id++;
    m_listeners[invocation.args.get<std::string>("event")][id] =
        invocation.args.get<std::uint32_t>("handler");
  }
  invocation.reply_json(id);
}

void AppModule::remove_listener(const Invocation& invocation) {
  {
    std::lock_guard lock(m_lock);
    // Removing a listener that is already gone is no error, as with unlisten.
    auto it = m_listeners.find(invocation.args.get<std::string>("event"));
    if (it != m_listeners.end()) {
      it->second.erase(invocation.args.get<std::uint32_t>("id"));
      if (it->second.empty()) m_listeners.erase(it);
    }
  }
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules
