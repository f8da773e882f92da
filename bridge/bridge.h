#pragma once

// The command bridge's native side: receives calls on the ipc scheme and the ipc message
// handler, has them checked and dispatched, and carries replies, channel messages and
// events back to the page.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/acl/access_policy.h"
#include "bridge/async_runtime.h"
#include "bridge/callback_batch.h"
#include "bridge/channel.h"
#include "bridge/context.h"
#include "bridge/dispatch.h"
#include "bridge/events.h"
#include "bridge/menu_followers.h"
#include "bridge/module.h"
#include "bridge/page_loads.h"
#include "platform/app.h"

namespace bridge {

struct Labels {
  std::string window = "main";
  std::string webview = "main";
};

// Wrong-key scheme requests are held unanswered, since an answer would settle the page's
// promise; a page that floods the bridge with them must not hold memory without end, so past
// this many the oldest is let go (which the engine answers as a failed request).
inline constexpr std::size_t kMaxHeldRequests = 1024;

class Bridge final : public Context {
 public:
  // `policy` must outlive the bridge. `invoke_key` is the run's key, drawn by the shell.
  Bridge(const acl::AccessPolicy& policy, std::string invoke_key, std::string loopback_host,
         Labels labels = {});
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A module whose commands the page may call. The bridge has no module of its own: it
  // dispatches to the modules it is given here and to no other. A module goes to the bridge,
  // not to the builder, which gets it from install(). The event module is given
  // event_registry(), so that what it listens for is what the bridge delivers.
  void add_module(std::shared_ptr<Module> module);

  // Registers the ipc scheme, the ipc message handler, the bridge's four page scripts (flag
  // and object, transport, metadata, core), and the added modules as the builder's
  // services, for their page scripts. Call it before any other add_page_script, so that the
  // bridge's scripts come first in every page, and after add_module. Fails, registering
  // nothing, when an embedded page script does not fill.
  base::Result<void, std::string> install(platform::AppBuilder& builder);

  // The modules calls are dispatched to, in the order they were added.
  const std::vector<std::shared_ptr<Module>>& modules() const { return m_modules; }

  // The application the calls are answered in. Main thread; before the first page loads
  // (the setup hook is the place). Until then requests find no webview.
  void attach(platform::App& app);
  // After the event loop has ended: later replies and scripts are dropped.
  void detach();

  // For Handlers::window_event: emits the window event to the page under the event-name
  // prefix. A close request is prevented while the page listens for it.
  platform::CloseDecision on_window_event(platform::App& app, platform::Window& window,
                                          const platform::WindowEvent& event);

  // For Handlers::page_load (the main frame committed a new document): the previous page
  // load ends, and its listeners, the requests held for it and what it was sent and never
  // fetched go with it.
  void on_page_load(platform::Webview& webview);

  base::Result<std::vector<platform::PageScript>, std::string> page_scripts() const;

  // The page of `webview_label` died with its content process: its page load ends as at a
  // navigation, so that nothing of it reaches the page loaded next. (What the page created
  // lives in the web view's resources, which the platform releases itself.)
  void forget_page(const std::string& webview_label);

  // The transports, as the backend calls them (main thread).
  void handle_scheme_request(platform::SchemeRequest request, platform::SchemeResponder respond);
  void handle_script_message(platform::ScriptMessage message);

  const std::shared_ptr<EventRegistry>& event_registry() const { return m_events; }
  // For the modules that change page-built menus and those that show them (the menu and
  // tray modules), given at construction.
  const std::shared_ptr<MenuFollowers>& menu_followers() const { return m_menu_followers; }

  // Context
  platform::App* app() override;
  AsyncRuntime& runtime() override { return m_runtime; }
  ChannelQueue& channel_queue() override { return m_channels; }
  void evaluate(const std::string& webview_label, std::string script) override;
  void run_callback(const std::string& webview_label, std::uint32_t id, std::string json_value) override;
  PageLoadId page_load(const std::string& webview_label) const override;
  void evaluate_in(const std::string& webview_label, PageLoadId page_load, std::string script) override;
  void emit(const std::string& event, const EventTarget& target, const JsonText& payload) override;

 private:
  // Runs `deliver` on the webview of `webview_label` on the main thread, in the order of
  // every script and reply handed to the page.
  void run_in_page(const std::string& webview_label, std::function<void(platform::Webview&)> deliver);
  // The same, always through the main loop's queue.
  void post_to_page(platform::App& running, const std::string& webview_label,
                    std::function<void(platform::Webview&)> deliver);
  // Ends the page load `webview_label` shows and lets go of what the bridge holds for it.
  void end_page_load(const std::string& webview_label);

  std::string m_loopback_host;
  Labels m_labels;
  std::string m_invoke_key;
  ChannelQueue m_channels;
  std::shared_ptr<EventRegistry> m_events = std::make_shared<EventRegistry>();
  std::shared_ptr<MenuFollowers> m_menu_followers = std::make_shared<MenuFollowers>();
  // Shared with the scripts posted for a page load, which may outlive the bridge in a queue.
  std::shared_ptr<PageLoads> m_page_loads = std::make_shared<PageLoads>();
  Dispatcher m_dispatcher;
  std::vector<std::shared_ptr<Module>> m_modules;

  mutable std::mutex m_app_lock;
  platform::App* m_app = nullptr;

  // Scripts posted to the main thread and not yet handed to the webview. Shared with the
  // posted tasks, which may outlive the bridge in a queue that is never run.
  std::shared_ptr<std::atomic<int>> m_queued_scripts = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<CallbackBatches> m_callback_batches = std::make_shared<CallbackBatches>();

  // Scheme requests dropped for a wrong invoke key. Answering them in any way would settle
  // the page's promise, so they are held unanswered; the oldest go when there are too many.
  std::mutex m_held_lock;
  struct HeldRequest {
    std::string webview_label;
    platform::SchemeResponder respond;
  };
  std::deque<HeldRequest> m_held;

  // Last, so that it is joined first: tasks still running reach everything above.
  AsyncRuntime m_runtime;
};

// The event name under which a window event reaches the page, "quorvane://" + kebab case.
std::string window_event_name(const platform::WindowEvent& event);
nlohmann::json window_event_payload(const platform::WindowEvent& event);

}  // namespace bridge
