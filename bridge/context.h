#pragma once

// What the bridge offers the commands it runs, on any thread.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/page_loads.h"

namespace platform {
class App;
}

namespace bridge {

class AsyncRuntime;
class ChannelQueue;
struct EventTarget;
struct JsonText;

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
  // Thread-safe. The page load that `webview_label` shows now: a call keeps the one it came
  // from, and what it leaves behind goes to that page load or nowhere. A context whose pages
  // never change has one page load per web view.
  virtual PageLoadId page_load(const std::string& webview_label) const {
    (void)webview_label;
    return 0;
  }
  // Thread-safe. As evaluate(), but dropped when by then the web view shows another page
  // load than `page_load`.
  virtual void evaluate_in(const std::string& webview_label, PageLoadId page_load, std::string script) {
    if (this->page_load(webview_label) == page_load) evaluate(webview_label, std::move(script));
  }
  // Thread-safe. Delivers an event, whose payload is JSON text, to the page listeners that
  // match it.
  virtual void emit(const std::string& event, const EventTarget& target, const JsonText& payload) = 0;
};

}  // namespace bridge
