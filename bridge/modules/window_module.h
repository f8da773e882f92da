#pragma once

// "plugin:window|...": the window queries, focusing, dragging and the maximise toggle.
// Every command takes an optional `label`; absent or empty means the calling window.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/module.h"

namespace bridge::modules {

inline constexpr std::string_view kWindowNotFoundText = "window not found";

class WindowModule final : public Module {
 public:
  WindowModule();

 private:
  using Query = std::function<platform::Result<nlohmann::json>(platform::Window&, const Invocation&)>;
  using Action = std::function<platform::Result<void>(platform::Window&)>;

  // Runs at once on the delivering (main) thread.
  void add_query(std::string command, Query query);
  // Runs as a task that hands the window work to the main thread.
  void add_action(std::string command, Action action);
};

}  // namespace bridge::modules
