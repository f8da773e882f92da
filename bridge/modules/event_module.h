#pragma once

// "plugin:event|listen", "unlisten", "emit", "emit_to": page listeners and page-sent events.

#include <memory>
#include <optional>
#include <string>

#include "bridge/events.h"
#include "bridge/module.h"

namespace bridge::modules {

// The checks of the `event` and `target` arguments, for every module that takes them.
std::optional<std::string> check_event_name(const nlohmann::json& value);
std::optional<std::string> check_event_target(const nlohmann::json& value);
inline constexpr Arg kEventNameArg{"event", ArgType::String, Presence::Required, check_event_name};
inline constexpr Arg kEventTargetArg{"target", ArgType::Json, Presence::Required, check_event_target};

class EventModule final : public Module {
 public:
  explicit EventModule(std::shared_ptr<EventRegistry> registry);

  std::vector<platform::PageScript> page_scripts() const override;

 private:
  void listen(const Invocation& invocation);
  void unlisten(const Invocation& invocation);
  void emit(const Invocation& invocation);
  void emit_to(const Invocation& invocation);

  std::shared_ptr<EventRegistry> m_registry;
};

}  // namespace bridge::modules
