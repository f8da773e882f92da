#pragma once

// "plugin:app|...": who the application is, and app-level event listeners of the page.

#include <cstdint>
#include <map>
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

  // Listeners the page holds for an app-level event, by listener id: the page callback that
  // receives the event. Thread-safe.
  std::map<std::uint32_t, std::uint32_t> listeners(std::string_view event) const;

 private:
  void register_listener(const Invocation& invocation);
  void remove_listener(const Invocation& invocation);

  PackageIdentity m_identity;
  mutable std::mutex m_lock;
  std::uint32_t m_next_id = 1;
  std::map<std::string, std::map<std::uint32_t, std::uint32_t>, std::less<>> m_listeners;
};

}  // namespace bridge::modules
