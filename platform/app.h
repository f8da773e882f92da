#pragma once

// The application: builder, event loop, windows, menus, tray icon, exit.
//
// The platform knows nothing of the program it runs: windows come as options, menus as
// data, page scripts as text, commands and URL schemes as callbacks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/context_menu.h"
#include "platform/image.h"
#include "platform/keys.h"
#include "platform/menu.h"
#include "platform/permissions.h"
#include "platform/resources.h"
#include "platform/tray.h"
#include "platform/types.h"
#include "platform/webview.h"
#include "platform/window.h"
#include "platform/window_options.h"

namespace platform {

// ----- Page scripts and service modules -------------------------------------------------

enum class FrameScope { MainFrameOnly, AllFrames };

// Injected at document start of every page load, before any script of the page.
struct PageScript {
  std::string source;
  FrameScope scope = FrameScope::MainFrameOnly;
};

enum class NavigationDecision { Allow, Deny };

// A module registered with the builder. Its page scripts are injected after the builder's
// own scripts, in registration order; its navigation hook is asked about every navigation.
class ServiceModule {
 public:
  virtual ~ServiceModule() = default;
  virtual std::string_view name() const = 0;
  virtual std::vector<PageScript> page_scripts() const { return {}; }
  virtual NavigationDecision on_navigation(const Webview&, std::string_view /*url*/) {
    return NavigationDecision::Allow;
  }
};

// ----- Events the platform reports -------------------------------------------------------

struct DragEnter {
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct DragOver {
  PhysicalPosition position;
};
struct DragDrop {
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct DragLeave {};
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize size;
};
struct ThemeChanged {
  Theme theme = Theme::Light;
};
using WindowEvent = std::variant<Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged,
                                 DragEnter, DragOver, DragDrop, DragLeave, ThemeChanged>;

// What the program answers to a close request: Prevent keeps the window open.
enum class CloseDecision { Proceed, Prevent };

// Mouse buttons other than the primary, secondary and middle one, pressed over a web view.
// Numbers follow macOS: 3 is "back", 4 is "forward".
struct OtherMouseButton {
  enum class Kind { Press, Release } kind = Kind::Press;
  int button = 3;
  unsigned buttons = 0;  // mask of pressed buttons, bit n for button n
  int click_count = 1;
  double x = 0;  // in the web view's coordinates, logical
  double y = 0;
  bool ctrl = false, meta = false, shift = false, alt = false;
};

// Why the main frame's load failed for a network reason. Loads the page or the program gave
// up themselves, refused by policy, or failing in a subframe are no load failure here.
enum class LoadFailureReason {
  NoConnection,       // no route to the host, the network unreachable or down
  HostNotFound,       // the host name did not resolve
  ConnectionRefused,  // the host answered that nothing listens
  TimedOut,
  Tls,    // the secure connection failed or its certificate was refused
  Other,  // any other transport failure
};

struct LoadFailure {
  std::string url;  // the address that failed
  LoadFailureReason reason = LoadFailureReason::Other;
};

// The engine's content process that ran the page ended: the view shows nothing until it
// loads again. An end the program asked for itself is not reported.
struct WebContentEnded {
  enum class Reason { Crashed, MemoryLimit } reason = Reason::Crashed;
};

class App;

struct Handlers {
  // Every window event, on the main thread. For CloseRequested the answer decides.
  std::function<CloseDecision(App&, Window&, const WindowEvent&)> window_event;
  // Return true when handled; false passes the press on to the view.
  std::function<bool(App&, Webview&, const OtherMouseButton&)> other_mouse_button;
  // A new document in a webview's main frame (a navigation, a reload) has replaced its page,
  // on the main thread: what was kept for the previous page can go.
  std::function<void(App&, Webview&)> page_load;
  // The main frame's load failed for a network reason. With a handler the engine shows no
  // error page of its own: the handler decides what the view shows instead.
  std::function<void(App&, Webview&, const LoadFailure&)> load_failed;
  // The page's content process ended; the web view's resources are already released.
  std::function<void(App&, Webview&, const WebContentEnded&)> web_content_ended;
  // The program was launched again while this instance runs (AppConfig::instances is
  // Single): the second launch has ended without a window of its own.
  std::function<void(App&)> launched_again;
  // The system reports a change of the network (a connection came or went), on the main
  // thread: what waited for the network may try again at once.
  std::function<void(App&)> network_changed;
  // The desktop asked the running instance for one of AppConfig::desktop_actions (a
  // launcher's menu), on the main thread; the session bus may have started the program for it.
  std::function<void(App&, const std::string& action)> desktop_action;
  // Asked before the web view shows its context menu (which the page has not prevented); the
  // answer is the menu shown. Absent: the engine's own menu.
  std::function<std::vector<ContextMenuEntry>(App&, Webview&, const ContextMenuRequest&)> context_menu;
  // A key press in the web view's window that nothing else used: the page, its fields and
  // the menu bar's shortcuts came first. Return true when it was used.
  std::function<bool(App&, Webview&, const KeyPress&)> unused_key;
  // A permission the page asks for. Absent: every request is denied. For Ask the backend puts
  // the question in the window and reports the user's answer to permission_answered; a page
  // that goes first (a navigation, a reload, the window closing) is denied.
  std::function<PermissionDecision(App&, Webview&, const PermissionRequest&)> permission_request;
  std::function<void(App&, Webview&, const PermissionRequest&, bool allowed)> permission_answered;
  // Where the desktop chooses a window's place and tells its monitor only once the window is
  // on it (Wayland), current_monitor() before the window is shown is a guess. Called once,
  // in the window's first moments on screen, when it turned out to be on another monitor:
  // what was sized for the guess may be sized again. The window is then shown anew, for the
  // desktop to place it for its new size.
  std::function<void(App&, Window&)> shown_on_other_monitor;
};

// ----- The application --------------------------------------------------------------------

using MenuEventHandler = std::function<void(App&, const std::string& id)>;

class App {
 public:
  virtual ~App() = default;

  virtual Window* get_window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  virtual Webview* get_webview(std::string_view label) = 0;

  virtual Result<std::vector<Monitor>> available_monitors() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

  // Builds the menu-bar icon and registers it with the app until the exit clean-up. Its item
  // selections go to `on_select` only, never to the app-wide menu handlers.
  virtual Result<void> build_tray(TrayIconSpec tray, TraySelectHandler on_select) = 0;
  // A tray icon of a page's, beside the one build_tray made; it is shown until the returned
  // object is released. Its item selections go to `on_select` only, never to the app-wide
  // menu handlers, and the app-wide menus' selections never reach `on_select`.
  virtual Result<std::shared_ptr<PageTray>> create_tray(PageTraySpec settings,
                                                        TraySelectHandler on_select) = 0;
  // App-wide: the handler sees the selections of the menu bar's and pop-up menus' items; a
  // tray's go to that tray's own handler.
  virtual void on_menu_event(MenuEventHandler handler) = 0;
  virtual Result<void> set_menu(MenuBar menu) = 0;

  // Thread-safe. Runs `task` on the main thread, in order of posting, and wakes the loop.
  // Returns false when the loop can no longer take work (the task is destroyed unrun).
  virtual bool post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // Queues an exit request; never carried out inside the caller. Fails only when the loop
  // can no longer receive it.
  virtual Result<void> request_exit(int status) = 0;
  // Removes the tray icon and clears every resource table; runs once, later calls do nothing.
  virtual void cleanup_before_exit() = 0;
  // Ends the event loop at once: run() returns `status` without further handling.
  virtual void exit_process(int status) = 0;

  virtual ResourceTable& resources() = 0;
};

// ----- Building and running ---------------------------------------------------------------

struct WindowSpec {
  WindowOptions options;
  std::string start_url;  // already resolved, absolute
};

// Whether a second launch runs beside the first or hands over to it.
enum class Instances { Multiple, Single };

struct AppConfig {
  std::string product_name;
  std::string version;
  // Names the persistent website data store and, with Instances::Single, the instance.
  std::string identifier;
  // Single: a launch while another instance with the same identifier runs in the user's
  // session ends at once with status 0, creating nothing, and the running one hears of it
  // (Handlers::launched_again). Without a session to ask, every launch runs by itself.
  Instances instances = Instances::Multiple;
  // Actions the desktop may ask the running instance for by name (a desktop entry's
  // actions, from a launcher's menu): each reaches Handlers::desktop_action. Only with
  // Instances::Single, where the session knows the instance by the identifier.
  std::vector<std::string> desktop_actions;
  std::vector<WindowSpec> windows;
  std::optional<Image> window_icon;
  // Installed before the windows are created; absent means no menu bar.
  std::optional<MenuBar> menu;
  // Origins ("https://host[:port]") whose pages may show notifications from their first
  // load on, without a request; their notifications go to the desktop's notification
  // service under the product's name and the icon named by `identifier`.
  std::vector<std::string> notification_origins;
};

using SetupHook = std::function<base::Result<void, std::string>(App&)>;

// How run() can end other than with an exit status.
// Setup: `message` is the setup hook's error text, unchanged (the caller words the report).
// Shell: building or running the application failed; `message` describes what failed.
struct RunError {
  enum class Kind { Setup, Shell } kind = Kind::Shell;
  std::string message;
};

// What a program registers with the builder, handed whole to the backend's application.
struct AppParts {
  std::vector<std::shared_ptr<ServiceModule>> services;
  std::vector<PageScript> page_scripts;  // the builder's own, before the modules' scripts
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  std::vector<std::pair<std::string, MessageHandler>> message_handlers;
  std::vector<std::function<void(App&)>> ready_listeners;
  SetupHook setup;
  Handlers handlers;
};

// The full, ordered script list a web view gets: the builder's own scripts, then each
// module's, wrapped in a function so that their names stay out of the page's scope.
std::vector<PageScript> all_page_scripts(const AppParts& parts);

class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

  void register_service(std::shared_ptr<ServiceModule> module) {
    m_parts.services.push_back(std::move(module));
  }
  // Injected before the modules' scripts, in the order added.
  void add_page_script(PageScript script) { m_parts.page_scripts.push_back(std::move(script)); }
  void register_uri_scheme(std::string scheme, SchemeHandler handler) {
    m_parts.schemes.emplace_back(std::move(scheme), std::move(handler));
  }
  void register_message_handler(std::string name, MessageHandler handler) {
    m_parts.message_handlers.emplace_back(std::move(name), std::move(handler));
  }
  void set_setup(SetupHook hook) { m_parts.setup = std::move(hook); }
  // Runs at the ready event after the windows are created and before the setup hook, for
  // the parts of the platform's users that need the application before any page can reach
  // them (the command bridge). Listeners run in the order added.
  void on_ready(std::function<void(App&)> listener) {
    m_parts.ready_listeners.push_back(std::move(listener));
  }
  void set_handlers(Handlers handlers) { m_parts.handlers = std::move(handlers); }

  // Builds the application, installs the menu, enters the event loop; at the ready event
  // creates the windows of `config` and then calls the setup hook. Returns the exit status
  // when the loop ends, or the error that stopped it (setup hook failure, shell failure).
  virtual base::Result<int, RunError> run(AppConfig config) = 0;

  std::vector<PageScript> page_scripts() const { return all_page_scripts(m_parts); }
  const std::vector<std::shared_ptr<ServiceModule>>& services() const { return m_parts.services; }

 protected:
  // For a backend's run(): everything registered, for the application core.
  const AppParts& parts() const { return m_parts; }

 private:
  AppParts m_parts;
};

}  // namespace platform
