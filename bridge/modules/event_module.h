#pragma once

// "plugin:event|listen", "unlisten", "emit", "emit_to": page listeners and page-sent events.

#include <memory>

#include "bridge/events.h"
#include "bridge/module.h"

namespace bridge::modules {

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
