#pragma once

// What every backend's application does the same way, written once: unique window labels,
// the navigation hooks asked in registration order, the ready sequence (windows, then the
// ready listeners, then the setup hook), the close-request question, the exit when the last
// window is gone, the exit clean-up run exactly once, and the main-thread checks.
//
// A backend owns its native objects and gives the core only what differs per toolkit
// (NativeHooks); it calls the core at the matching native moments (a window destroyed, a
// close button pressed, a navigation to decide).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sequence_checker.h"
#include "platform/app.h"

namespace platform {

// The native half of an application.
class NativeHooks {
 public:
  virtual ~NativeHooks() = default;
  // Builds, shows and loads the native window of `window_spec`; its label is known to be
  // free. The backend keeps ownership; the window stays valid until window_destroyed().
  virtual Result<Window*> create_native_window(const WindowSpec& window_spec) = 0;
  // Thread-safe: queues `task` on the main loop; false when the loop takes no more work.
  virtual bool post_to_loop(std::function<void()> task) = 0;
  // Removes what the exit clean-up owns natively (tray icons).
  virtual void release_native_resources() = 0;
  // Ends the loop at once with `status`; later calls do nothing.
  virtual void stop_loop(int status) = 0;
};

class AppCore {
 public:
  // `app` and `hooks` are the backend's own application object and outlive the core.
  AppCore(AppParts parts, App& app, NativeHooks& hooks);
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  const AppParts& parts() const { return m_parts; }
  const Handlers& handlers() const { return m_parts.handlers; }

  bool is_main_thread() const { return m_main_thread.is_bound_to_current(); }
  // Every main-thread-only entry point of a backend goes through here.
  void check_main_thread() const { QUORVANE_DCHECK_CALLED_ON_VALID_SEQUENCE(m_main_thread); }

  // The ready event, with the loop able to take work: creates the windows of `config` in
  // order, then runs the ready listeners and the setup hook. The error names what stopped it.
  base::Result<void, RunError> run_ready(const AppConfig& config);

  // Alive windows, in creation order.
  Window* find_window(std::string_view label) const;
  const std::vector<Window*>& windows() const { return m_windows; }
  Webview* find_webview(std::string_view label) const;

  // Every service module's hook, in registration order; the first Deny wins.
  NavigationDecision decide_navigation(const Webview& webview, std::string_view url) const;
  // The window-event handler's answer to a close request; Proceed without a handler and once
  // the application is ending.
  CloseDecision close_requested(Window& window);
  // Hands `event` to the window-event handler unless the application is ending.
  void report(Window& window, const WindowEvent& event);
  // A new document replaced the webview's page: hands it to the page-load handler unless the
  // application is ending.
  void page_loaded(Webview& webview);
  // The native window is gone: reports Destroyed, forgets it, and when it was the last one
  // queues the exit clean-up and status 0.
  void window_destroyed(Window& window);
  // The main frame's load of `webview` failed for a network reason; hands it to the handler.
  // Returns false without a handler, when the engine's own error page is to stay.
  bool load_failed(Webview& webview, const LoadFailure& failure);
  // The content process of `webview` ended: releases what its page created, then tells the
  // handler.
  void web_content_ended(Webview& webview, const WebContentEnded& ended);
  // Another launch handed over to this instance.
  void launched_again();
  // The system's network changed; hands it to the handler unless the application is ending.
  void network_changed();
  void desktop_action(const std::string& action);

  void on_menu_event(MenuEventHandler handler);
  // Hands a selection to every menu handler (a handler may register another meanwhile).
  void menu_selected(const std::string& id);

  // Ends the loop at once with `status` (no clean-up); later calls do nothing.
  void exit_process(int status);
  // Queues the exit clean-up and `status`; fails when the loop takes no more work.
  Result<void> request_exit(int status);
  // Removes the tray icons and clears every resource table; runs once.
  void cleanup_before_exit();
  int cleanups() const { return m_cleanups; }
  // The loop is ending: no more events reach the program.
  void set_ending() { m_ending = true; }
  bool ending() const { return m_ending; }

 private:
  void exit_now(int status);

  AppParts m_parts;
  App& m_app;
  NativeHooks& m_hooks;
  base::SequenceChecker m_main_thread;
  std::vector<Window*> m_windows;
  std::vector<MenuEventHandler> m_menu_handlers;
  int m_cleanups = 0;
  bool m_ending = false;
};

}  // namespace platform
