#pragma once

// The GTK application: one GLib main loop on the main thread, one web context with a
// persistent website data store, the windows, the menu bar, tray icons and the exit path.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/native_menu.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/window_impl.h"

namespace platform::gtk {

// Tasks for the main thread, run in order of posting from one idle source on the GLib main
// context. Once closed it takes nothing more, and what it still holds is destroyed unrun.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  explicit MainQueue(GMainContext* context);
  ~MainQueue();
  bool post(std::function<void()> task);
  void close();

 private:
  static gboolean dispatch(gpointer data);

  GMainContext* m_context;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  bool m_open = true;
  bool m_scheduled = false;
};

// What the builder hands to the application it runs.
struct BuilderParts {
  std::vector<std::shared_ptr<ServiceModule>> services;
  std::vector<PageScript> page_scripts;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  std::vector<std::pair<std::string, MessageHandler>> message_handlers;
  SetupHook setup;
  Handlers handlers;
};

class AppImpl final : public App {
 public:
  AppImpl(BuilderParts parts, AppConfig config);
  ~AppImpl() override;

  base::Result<int, RunError> run();

  Window* get_window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Webview* get_webview(std::string_view label) override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<void> build_tray(TrayIconSpec tray) override;
  void on_menu_event(MenuEventHandler handler) override;
  Result<void> set_menu(MenuBar menu) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  Result<void> request_exit(int status) override;
  void cleanup_before_exit() override;
  void exit_process(int status) override;
  ResourceTable& resources() override { return m_resources; }

  // For windows and web views.
  const Handlers& handlers() const { return m_parts.handlers; }
  const std::vector<std::shared_ptr<ServiceModule>>& services() const { return m_parts.services; }
  const std::vector<std::pair<std::string, MessageHandler>>& message_handlers() const {
    return m_parts.message_handlers;
  }
  const std::optional<AppConfig>& config() const { return m_config; }
  void window_destroyed(WindowImpl* window);
  WebviewImpl* webview_of(WebKitWebView* view) const;
  // A predefined menu item's system action, for `window` or, from an app-wide menu, for the
  // active window.
  void perform(const PredefinedItem& item, WindowImpl* window);
  bool ending() const { return m_ending; }

 private:
  Result<void> create_windows();
  Result<WebKitWebContext*> context_for(const WindowDefinition& definition);
  GObjectPtr<WebKitUserContentManager> make_content_manager() const;
  std::shared_ptr<const MenuCallbacks> menu_callbacks(WindowImpl* window);
  void install_window_menu_bar(WindowImpl& window);
  void show_about(const PredefinedItem& item, WindowImpl* window);
  WindowImpl* active_window();
  void stop(int status);

  BuilderParts m_parts;
  std::optional<AppConfig> m_config;
  std::thread::id m_main_thread;
  std::shared_ptr<MainQueue> m_queue;
  GMainLoop* m_loop = nullptr;
  int m_status = 0;
  std::optional<RunError> m_error;
  bool m_ending = false;
  bool m_cleaned = false;

  // One context per kind of data store: the persistent one named by the identifier, and
  // the ephemeral one for incognito windows.
  std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
  std::vector<std::unique_ptr<WindowImpl>> m_windows;
  std::vector<std::unique_ptr<WindowImpl>> m_graveyard;
  std::vector<MenuEventHandler> m_menu_handlers;
  std::optional<MenuBar> m_menu_bar;
  std::vector<std::unique_ptr<TrayIcon>> m_trays;
  unsigned m_tray_count = 0;
  ResourceTable m_resources;
};

}  // namespace platform::gtk
