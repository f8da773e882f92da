#pragma once

// What the bridge offers the commands it runs, on any thread.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class App;
}

namespace bridge {

class AsyncRuntime;
class ChannelQueue;
struct EventTarget;

class Context {
 public:
  virtual ~Context() = default;

  // The running application, or null before it is attached and after it is detached.
  // Main thread only.
  virtual platform::App* app() = 0;
  virtual AsyncRuntime& runtime() = 0;
  virtual ChannelQueue& channel_queue() = 0;

  // Thread-safe. Evaluates `script` in the page of that webview, on the main thread, in order
  // of calling. Dropped when there is no such webview.
  virtual void evaluate(const std::string& webview_label, std::string script) = 0;
  // Thread-safe. Hands `json_value` (JSON text) to the page's callback `id` as its callback
  // script would, in order with every script evaluated; values handed over in one turn of
  // the main loop may reach the page in one script.
  virtual void run_callback(const std::string& webview_label, std::uint32_t id, std::string json_value);
  // Thread-safe. Delivers an event to the page listeners that match it.
  virtual void emit(const std::string& event, const EventTarget& target,
                    const nlohmann::json& payload) = 0;
};

}  // namespace bridge
