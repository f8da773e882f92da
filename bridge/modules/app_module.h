#pragma once

// "plugin:app|...": who the application is, and app-level event listeners of the page.
//
// The app-level events a page can listen for are those of mobile systems (the system's back
// button): a desktop has none of them, so the listeners are kept (each in the calling
// webview's resource table, so that a new page load drops them) and nothing is delivered to
// them on Linux or macOS.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/module.h"

namespace bridge::modules {

// The version of the shell platform itself, as opposed to the application's own version.
inline constexpr std::string_view kShellRuntimeVersion = "1.0.0";

struct PackageIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

class AppModule final : public Module {
 public:
  explicit AppModule(PackageIdentity identity);

  // Listeners the pages hold for an app-level event, by listener id: the page callback that
  // would receive the event. Those of a page that is gone are not among them. Thread-safe.
  std::map<std::uint32_t, std::uint32_t> listeners(std::string_view event) const;

 private:
  void register_listener(const Invocation& invocation);
  void remove_listener(const Invocation& invocation);

  PackageIdentity m_identity;
  mutable std::mutex m_lock;
  std::uint32_t m_next_id = 1;
  struct Listener {
    std::uint32_t handler = 0;
    std::weak_ptr<const void> alive;  // the webview resource that the page's load releases
    std::string webview_label;
    std::uint32_t rid = 0;
  };
  std::map<std::string, std::map<std::uint32_t, Listener>, std::less<>> m_listeners;
};

}  // namespace bridge::modules
