/*
 * Runs the shared life cycle of an application between a backend's native hooks and the program's
 * handlers. The ready sequence fills the window list, which lookups, the destroy notice and the
 * clean-up then work from. Native events pass through to the handlers until the ending flag is
 * set. An exit request is posted to the loop, where it first cleans up, then sets that flag and
 * stops the loop.
 */
#include "platform/app_core.h"

#include <algorithm>

namespace platform {

// The builder's own scripts are copied unwrapped, so their top-level names stay visible to later
// scripts. A module's "let a = 1;" becomes "(function () { let a = 1; })();", which keeps its
// names to itself.
std::vector<PageScript> all_page_scripts(const AppParts& parts) {
  std::vector<PageScript> all = parts.page_scripts;
  for (const auto& module : parts.services)
    for (auto& script : module->page_scripts())
      all.push_back({"(function () { " + script.source + " })();", script.scope});
  return all;
}

AppCore::AppCore(AppParts parts, App& app, NativeHooks& hooks)
    : m_parts(std::move(parts)), m_app(app), m_hooks(hooks) {}

// Stops at the first failure. Windows created before it stay in the list, and neither the
// listeners nor the setup hook run after a window fails.
base::Result<void, RunError> AppCore::run_ready(const AppConfig& config) {
  check_main_thread();
  for (const WindowSpec& window_spec : config.windows) {
    // Skipped before the label check, so a definition that is not created does not reserve its
    // label.
    if (!window_spec.options.create) continue;
    if (find_window(window_spec.options.label))
      return base::Unexpected{
          RunError{RunError::Kind::Shell,
                   "a window labelled \"" + window_spec.options.label + "\" already exists"}};
    auto window = m_hooks.create_native_window(window_spec);
    if (!window.has_value())
      return base::Unexpected{RunError{RunError::Kind::Shell, window.error().message}};
    // Listed at once, so the label check for the next definition already sees this window.
    m_windows.push_back(*window);
  }
  for (const auto& listener : m_parts.ready_listeners) listener(m_app);
  if (m_parts.setup) {
    auto done = m_parts.setup(m_app);
    if (!done.has_value())
      return base::Unexpected{RunError{RunError::Kind::Setup, std::move(done).error()}};
  }
  return {};
}

Window* AppCore::find_window(std::string_view label) const {
  for (Window* window : m_windows)
    if (window->label() == label) return window;
  return nullptr;
}

// Compares the web view's own label, not the window's; windows without a web view are passed over.
Webview* AppCore::find_webview(std::string_view label) const {
  for (Window* window : m_windows)
    if (Webview* webview = window->webview(); webview && webview->label() == label) return webview;
  return nullptr;
}

NavigationDecision AppCore::decide_navigation(const Webview& webview, std::string_view url) const {
  check_main_thread();
  // Modules after the first Deny are not asked, so a hook cannot count on seeing every navigation.
  for (const auto& module : m_parts.services)
    if (module->on_navigation(webview, url) == NavigationDecision::Deny) return NavigationDecision::Deny;
  return NavigationDecision::Allow;
}

CloseDecision AppCore::close_requested(Window& window) {
  check_main_thread();
  // Once the application is ending the handler is not asked, so it cannot hold a window open
  // against the exit.
  if (m_ending || !m_parts.handlers.window_event) return CloseDecision::Proceed;
  return m_parts.handlers.window_event(m_app, window, CloseRequested{});
}

void AppCore::page_loaded(Webview& webview) {
  if (m_ending || !m_parts.handlers.page_load) return;
  m_parts.handlers.page_load(m_app, webview);
}

void AppCore::report(Window& window, const WindowEvent& event) {
  check_main_thread();
  if (m_ending || !m_parts.handlers.window_event) return;
  (void)m_parts.handlers.window_event(m_app, window, event);
}

void AppCore::window_destroyed(Window& window) {
  check_main_thread();
  auto found = std::find(m_windows.begin(), m_windows.end(), &window);
  // A window no longer listed is ignored, so a repeated notice neither reports Destroyed twice nor
  // queues another exit.
  if (found == m_windows.end()) return;
  // Reported before the erase: during Destroyed the handler can still find the window by its
  // label.
  report(window, Destroyed{});
  m_windows.erase(found);
  // The last window gone: the application ends with status 0, which nothing prevents.
  if (m_windows.empty() && !m_ending) (void)request_exit(0);
}

bool AppCore::load_failed(Webview& webview, const LoadFailure& failure) {
  check_main_thread();
  if (!m_parts.handlers.load_failed) return false;
  // While ending, the handler is skipped but the result stays true, since it tells only whether a
  // handler exists to replace the engine's error page.
  if (!m_ending) m_parts.handlers.load_failed(m_app, webview, failure);
  return true;
}

void AppCore::web_content_ended(Webview& webview, const WebContentEnded& ended) {
  check_main_thread();
  // The page is gone as surely as after a navigation; nothing it made may reach the next one.
  webview.resources().clear();
  // Only the notice depends on the handler and the ending flag; the resources above are released
  // in any case.
  if (!m_ending && m_parts.handlers.web_content_ended)
    m_parts.handlers.web_content_ended(m_app, webview, ended);
}

void AppCore::launched_again() {
  check_main_thread();
  if (!m_ending && m_parts.handlers.launched_again) m_parts.handlers.launched_again(m_app);
}

void AppCore::network_changed() {
  check_main_thread();
  if (!m_ending && m_parts.handlers.network_changed) m_parts.handlers.network_changed(m_app);
}

void AppCore::desktop_action(const std::string& action) {
  check_main_thread();
  if (!m_ending && m_parts.handlers.desktop_action) m_parts.handlers.desktop_action(m_app, action);
}

void AppCore::on_menu_event(MenuEventHandler handler) {
  check_main_thread();
  m_menu_handlers.push_back(std::move(handler));
}

void AppCore::menu_selected(const std::string& id) {
  check_main_thread();
  // A handler registered during this selection gets its first call with the next one.
  auto handlers = m_menu_handlers;  // a copy: a handler may register another
  for (auto& handler : handlers) handler(m_app, id);
}

Result<void> AppCore::request_exit(int status) {
  // Never carried out inside the caller, which may be deep in a handler of the window or
  // menu that the clean-up takes away.
  if (!m_hooks.post_to_loop([this, status] { exit_now(status); }))
    return fail("the event loop no longer takes requests");
  return {};
}

void AppCore::exit_now(int status) {
  // Several requests may be queued; the first to run decides the status and the rest stop here.
  if (m_ending) return;
  cleanup_before_exit();
  exit_process(status);
}

void AppCore::exit_process(int status) {
  if (m_ending) return;
  // Set before the loop is stopped, so events raised by the stopping no longer reach the handlers.
  m_ending = true;
  m_hooks.stop_loop(status);
}

void AppCore::cleanup_before_exit() {
  check_main_thread();
  if (m_cleanups > 0) return;
  // Counted before the work starts, so a call that comes back in during the release returns at
  // once.
  ++m_cleanups;
  m_hooks.release_native_resources();
  for (Window* window : m_windows) {
    if (Webview* webview = window->webview()) webview->resources().clear();
    window->resources().clear();
  }
  m_app.resources().clear();
}

}  // namespace platform
