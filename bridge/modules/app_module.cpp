#include "bridge/modules/app_module.h"

#include <optional>

#include "bridge/modules/event_module.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {
// Holds nothing: its place in the webview's table ties the listener to the page.
struct ListenerResource final : platform::Resource {};
}  // namespace

AppModule::AppModule(PackageIdentity identity)
    : Module("app",
             {
                 {"name",
                  Execution::Immediate,
                  {},
                  [this](Invocation i) { i.reply_json(m_identity.name); }},
                 {"version",
                  Execution::Immediate,
                  {},
                  [this](Invocation i) { i.reply_json(m_identity.version); }},
                 {"identifier",
                  Execution::Immediate,
                  {},
                  [this](Invocation i) { i.reply_json(m_identity.identifier); }},
                 {"runtime_version",
                  Execution::Immediate,
                  {},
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
  std::map<std::uint32_t, std::uint32_t> handlers;
  auto it = m_listeners.find(event);
  if (it == m_listeners.end()) return handlers;
  for (const auto& [id, listener] : it->second)
    if (!listener.alive.expired()) handlers.emplace(id, listener.handler);
  return handlers;
}

void AppModule::register_listener(const Invocation& invocation) {
  platform::App* app = invocation.context->app();
  platform::Webview* webview = app ? app->get_webview(invocation.webview_label) : nullptr;
  if (webview == nullptr) return (void)invocation.reply_error("failed to acquire webview reference");
  auto resource = std::make_shared<ListenerResource>();
  auto added = webview->resources().add(resource);
  if (!added.has_value()) return (void)invocation.reply_error(added.error().message);
  const platform::ResourceId rid = added.value();
  std::uint32_t id = 0;
  {
    std::lock_guard lock(m_lock);
    id = m_next_id++;
    auto& listeners = m_listeners[invocation.args.get<std::string>("event")];
    // Records of pages that are gone go here, so that reloads leave nothing behind.
    std::erase_if(listeners, [](const auto& entry) { return entry.second.alive.expired(); });
    listeners[id] =
        Listener{invocation.args.get<std::uint32_t>("handler"), resource, invocation.webview_label, rid};
  }
  invocation.reply_json(id);
}

void AppModule::remove_listener(const Invocation& invocation) {
  std::optional<Listener> removed;
  {
    std::lock_guard lock(m_lock);
    // Removing a listener that is already gone is no error, as with unlisten.
    auto it = m_listeners.find(invocation.args.get<std::string>("event"));
    if (it != m_listeners.end()) {
      if (auto found = it->second.find(invocation.args.get<std::uint32_t>("id"));
          found != it->second.end()) {
        removed = found->second;
        it->second.erase(found);
      }
      if (it->second.empty()) m_listeners.erase(it);
    }
  }
  // Resource tables belong to the main thread, where the call is delivered.
  if (removed && !removed->alive.expired())
    if (platform::App* app = invocation.context->app())
      if (platform::Webview* webview = app->get_webview(removed->webview_label))
        webview->resources().close(removed->rid);
  invocation.reply_json(nullptr);
}

}  // namespace bridge::modules
